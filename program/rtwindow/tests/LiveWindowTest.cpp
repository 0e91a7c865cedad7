// The measurement window measuring a room through a real sound server: its output plays into a
// private server's pipe sink, the fixture passes what it plays through a synthetic room of known
// decay times (and a quiet background) into a pipe source, and the window records that source.
// Driven on a private X server with the keyboard and the window's buttons, as a user drives it.
#include "program/rtwindow/DecayPlot.h"
#include "program/rtwindow/MeasureWindow.h"
#include "program/rtwindow/tests/WindowEnvironment.h"

#include "sound/PlaySound.h"
#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/PulseServer.h"
#include "testsupport/RoomSource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new rtwintest::WindowEnvironment);

testsupport::SyntheticRoom Room() { return testsupport::LiveTestRoom(kRate); }

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void CloseMessageBoxes()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
}

class LiveWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Available()) << m_server.Error();
        ASSERT_TRUE(testsupport::AddRoomSource(m_server, "room", Room()));
        // SDL's sound subsystem may still be up on the server of a test before: start it again on
        // this one's.
        snd::ReleaseSoundDevice();
        const fs::path noise = m_folder / "noise";
        fs::create_directories(noise);
        m_window = std::make_unique<rtwin::MeasureWindow>(
            m_folder / "session",
            [noise](const measure::BandId& band, int, const std::atomic<bool>&) -> std::optional<std::string> {
                return testsupport::WriteBandNoise(noise, band.centreHz, band.fraction, kRate, 8.0);
            });
        rtwin::MeasureWindow& w = *m_window;
        w.resize(1200, 800);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // The room's input, octaves 500 Hz .. 2 kHz, set ON and OFF times.
        const int input = w.InputCombo()->findText(QStringLiteral("room"));
        ASSERT_GE(input, 1);
        w.InputCombo()->setCurrentIndex(input);
        w.LowBandCombo()->setCurrentIndex(w.LowBandCombo()->findText(QStringLiteral("500")));
        w.HighBandCombo()->setCurrentIndex(w.HighBandCombo()->findText(QStringLiteral("2k")));
        w.findChild<QCheckBox*>()->setChecked(false);
        auto spins = w.findChildren<QDoubleSpinBox*>();
        ASSERT_EQ(spins.size(), 2);
        spins[0]->setValue(1.5); // ON
        spins[1]->setValue(2.5); // OFF: 2 T and the background's second
    }

    void WaitForEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->Running(); }, 240'000));
    }

    soundtest::PulseServer m_server{kRate};
    testsupport::TempFolder m_folder{"rtwindow-live"};
    std::unique_ptr<rtwin::MeasureWindow> m_window;
};

