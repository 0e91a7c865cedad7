// Not a test: photographs the measurement window for the README, measuring and with results, in
// the language of the environment (TESSIVANDREL_LANG). The window measures a synthetic room
// through a private sound server, as the live test does, on the display it is given:
//
//     docs/make-measure-screenshots.sh        # both languages, on a private Xvfb
//
// Arguments: the output folder and the file suffix ("" or "-en").
#include "program/rtwindow/MeasureWindow.h"

#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/PulseServer.h"
#include "testsupport/RoomSource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPixmap>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rtwindow_show OUT_FOLDER SUFFIX\n");
        return 2;
    }
    const std::string out = argv[1], suffix = argv[2];
    constexpr int kRate = 48000;
    soundtest::PulseServer server(kRate);
    if (!server.Available()) {
        std::fprintf(stderr, "rtwindow_show: %s\n", server.Error().c_str());
        return 1;
    }
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double hz) { return 0.5 + 0.35 * std::sqrt(1000.0 / std::max(hz, 250.0)); };
    room.seed = 3;
    room.lengthSeconds = 1.5;
    if (!testsupport::AddRoomSource(server, "room", room)) {
        std::fprintf(stderr, "rtwindow_show: the room's source could not be added\n");
        return 1;
    }
    testsupport::TempFolder folder("rtwindow-show");

    int qargc = 1;
    QApplication app(qargc, argv);
    rtwin::MeasureWindow w(folder / "session",
                           [&](const measure::BandId& band, int, const std::atomic<bool>&) {
                               return std::optional<std::string>(testsupport::WriteBandNoise(
                                   folder.Path(), band.centreHz, band.fraction, kRate, 8.0));
                           });
    w.resize(1180, 720);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "rtwindow_show: the window was not shown\n");
        return 1;
    }
    w.InputCombo()->setCurrentIndex(w.InputCombo()->findText(QStringLiteral("room")));
    w.LowBandCombo()->setCurrentIndex(w.LowBandCombo()->findText(QStringLiteral("250")));
    w.HighBandCombo()->setCurrentIndex(w.HighBandCombo()->findText(QStringLiteral("2k")));
    w.findChild<QCheckBox*>()->setChecked(false);
    auto spins = w.findChildren<QDoubleSpinBox*>();
    spins[0]->setValue(1.5);
    spins[1]->setValue(3.0);
    auto shoot = [&](const char* name) {
        const std::string path = out + "/" + name + suffix + ".png";
        w.grab().save(QString::fromStdString(path));
        std::printf("rtwindow_show: %s\n", path.c_str());
    };

    w.StartOrStop();
    // Measuring: the third band's OFF phase, two bands in the table.
    if (!QTest::qWaitFor(
            [&] { return w.TableWidget()->rowCount() >= 2 && w.PhaseLabel()->text().startsWith("OFF"); }, 300'000))
        std::fprintf(stderr, "rtwindow_show: no third band measuring after five minutes\n");
    QTest::qWait(400);
    shoot("measure-running");
    if (!QTest::qWaitFor([&] { return !w.Running(); }, 300'000))
        std::fprintf(stderr, "rtwindow_show: the run did not end within five minutes\n");
    w.TableWidget()->selectRow(1);
    QTest::qWait(300);
    shoot("measure-results");
    return 0;
}
