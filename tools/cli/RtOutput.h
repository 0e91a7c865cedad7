// What both reverberation commands print and draw from a result: the table with its grade line,
// and one decay picture per position.
#pragma once

#include "reverb/Reverb.h"

#include <string>

namespace cli {

// The table, then "grade: ..., level unit: ..." in the user's language, on standard output.
void PrintRtTable(const reverb::Result& result);

// One PNG per position: FILE itself for the first, FILE-2.png ... for the others. announce: name
// each file on standard output. False (after saying which file) when one cannot be written.
bool SaveRtPlots(const reverb::Result& result, const std::string& png, bool announce);

} // namespace cli