TEST_F(LiveWindowTest, TwoPositionsOfThreeBandsGiveTheRoomsTAndTheSavedJsonIsTheTable)
{
    rtwin::MeasureWindow& w = *m_window;
    // Space starts; the phase is shown in words while it runs.
    QTest::keyClick(&w, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Running(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.PhaseLabel()->text().startsWith(QStringLiteral("ON")); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.PhaseLabel()->text().startsWith(QStringLiteral("OFF")); }, 60'000));
    // The table fills in as each band ends, before the position is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.TableWidget()->rowCount() >= 1; }, 120'000));
    EXPECT_TRUE(w.Running());
    WaitForEnd();
    ASSERT_EQ(w.TableWidget()->rowCount(), 3) << w.LastMessage().toStdString();
    EXPECT_TRUE(w.NextButton()->isEnabled());

    QTest::mouseClick(w.NextButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Running(); }, 5000));
    WaitForEnd();
    EXPECT_EQ(w.Positions(), 1); // one finished before, the second still the current one
    ASSERT_EQ(w.TableWidget()->rowCount(), 3);

    const testsupport::SyntheticRoom room = Room();
    for (const reverb::BandResult& b : w.Result().bands) {
        EXPECT_EQ(b.positions, 2) << b.centreHz;
        EXPECT_EQ(b.decays, 3) << b.centreHz;
        const double t20 = testsupport::TrueDecayTime(room, b.centreHz, 1, -5, -25);
        ASSERT_TRUE(b.t20Seconds && b.sigmaT20Seconds) << b.centreHz;
        // Three deviations of one position's, as the measurement's own live test holds a run to
        // the expected T: the room is one noise, so its own decay times differ from the expected
        // ones by the spread between rooms of the same T (the formula's first term); and both
        // positions hear this very room, so that departure does not average out over them as the
        // deviation of the mean (1 / sqrt 2 of a position's) assumes.
        const double onePosition = std::sqrt(2.0);
        EXPECT_NEAR(*b.t20Seconds, t20, 3.0 * onePosition * *b.sigmaT20Seconds) << b.centreHz;
        if (b.t30Seconds) {
            const double t30 = testsupport::TrueDecayTime(room, b.centreHz, 1, -5, -35);
            EXPECT_NEAR(*b.t30Seconds, t30, 3.0 * onePosition * *b.sigmaT30Seconds) << b.centreHz;
        }
        std::printf("%s Hz: T20 %.3f (expected %.3f, sigma %.3f), T30 %.3f (expected %.3f)\n",
                    reverb::BandLabel(b.fraction, b.exponent).c_str(), *b.t20Seconds, t20, *b.sigmaT20Seconds,
                    b.t30Seconds.value_or(-1), testsupport::TrueDecayTime(room, b.centreHz, 1, -5, -35));
    }
    EXPECT_TRUE(w.GradeLabel()->text().contains(QStringLiteral("簡易級")));
    w.Plot()->repaint();
    EXPECT_TRUE(w.Plot()->DrewBand());

    const fs::path saved = m_folder / "saved";
    ASSERT_TRUE(w.SaveTo(saved));
    const auto json = reverb::ParseJson(ReadFile(saved / "results.json"));
    ASSERT_TRUE(json);
    ASSERT_EQ(json->bands.size(), 3u);
    // Each value the table shows is the file's.
    for (int r = 0; r < 3; ++r)
        for (int c : {rtwin::MeasureWindow::kEdt, rtwin::MeasureWindow::kT20, rtwin::MeasureWindow::kT30}) {
            const auto& b = json->bands[std::size_t(r)];
            const std::optional<double> v = c == rtwin::MeasureWindow::kEdt   ? b.edtSeconds
                                            : c == rtwin::MeasureWindow::kT20 ? b.t20Seconds
                                                                               : b.t30Seconds;
            const QString cell = w.TableWidget()->item(r, c)->text();
            if (!v) {
                EXPECT_EQ(cell, QStringLiteral("—")) << r << "," << c;
                continue;
            }
            bool number = false;
            const double shown = cell.toDouble(&number);
            ASSERT_TRUE(number) << cell.toStdString();
            EXPECT_NEAR(shown, *v, 0.0005) << r << "," << c;
        }
    // The recordings of both positions came along.
    EXPECT_TRUE(fs::is_directory(saved / "position-1"));
    EXPECT_TRUE(fs::is_directory(saved / "position-2"));
}

TEST_F(LiveWindowTest, StopKeepsTheBandsMeasuredAndAVanishedInputShowsAMessage)
{
    rtwin::MeasureWindow& w = *m_window;
    QTest::mouseClick(w.StartButton(), Qt::LeftButton);
    // Once the first band is in the table, Space stops during the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.TableWidget()->rowCount() >= 1; }, 120'000));
    QTest::keyClick(&w, Qt::Key_Space);
    WaitForEnd();
    ASSERT_GE(w.TableWidget()->rowCount(), 1);
    EXPECT_LT(w.TableWidget()->rowCount(), 3);
    EXPECT_EQ(w.TableWidget()->item(0, rtwin::MeasureWindow::kBand)->text(), QStringLiteral("500"));
    const int kept = w.TableWidget()->rowCount();

    // The next position; its input goes away in the middle of its first band.
    QTest::mouseClick(w.NextButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.PhaseLabel()->text().startsWith(QStringLiteral("OFF")); }, 60'000));
    m_server.RemovePipeSource();
    WaitForEnd();
    EXPECT_FALSE(w.LastMessage().isEmpty());
    // What the first position measured is still there.
    EXPECT_GE(w.TableWidget()->rowCount(), kept);
    EXPECT_EQ(w.TableWidget()->item(0, rtwin::MeasureWindow::kBand)->text(), QStringLiteral("500"));
    EXPECT_NE(w.TableWidget()->item(0, rtwin::MeasureWindow::kT20)->text(), QString());
    CloseMessageBoxes();
}

} // namespace
