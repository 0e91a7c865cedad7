// Not a test: photographs the measurement window's sound insulation view for the README, in the
// language of the environment (TESSIVANDREL_LANG): two positions of both rooms at once and the
// background, from a private sound server whose two-channel input hears the output through a
// room (the source room) and through the room and a wall whose loss rises with frequency (a
// first-order low-pass, 30 dB at low frequencies), T2 0.5 s from a result opened:
//
//     docs/make-insulation-screenshots.sh   # both languages, on a private Xvfb
//
// Arguments: the output folder and the file suffix ("" or "-en").
#include "program/rtwindow/InsulationView.h"

#include "platform/sys/AtomicFile.h"
#include "reverb/Reverb.h"
#include "wavio/FloatWaveFile.h"

#include "testsupport/Files.h"
#include "testsupport/PulseServer.h"
#include "testsupport/ShapedNoise.h"
#include "testsupport/StreamingConvolver.h"
#include "testsupport/SyntheticRoom.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rtwindow_show_insulation OUT_FOLDER SUFFIX\n");
        return 2;
    }
    const std::string out = argv[1], suffix = argv[2];
    constexpr int kRate = 48000;
    soundtest::PulseServer server(kRate);
    if (!server.Available()) {
        std::fprintf(stderr, "rtwindow_show_insulation: %s\n", server.Error().c_str());
        return 1;
    }
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double) { return 0.5; };
    room.lengthSeconds = 0.8;
    auto convolver = std::make_shared<testsupport::StreamingConvolver>(testsupport::RoomImpulseResponse(room), 4096, 1e-5);
    struct Wall {
        std::mt19937 random{5};
        double y = 0;
    };
    auto wall = std::make_shared<Wall>();
    server.AddPipeSource(
        "rooms",
        [convolver, wall](const float* in, std::size_t n, std::vector<float>& samples) {
            std::normal_distribution<double> noise(0.0, 2e-4);
            std::vector<float> heard;
            convolver->Process(in, n, heard);
            for (float x : heard) {
                wall->y = 0.9 * wall->y + 0.003 * x;
                samples.push_back(x);
                samples.push_back(static_cast<float>(wall->y + noise(wall->random)));
            }
        },
        2);

    testsupport::TempFolder scratch("tess-show-insulation");
    const testsupport::ShapedNoise pink =
        testsupport::MakeShapedNoise([](double hz) { return hz < 20 ? 0.0 : 1e-3 / hz; }, kRate, 17, 7);
    const std::string noise = (scratch / "pink.wav").string();
    wavio::WriteMonoFloatWave(noise, kRate, pink.samples.data(), pink.samples.size());
    reverb::Result t2;
    for (int e = -10; e <= 5; ++e) {
        reverb::BandResult band;
        band.fraction = 3;
        band.exponent = e;
        band.centreHz = 1000 * std::pow(10.0, e / 10.0);
        band.t20Seconds = 0.5;
        band.decays = 3;
        band.positions = 1;
        t2.bands.push_back(band);
    }
    sys::WriteWholeFile((scratch / "results.json").string(), reverb::FormatJson(t2));

    int qargc = 1;
    QApplication app(qargc, argv);
    measure::StreamOptions devices;
    devices.inputDevice = "rooms";
    rtwin::InsulationView view(scratch / "session", devices, std::nullopt,
                               [noise](int, const std::atomic<bool>&) { return rtwin::BandNoise(noise); });
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return 1;
    view.SourceChannelBox()->setValue(1);
    view.ReceiveChannelBox()->setValue(2);
    view.PositionsBox()->setValue(2);
    view.SecondsBox()->setValue(3);
    view.VolumeBox()->setValue(50);
    view.AreaBox()->setValue(10);
    for (std::size_t i = 0; i < view.Steps().size(); ++i) {
        view.Record();
        for (int k = 0; k < 300 && view.Recording(); ++k) QTest::qWait(100);
        if (view.Recorded() != static_cast<int>(i + 1)) {
            std::fprintf(stderr, "rtwindow_show_insulation: %s\n", view.LastMessage().toUtf8().constData());
            return 1;
        }
    }
    if (!view.OpenT2(scratch / "results.json")) return 1;
    QTest::qWait(300);
    const QString file = QString::fromStdString(out + "/insulation-view" + suffix + ".png");
    if (!view.grab().save(file)) {
        std::fprintf(stderr, "rtwindow_show_insulation: cannot write %s\n", file.toUtf8().constData());
        return 1;
    }
    return 0;
}
