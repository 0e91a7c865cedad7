// What both insulation commands write from a result: the table on standard output (unless a
// target is "-"), JSON and CSV to their targets, the rating picture and the report page.
#pragma once

#include "insulation/Insulation.h"
#include "tools/cli/Cli.h"

#include <string>

namespace cli {

// t2Origin: where T2 came from, as the report page names it (a results file, "entered values").
// kExitOk, or kExitFailure after saying which file could not be written or why no picture.
int WriteInsulationResult(const insulation::Result& result, const TextTargets& targets, const std::string& png,
                          const std::string& pdf, const std::string& t2Origin);

} // namespace cli
