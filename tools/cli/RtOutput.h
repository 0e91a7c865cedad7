// What both reverberation commands print and draw from a result: the table with its grade line,
// and one decay picture per position.
#pragma once

#include "reverb/Reverb.h"
#include "tools/cli/Cli.h"

#include <string>

namespace cli {

// The table, then "grade: ..., level unit: ..." in the user's language, on standard output.
void PrintRtTable(const reverb::Result& result);

// One PNG per position: FILE itself for the first, FILE-2.png ... for the others. announce: name
// each file on standard output. False (after saying which file) when one cannot be written.
bool SaveRtPlots(const reverb::Result& result, const std::string& png, bool announce);

// What --json, --csv and --png ask for, the same in both commands: the table on standard output
// unless a target is "-" there, then JSON and CSV to their targets, then the pictures. False
// (after saying which file) when one cannot be written.
bool WriteRtResult(const reverb::Result& result, const TextTargets& targets, const std::string& png);

} // namespace cli
