// What both insulation commands share: T2 read from a reverberation result file, and what they
// write from a result: the table on standard output (unless a target is "-"), JSON and CSV to
// their targets, the rating picture and the report page.
#pragma once

#include "insulation/Insulation.h"
#include "tools/cli/Cli.h"

#include <optional>
#include <string>

namespace cli {

// --t2 RESULTS.json: the receiving room's reverberation result, as rt measure and rt analyze --json
// write it. nullopt after saying why it cannot be read.
std::optional<insulation::T2Table> ReadT2File(const std::string& path);

// t2Origin: where T2 came from, as the report page names it (a results file, "entered values").
// kExitOk, or kExitFailure after saying which file could not be written or why no picture.
int WriteInsulationResult(const insulation::Result& result, const TextTargets& targets, const std::string& png,
                          const std::string& pdf, const std::string& t2Origin);

} // namespace cli
