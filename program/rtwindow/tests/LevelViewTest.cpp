// The measurement window's sound level meter view, opened from its menu on a private X server,
// listening to a private sound server's input that plays a tone the test makes: a 1 kHz sine of
// amplitude 0.1 reads -20 dBFS (a full-scale sine is 0 dBFS) in the 1 kHz band's bar and in LAF
// (the A weighting is 0 dB at 1 kHz), and a stored calibration of -20 dBFS at 94 dB SPL reads 94.
#include "program/rtwindow/BandBars.h"
#include "program/rtwindow/LevelView.h"
#include "program/rtwindow/MeasureWindow.h"
#include "program/rtwindow/tests/WindowEnvironment.h"

#include "sound/PlaySound.h"
#include "testsupport/PulseServer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new rtwintest::WindowEnvironment);

// The bar of the band labelled label, dBFS; NaN when there is none.
double Bar(const rtwin::BandBars& bars, const QString& label, bool leq = false)
{
    for (std::size_t i = 0; i < bars.Labels().size(); ++i)
        if (bars.Labels()[i] == label) return (leq ? bars.Leqs() : bars.Levels())[i];
    return std::nan("");
}

TEST(LevelView, BarsAndReadingsOfAKnownTone)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    auto n = std::make_shared<double>(0.0);
    ASSERT_TRUE(server.AddPipeSource("mic", [n](const float*, std::size_t count, std::vector<float>& out) {
        for (std::size_t i = 0; i < count; ++i, *n += 1.0)
            out.push_back(static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * *n / kRate)));
    }));
    snd::ReleaseSoundDevice();
    testsupport::TempFolder folder;
    rtwin::MeasureWindow window(folder.Path() / "session");
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int input = window.InputCombo()->findText(QStringLiteral("mic"));
    ASSERT_GE(input, 1);
    window.InputCombo()->setCurrentIndex(input);

    // Measure > Sound level meter.
    QAction* action = window.findChild<QAction*>(QStringLiteral("levelViewAction"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    rtwin::LevelView* view = window.LevelViewDialog();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    const rtwin::BandBars& bars = *view->Bars();
    // F settles within a second; the bars follow ten times a second.
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(Bar(bars, QStringLiteral("1k")) + 20.0) < 0.2, 10000);
    EXPECT_EQ(bars.Labels().size(), 24u) << "50 Hz to 10 kHz";
    // Two thirds off the tone the fourth-order filters leave it some 40 dB down.
    EXPECT_LT(Bar(bars, QStringLiteral("630")), -55.0);
    EXPECT_LT(Bar(bars, QStringLiteral("1.6k")), -55.0);
    QTRY_VERIFY_WITH_TIMEOUT(view->LevelLabel()->text() == QStringLiteral("LAF -20.0 dBFS"), 5000);

    // A run of 2 s with S, C: Leq and maximum of the run, its time counted down, then kept.
    view->TimeCombo()->setCurrentIndex(1);
    view->FrequencyCombo()->setCurrentIndex(1);
    view->RunSeconds()->setValue(2);
    QTest::mouseClick(view->RunButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(view->LastReading().running, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!view->LastReading().running, 10000);
    EXPECT_NEAR(view->LastReading().runSeconds, 2.0, 1e-6);
    // Leq is of the weighted signal itself, not of the time-weighted level: the tone's, whatever S.
    EXPECT_NEAR(Bar(bars, QStringLiteral("1k"), true), -20.0, 0.2);
    EXPECT_NEAR(view->LastReading().leqDb, -20.0, 0.2);
    EXPECT_TRUE(view->LeqLabel()->text().startsWith(QStringLiteral("LCeq -20.")));
    EXPECT_TRUE(view->MaxLabel()->text().startsWith(QStringLiteral("LCSmax ")));

    // With the input's calibration (-20 dBFS at 94 dB SPL): the readings in dB.
    view->hide();
    ASSERT_TRUE(view->Listen("mic", 0, reverb::Calibration{-20.0, 94.0}));
    view->show();
    QTRY_VERIFY_WITH_TIMEOUT(view->LevelLabel()->text().startsWith(QStringLiteral("LCS 9")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(std::fabs(view->LastReading().levelDb + 20.0) < 0.3, 10000);
    EXPECT_EQ(view->LevelLabel()->text(), QStringLiteral("LCS %1 dB").arg(view->LastReading().levelDb + 114.0, 0, 'f', 1));
    view->hide();
}

} // namespace
