// Not a test: photographs the measurement window's sound level meter view for the README, in the
// language of the environment (TESSIVANDREL_LANG), after a run of 3 s on pink noise with a 1 kHz
// tone over it, from a private sound server's input, with a calibration of -26 dBFS at 94 dB SPL:
//
//     docs/make-level-screenshots.sh        # both languages, on a private Xvfb
//
// Arguments: the output folder and the file suffix ("" or "-en").
#include "program/rtwindow/LevelView.h"

#include "testsupport/PulseServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rtwindow_show_level OUT_FOLDER SUFFIX\n");
        return 2;
    }
    const std::string out = argv[1], suffix = argv[2];
    constexpr int kRate = 48000;
    soundtest::PulseServer server(kRate);
    if (!server.Available()) {
        std::fprintf(stderr, "rtwindow_show_level: %s\n", server.Error().c_str());
        return 1;
    }
    // Pink noise by the usual three-pole approximation of a -3 dB per octave slope, and a tone.
    struct Pink {
        std::mt19937 random{17};
        std::normal_distribution<double> white{0.0, 1.0};
        double b0 = 0, b1 = 0, b2 = 0, n = 0;
    };
    auto pink = std::make_shared<Pink>();
    server.AddPipeSource("mic", [pink](const float*, std::size_t count, std::vector<float>& samples) {
        for (std::size_t i = 0; i < count; ++i, pink->n += 1.0) {
            const double w = pink->white(pink->random);
            pink->b0 = 0.99765 * pink->b0 + w * 0.0990460;
            pink->b1 = 0.96300 * pink->b1 + w * 0.2965164;
            pink->b2 = 0.57000 * pink->b2 + w * 1.0526913;
            const double p = (pink->b0 + pink->b1 + pink->b2 + w * 0.1848) * 0.01;
            samples.push_back(static_cast<float>(p + 0.02 * std::sin(2.0 * M_PI * 1000.0 * pink->n / kRate)));
        }
    });

    int qargc = 1;
    QApplication app(qargc, argv);
    rtwin::LevelView view;
    view.resize(900, 560);
    if (!view.Listen("mic", 0, reverb::Calibration{-26.0, 94.0})) {
        std::fprintf(stderr, "rtwindow_show_level: the input could not be opened\n");
        return 1;
    }
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return 1;
    view.RunSeconds()->setValue(3);
    view.StartOrStopRun();
    for (int i = 0; i < 100 && (view.LastReading().running || view.LastReading().runLength == 0); ++i) QTest::qWait(100);
    QTest::qWait(300);
    const QString file = QString::fromStdString(out + "/level-meter" + suffix + ".png");
    if (!view.grab().save(file)) {
        std::fprintf(stderr, "rtwindow_show_level: cannot write %s\n", file.toUtf8().constData());
        return 1;
    }
    return 0;
}
