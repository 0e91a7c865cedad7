// tess-cli rt: the reverberation commands, named by their second word. A new one is a file of its
// own and a line in the table below.
#include "tools/cli/Cli.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace cli {
namespace {

constexpr Command kRtCommands[] = {
    {"analyze", RunRtAnalyze},
    {"measure", RunRtMeasure},
};

} // namespace

int RunRt(Args args)
{
    const std::string_view word = args.empty() ? std::string_view() : std::string_view(args[0]);
    const auto command = std::find_if(std::begin(kRtCommands), std::end(kRtCommands),
                                      [&](const Command& c) { return word == c.name; });
    if (command == std::end(kRtCommands)) {
        Error("rt: give a command: analyze, measure");
        return kExitUsage;
    }
    return command->run(args.subspan(1));
}

} // namespace cli
