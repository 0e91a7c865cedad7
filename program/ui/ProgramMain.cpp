// The program's entry point: the Qt renderer, the application icon, then the application object,
// whose InitInstance runs the main window until the user closes it.
#include "platform/qt/QtApplication.h"
#include "program/ui/MainResources.h"
#include "program/ui/TessivandrelApp.h"
#include "platform/sys/Sys.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

CTessivandrelApp theApp;

// --help and --version answer on the terminal without opening a display; every other argument
// is left to Qt (-platform, -display ...).
bool AnswerOnTerminal(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tessivandrel %s\n", TESS_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: Tessivandrel [Qt options]\n"
                        "Opens the band-limited noise window. The source noises Pink.wav, White.wav and\n"
                        "Other.wav, the settings file and the Data/ and Temp/ folders live in the program\n"
                        "folder: this program's own folder when you may write there, else\n"
                        "~/.local/share/tessivandrel/ ($XDG_DATA_HOME/tessivandrel/). The launcher\n"
                        "tessivandrel makes default sources there first. Exit status 0.\n");
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AnswerOnTerminal(argc, argv))
        return 0;
    plat::qt::QtApplication ui(argc, argv);
    // The icon file sits beside the program, like the source noises. Without it the windows
    // simply have no icon.
    const std::filesystem::path program(sys::WideToUtf8(sys::ProgramPath()));
    ui.SetApplicationIcon(IDR_MAINFRAME, program.parent_path() / "Tessivandrel.png");
    return AfxWinMain();
}
