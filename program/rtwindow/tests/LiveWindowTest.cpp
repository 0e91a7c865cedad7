// The measurement window measuring a room through a real sound server: its output plays into a
// private server's pipe sink, the fixture passes what it plays through a synthetic room of known
// decay times (and a quiet background) into a pipe source, and the window records that source.
// Driven on a private X server with the keyboard and the window's buttons, as a user drives it.
// One short smoke test of one band: the measurement's rules and their faults are tested on
// simulated streams (program/measure/tests), faster than real time.
#include "program/rtwindow/DecayPlot.h"
#include "program/rtwindow/MeasureWindow.h"
#include "program/rtwindow/StopSignals.h"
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
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <unistd.h>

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
            [this, noise](const measure::BandId& band, int, const std::atomic<bool>&) -> std::optional<std::string> {
                {
                    std::lock_guard<std::mutex> lock(m_askedMutex);
                    m_asked.push_back(band.label);
                }
                return testsupport::WriteBandNoise(noise, band.centreHz, band.fraction, kRate, 8.0);
            });
        rtwin::MeasureWindow& w = *m_window;
        w.resize(1200, 800);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // The room's input, the octave of 1 kHz alone, set ON and OFF times.
        const int input = w.InputCombo()->findText(QStringLiteral("room"));
        ASSERT_GE(input, 1);
        w.InputCombo()->setCurrentIndex(input);
        w.LowBandCombo()->setCurrentIndex(w.LowBandCombo()->findText(QStringLiteral("1k")));
        w.HighBandCombo()->setCurrentIndex(w.HighBandCombo()->findText(QStringLiteral("1k")));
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

    std::vector<std::string> Asked()
    {
        std::lock_guard<std::mutex> lock(m_askedMutex);
        return m_asked;
    }

    std::mutex m_askedMutex;
    std::vector<std::string> m_asked; // the bands whose noise the runs asked for, in order
    soundtest::PulseServer m_server{kRate};
    testsupport::TempFolder m_folder{"rtwindow-live"};
    std::unique_ptr<rtwin::MeasureWindow> m_window;
};

TEST_F(LiveWindowTest, OneBandGivesTheRoomsTAndTheSavedJsonIsTheTable)
{
    rtwin::MeasureWindow& w = *m_window;
    // Space starts; the phase is shown in words while it runs.
    QTest::keyClick(&w, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Running(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.PhaseLabel()->text().startsWith(QStringLiteral("ON")); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.PhaseLabel()->text().startsWith(QStringLiteral("OFF")); }, 60'000));
    WaitForEnd();
    ASSERT_EQ(w.TableWidget()->rowCount(), 1) << w.LastMessage().toStdString();
    // The times used are shown: ON and OFF as set.
    EXPECT_EQ(w.TimesLabel()->text(), QStringLiteral("ON 1.5 秒 / OFF 2.5 秒"));
    EXPECT_TRUE(w.NextButton()->isEnabled());

    const testsupport::SyntheticRoom room = Room();
    ASSERT_EQ(w.Result().bands.size(), 1u);
    const reverb::BandResult& b = w.Result().bands[0];
    EXPECT_EQ(b.decays, 3);
    const double t20 = testsupport::TrueDecayTime(room, b.centreHz, 1, -5, -25);
    ASSERT_TRUE(b.t20Seconds && b.sigmaT20Seconds);
    // Three deviations of the position's: the room is one noise, so its own decay times differ
    // from the expected ones by the spread between rooms of the same T, which three decays at one
    // position do not average out.
    EXPECT_NEAR(*b.t20Seconds, t20, 3.0 * *b.sigmaT20Seconds);
    std::printf("1k Hz: T20 %.3f (expected %.3f, sigma %.3f)\n", *b.t20Seconds, t20, *b.sigmaT20Seconds);
    w.Plot()->repaint();
    EXPECT_TRUE(w.Plot()->DrewBand());

    const fs::path saved = m_folder / "saved";
    ASSERT_TRUE(w.SaveTo(saved));
    const auto json = reverb::ParseJson(ReadFile(saved / "results.json"));
    ASSERT_TRUE(json);
    ASSERT_EQ(json->bands.size(), 1u);
    // The set records what it was measured with, and its position's own band with what it played.
    ASSERT_TRUE(json->setUp);
    EXPECT_EQ("tess-measure", json->setUp->program);
    EXPECT_EQ(json->setUp->levelDb, double(w.CurrentSettings().levelDb));
    ASSERT_EQ(json->positions.size(), 1u);
    ASSERT_EQ(json->positions[0].bands.size(), 1u);
    EXPECT_TRUE(json->positions[0].bands[0].onSeconds && json->positions[0].bands[0].offSeconds);
    // Each value the table shows is the file's.
    for (int c : {rtwin::MeasureWindow::kEdt, rtwin::MeasureWindow::kT20, rtwin::MeasureWindow::kT30}) {
        const auto& jb = json->bands[0];
        const std::optional<double> v = c == rtwin::MeasureWindow::kEdt   ? jb.edtSeconds
                                        : c == rtwin::MeasureWindow::kT20 ? jb.t20Seconds
                                                                           : jb.t30Seconds;
        const QString cell = w.TableWidget()->item(0, c)->text();
        if (!v) {
            EXPECT_EQ(cell, QStringLiteral("—")) << c;
            continue;
        }
        bool number = false;
        const double shown = cell.toDouble(&number);
        ASSERT_TRUE(number) << cell.toStdString();
        EXPECT_NEAR(shown, *v, 0.0005) << c;
    }
    EXPECT_TRUE(fs::is_directory(saved / "position-1"));
    // Every file of the position's folder is in the saved set, byte for byte.
    const fs::path recorded = m_folder / "session" / "position-1";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(recorded)) {
        ++files;
        EXPECT_EQ(ReadFile(entry.path()), ReadFile(saved / "position-1" / entry.path().filename())) << entry.path();
    }
    EXPECT_GE(files, 3); // the recording, its switch-offs, the position's results

    // Into the session's own folder, or one inside it: refused, nothing copied into itself.
    EXPECT_FALSE(w.SaveTo(m_folder / "session"));
    EXPECT_FALSE(w.SaveTo(recorded / "." / "deeper"));
    EXPECT_FALSE(fs::exists(m_folder / "session" / "position-1" / "position-1"));
    EXPECT_FALSE(fs::exists(recorded / "deeper"));
    // A full disk: the recording is not copied, the message names it, and the set is not whole.
    {
        testsupport::FileSizeLimit full(64 * 1024);
        EXPECT_FALSE(w.SaveTo(m_folder / "full"));
    }
    EXPECT_TRUE(w.LastMessage().contains(QString::fromStdString((m_folder / "full" / "position-1" / "octave-1k.wav").string())))
        << w.LastMessage().toStdString();
    EXPECT_FALSE(fs::exists(m_folder / "full" / "results.json"));
    EXPECT_FALSE(fs::exists(m_folder / "full" / "position-1" / "octave-1k.wav"));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
}

