// tess-measure: the reverberation measurement window, started alone (its desktop entry) or from
// the main window's context menu.
#include "program/rtwindow/MeasureWindow.h"
#include "program/rtwindow/StopSignals.h"
#include "program/rtwindow/Texts.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tess-measure %s\n", TESS_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: tess-measure [Qt options]\n"
                        "Opens the reverberation measurement window: band noise in ON/OFF cycles on an output\n"
                        "device, the room recorded from an input device, EDT, T20 and T30 per band.\n");
            return 0;
        }
    }
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("tess-measure"));
    app.setDesktopFileName(QStringLiteral("tess-measure"));
    rtwin::MeasureWindow window(rtwin::NewSessionFolder(), rtwin::EngineNoise(), rtwin::DevicesFile());
    window.resize(window.sizeHint().expandedTo(QSize(1200, 720)));
    // A logout's SIGTERM stops the run and keeps the band in progress before the window goes.
    rtwin::CloseOnTerminationSignals closeOnSignals(&window);
    window.show();
    const int status = app.exec();
    return closeOnSignals.Signal() != 0 ? 128 + closeOnSignals.Signal() : status;
}
