// The program's entry point: the Qt renderer, the application icon, then the application object,
// whose InitInstance runs the main window until the user closes it.
#include "QtApplication.h"
#include "MainResources.h"
#include "TessivandrelApp.h"
#include "sys/Sys.h"

#include <filesystem>

namespace {

CTessivandrelApp theApp;

} // namespace

int main(int argc, char** argv)
{
    plat::qt::QtApplication ui(argc, argv);
    // The icon file sits beside the program, like the source noises. Without it the windows
    // simply have no icon.
    const std::filesystem::path program(sys::WideToUtf8(sys::ProgramPath()));
    ui.SetApplicationIcon(IDR_MAINFRAME, program.parent_path() / "Tessivandrel.png");
    return AfxWinMain();
}