// A logout's SIGTERM in the middle of a band: the run is stopped, the band's recording so far is
// kept with its switch-offs, and then the window closes (as the command line keeps it).
TEST_F(LiveWindowTest, SigtermStopsTheRunKeepsTheBandInProgressAndClosesTheWindow)
{
    rtwin::MeasureWindow& w = *m_window;
    rtwin::CloseOnTerminationSignals closeOnSignals(&w);
    w.StartOrStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.DecayStatusLabel()->text().startsWith(QStringLiteral("2 /")); }, 120'000))
        << w.DecayStatusLabel()->text().toStdString();
    ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, 60'000));
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(SIGTERM, closeOnSignals.Signal());
    const fs::path position = m_folder / "session" / "position-1";
    EXPECT_TRUE(fs::is_regular_file(position / "octave-1k.wav"));
    std::ifstream offs(position / "octave-1k.offs.txt");
    int decays = 0;
    for (double s; offs >> s;) ++decays;
    EXPECT_GE(decays, 1) << "the decay played before the signal is kept";
}

// Stop in the second band, then Start: the position goes on with the band it had not finished,
// in a folder of the second run's own, the first band's recording untouched and its values kept,
// and the source position kept in the second run's results.json with both bands.
TEST_F(LiveWindowTest, StartAfterStopGoesOnWithTheBandsNotMeasured)
{
    rtwin::MeasureWindow& w = *m_window;
    w.HighBandCombo()->setCurrentIndex(w.HighBandCombo()->findText(QStringLiteral("2k")));
    for (QSpinBox* spin : w.findChildren<QSpinBox*>())
        if (spin->maximum() == 100) spin->setValue(2); // decays
    w.SourcePositionBox()->setValue(2);
    w.StartOrStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.TableWidget()->rowCount() == 1; }, 120'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.BandStatusLabel()->text().startsWith(QStringLiteral("2k")); }, 60'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.PhaseLabel()->text().startsWith(QStringLiteral("ON")); }, 60'000));
    w.StartOrStop(); // Stop
    WaitForEnd();
    const fs::path position = m_folder / "session" / "position-1";
    const std::string first = ReadFile(position / "octave-1k.wav");
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(w.Result().bands.size(), 1u);
    const std::optional<double> t20 = w.Result().bands[0].t20Seconds;

    w.StartOrStop(); // Start again
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Running(); }, 5000));
    WaitForEnd();
    EXPECT_EQ(Asked(), (std::vector<std::string>{"1k", "2k", "2k"})) << "the 1 kHz band is not measured again";
    EXPECT_EQ(ReadFile(position / "octave-1k.wav"), first) << "a band measured is never recorded over";
    ASSERT_EQ(w.TableWidget()->rowCount(), 2) << w.statusBar()->currentMessage().toStdString() << " / "
                                              << w.PhaseLabel()->text().toStdString();
    EXPECT_EQ(w.Result().bands[0].t20Seconds, t20);
    EXPECT_EQ(w.Result().bands[0].positions, 1);
    const std::string json = ReadFile(m_folder / "session" / "position-1-2" / "results.json");
    const auto kept = reverb::ParseJson(json);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->bands.size(), 2u) << json;
    EXPECT_NE(json.find("\"source_position\": 2"), std::string::npos) << json;
}

} // namespace
