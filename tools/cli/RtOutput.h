// What both reverberation commands print and draw from a result: the table with its grade line,
// and one decay picture per position.
#pragma once

#include "reverb/Reverb.h"
#include "tools/cli/Cli.h"

#include <filesystem>
#include <string>
#include <vector>

namespace cli {

// The table, then "grade: ..., level unit: ..." in the user's language, on standard output.
void PrintRtTable(const reverb::Result& result);

// One PNG per position: FILE itself for the first, FILE-2.png ... for the others. announce: name
// each file on standard output. False (after saying which file) when one cannot be written.
bool SaveRtPlots(const reverb::Result& result, const std::string& png, bool announce);

// What --json, --csv and --png ask for, the same in both commands: the table on standard output
// unless a target is "-" there, then JSON and CSV to their targets, then the pictures. False
// (after saying which file, or that standard output could not take it: a full device) when one
// cannot be written.
bool WriteRtResult(const reverb::Result& result, const TextTargets& targets, const std::string& png);

// Throws the UsageError that names them when two outputs (--json, --csv, and the --png picture of
// each of `pictures` positions) are one file, or one of them is a file of `keep` (the recordings
// read, the recordings and results a run writes). Files are compared by what they are
// (sys::SameFile), not by how they are spelled. Before anything is read or written.
void RefuseOutputsOverFiles(const TextTargets& targets, const std::string& png, std::size_t pictures,
                            const std::vector<std::filesystem::path>& keep);

} // namespace cli
