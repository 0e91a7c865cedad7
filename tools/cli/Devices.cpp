// tess-cli devices: the output devices SDL's driver offers, one name a line, as --device takes
// them.
#include "tools/cli/Cli.h"

#include "platform/sound/PlaySound.h"

#include <vector>

namespace cli {

int RunDevices(Args args)
{
    if (!args.empty()) {
        Error("devices takes no arguments");
        return kExitUsage;
    }
    const std::vector<std::string> names = snd::OutputDevices();
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    if (names.empty()) Error("no output devices (sound plays on the default, if any)");
    return kExitOk;
}

} // namespace cli
