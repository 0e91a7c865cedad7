// tess-cli devices: the output devices SDL's driver offers, one name a line, as --device takes
// them.
#include "tools/cli/Cli.h"

#include "platform/sound/OutputDevice.h"
#include "platform/sys/TerminalText.h"

#include <vector>

namespace cli {

int RunDevices(Args args)
{
    if (!args.empty()) {
        Error("devices takes no arguments");
        return kExitUsage;
    }
    const std::vector<std::string> names = snd::ListDevices(snd::Direction::Output);
    // Escaped: a name is the sound server's text, and may hold a terminal's control sequences.
    for (const std::string& name : names) std::printf("%s\n", sys::EscapeForTerminal(name).c_str());
    if (names.empty()) Error("no output devices (sound plays on the default, if any)");
    return kExitOk;
}

} // namespace cli
