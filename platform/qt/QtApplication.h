// What the program's main() needs to run its windows on Qt: the QApplication, the renderer
// installed for the UI thread, and the application icon.
//
//     int main(int argc, char** argv)
//     {
//         plat::qt::QtApplication ui(argc, argv);
//         ui.SetApplicationIcon(128, "<program folder>/Tessivandrel.png");
//         ...run the main dialog...
//     }
//
// Threading: construct and destroy on the process's main thread, once.
#pragma once

#include "platform/qt/QtRenderer.h"

#include <filesystem>
#include <memory>

class QApplication;

namespace plat::qt {

class QtApplication {
public:
    // Creates the QApplication (argc must outlive it, as Qt requires) with a Fusion-based style, so
    // the dialogs look the same on every desktop, and installs the renderer with SetRenderer.
    QtApplication(int& argc, char** argv);
    // Removes the renderer (SetRenderer(nullptr)) and ends Qt.
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    QtRenderer& Renderer() { return *renderer_; }

    // Icon resource `resourceId` comes from `file` and is the application's icon (task bar,
    // windows without an icon of their own). False when the file cannot be read.
    bool SetApplicationIcon(int resourceId, const std::filesystem::path& file);

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QtRenderer> renderer_;
};

} // namespace plat::qt
