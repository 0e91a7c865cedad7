// tess-cli devices: the output devices SDL's driver offers, one name a line, as --device takes
// them; with --input the input devices, as rt measure's and calibrate's --input take them.
#include "tools/cli/Cli.h"

#include "sound/OutputDevice.h"
#include "platform/sys/TerminalText.h"

#include <string_view>
#include <vector>

namespace cli {

int RunDevices(Args args)
{
    bool input = false;
    OptionReader reader(args);
    while (reader.Next()) {
        if (reader.Is("--input")) input = true;
        else reader.Unknown();
    }
    const std::vector<std::string> names = snd::ListDevices(input ? snd::Direction::Input : snd::Direction::Output);
    // Escaped: a name is the sound server's text, and may hold a terminal's control sequences.
    for (const std::string& name : names) std::printf("%s\n", sys::EscapeForTerminal(name).c_str());
    if (names.empty() && input) Say(L"tess-cli: 入力デバイスがありません");
    if (names.empty() && !input) Error("no output devices (sound plays on the default, if any)");
    return kExitOk;
}

} // namespace cli
