// The measurement window driven as a user drives it, on a private X server: its set-up, the
// level meter on a private sound server's input, the table and plot of a measured room, and a
// saved set that opens again as it was.
#include "program/rtwindow/DecayPlot.h"
#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/MeasureWindow.h"
#include "program/rtwindow/tests/WindowEnvironment.h"

#include "program/engine/Main.h"
#include "platform/sys/Sys.h"
#include "sound/PlaySound.h"
#include "program/measure/Analysis.h"
#include "wavio/FloatWaveFile.h"
#include "testsupport/Files.h"
#include "testsupport/PulseServer.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>

namespace {

// No sound server of the machine's takes part unless a test starts its own.
class QuietWindowEnvironment : public rtwintest::WindowEnvironment {
public:
    void SetUp() override
    {
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        WindowEnvironment::SetUp();
    }
};
[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QuietWindowEnvironment);

// Runs Qt's event loop until pred holds or limit passes.
bool WaitUntil(const std::function<bool()>& pred, int limitMs = 20000)
{
    return QTest::qWaitFor(pred, limitMs);
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A room's response to interrupted white noise at one position: cycles of ON 2 s / OFF 3.5 s,
// the background 70 dB below the steady level.
struct Position {
    std::vector<float> samples;
    std::vector<double> offs;
};
Position RecordPosition(const testsupport::SyntheticRoom& room, unsigned seed, int decays)
{
    const std::vector<float> h = testsupport::RoomImpulseResponse(room);
    std::mt19937 gen(seed);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    const auto on = std::size_t(2.0 * room.sampleRate), off = std::size_t(3.5 * room.sampleRate);
    Position p;
    std::vector<float> x;
    for (int c = 0; c < decays; ++c) {
        for (std::size_t i = 0; i < on; ++i) x.push_back(normal(gen));
        p.offs.push_back(double(x.size()) / room.sampleRate);
        x.resize(x.size() + off, 0.0f);
    }
    p.samples = testsupport::ConvolveWithRoom(x, h);
    p.samples.resize(x.size());
    std::normal_distribution<float> floor(0.0f, 0.1f * 3e-4f);
    for (float& v : p.samples) v += floor(gen);
    return p;
}

// Two positions of the room (seeds seedA and seedB) analysed in the octaves 250 Hz .. 1 kHz.
std::optional<reverb::Result> TwoPositions(const testsupport::SyntheticRoom& room, unsigned seedA, unsigned seedB, int decays)
{
    const Position a = RecordPosition(room, seedA, decays), b = RecordPosition(room, seedB, decays);
    reverb::Options options;
    options.first = -2;
    options.last = 0;
    return reverb::Analyze({{a.samples, room.sampleRate, a.offs, "a"}, {b.samples, room.sampleRate, b.offs, "b"}}, options);
}

// File > Open of a file, waited for until it is read (the window reads it on a thread of its
// own); false when it was not read within the limit.
bool OpenAndWait(rtwin::MeasureWindow& w, const std::filesystem::path& file, int limitMs = 10000)
{
    w.OpenFrom(file);
    return WaitUntil([&] { return !w.Opening(); }, limitMs);
}

void CloseMessageBoxes()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
}

class MeasureWindowTest : public ::testing::Test {
protected:
    testsupport::TempFolder temp{"rtwindow"};
    const std::filesystem::path folder = temp.Path();
};

TEST_F(MeasureWindowTest, SetUpOffersTheStandardRangesAndKeyboardReachesEveryAction)
{
    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Octaves 125 Hz .. 4 kHz; third-octaves 100 Hz .. 5 kHz.
    EXPECT_EQ(w.LowBandCombo()->currentText(), QStringLiteral("125"));
    EXPECT_EQ(w.HighBandCombo()->currentText(), QStringLiteral("4k"));
    EXPECT_EQ(w.LowBandCombo()->count(), 8);
    QTest::keyClick(&w, Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.ThirdsButton()->isChecked(); }, 2000));
    EXPECT_EQ(w.LowBandCombo()->currentText(), QStringLiteral("100"));
    EXPECT_EQ(w.HighBandCombo()->currentText(), QStringLiteral("5k"));
    EXPECT_EQ(w.LowBandCombo()->count(), 24);
    const rtwin::RunSettings s = w.CurrentSettings();
    EXPECT_EQ(s.fraction, 3);
    EXPECT_EQ(s.first, reverb::kThirdDefaultFirst);
    EXPECT_EQ(s.last, reverb::kThirdDefaultLast);
    EXPECT_EQ(s.decays, 3);
    EXPECT_FALSE(s.onSeconds);
    // Every push button and every menu command has its key.
    for (QPushButton* b : w.findChildren<QPushButton*>())
        EXPECT_TRUE(b->text().contains('&')) << b->text().toStdString();
    // Space starts wherever the focus is (here on the band list).
    w.LowBandCombo()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(WaitUntil([&] { return w.Running() || !w.LastMessage().isEmpty(); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return !w.Running(); }, 30000));
}

// The meter reads the input of a private sound server as the analysis states levels: a sine of
// peak 0.1 reads -20 dBFS, both as its level and as its peak; full scale is a clip, and an input that vanishes says so and keeps the results.
TEST_F(MeasureWindowTest, DeviceChoicesAreKeptBetweenStartsAndAnUnlistedDeviceShowsAsTheDefault)
{
    const std::filesystem::path file = folder / "MeasureDevices.txt";
    std::string error;
    ASSERT_TRUE(snd::WriteMeasureDevices(file, {"unplugged card", snd::ChannelChoice::Right, "", 3}, error));
    const std::string stored = ReadFile(file);
    {
        rtwin::MeasureWindow w(folder / "session", rtwin::EngineNoise(), file);
        EXPECT_EQ(w.OutputCombo()->currentIndex(), 0);
        const rtwin::RunSettings s = w.CurrentSettings();
        EXPECT_EQ(s.outputDevice, "");
        EXPECT_EQ(s.outputChannels, snd::ChannelChoice::Right);
        EXPECT_EQ(s.inputChannel, 3);
        EXPECT_EQ(ReadFile(file), stored); // opening wrote nothing
        w.InputChannelCombo()->setCurrentIndex(1);
    }
    EXPECT_EQ(snd::ReadMeasureDevices(file), (snd::MeasureDevices{"", snd::ChannelChoice::Right, "", 1}));
    rtwin::MeasureWindow again(folder / "session", rtwin::EngineNoise(), file);
    EXPECT_EQ(again.CurrentSettings().inputChannel, 1);
    EXPECT_EQ(again.OutputChannelCombo()->currentData().toInt(), int(snd::ChannelChoice::Right));
}

// The bands, level and decays come back as they were left, in a file beside the devices'; a file
// this window did not write reads as the defaults and is left as it is.
TEST_F(MeasureWindowTest, BandsLevelAndDecaysAreKeptBetweenStarts)
{
    const std::filesystem::path devices = folder / "MeasureDevices.txt";
    const std::filesystem::path settings = folder / rtwin::kWindowSettingsFileName;
    {
        rtwin::MeasureWindow w(folder / "session", rtwin::EngineNoise(), devices);
        w.ThirdsButton()->setChecked(true);
        w.LowBandCombo()->setCurrentIndex(w.LowBandCombo()->findText(QStringLiteral("1.25k")));
        w.HighBandCombo()->setCurrentIndex(w.HighBandCombo()->findText(QStringLiteral("3.15k")));
        w.LevelCombo()->setCurrentIndex(w.LevelCombo()->findData(-6));
        w.DecaysBox()->setValue(5);
        w.StartDelayBox()->setValue(10);
        w.ReportedCombo()->setCurrentIndex(w.ReportedCombo()->findText(QStringLiteral("T30")));
    }
    EXPECT_EQ(ReadFile(settings), "third\n1.25k\n3.15k\n-6\n5\n10\nt30\n");
    {
        rtwin::MeasureWindow again(folder / "session", rtwin::EngineNoise(), devices);
        const rtwin::RunSettings s = again.CurrentSettings();
        EXPECT_EQ(s.fraction, 3);
        EXPECT_EQ(again.LowBandCombo()->currentText(), QStringLiteral("1.25k"));
        EXPECT_EQ(again.HighBandCombo()->currentText(), QStringLiteral("3.15k"));
        EXPECT_EQ(s.levelDb, -6);
        EXPECT_EQ(s.decays, 5);
        EXPECT_EQ(again.StartDelayBox()->value(), 10);
        EXPECT_EQ(again.ReportedValue(), rtwin::Reported::T30);
    }
    const char* const notOurs[] = {
        "octave\n1.25k\n4k\n0\n3\n0\nt20\n", // a third-octave band among octaves
        "octave\n4k\n125\n0\n3\n0\nt20\n",   // the range upside down
        "octave\n125\n4k\n-5\n3\n0\nt20\n",  // a level between the steps
        "octave\n125\n4k\n0\n0\n0\nt20\n",   // no decay
        "octave\n125\n4k\n0\n3\n61\nt20\n",  // a delay past the longest
        "octave\n125\n4k\n0\n3\n0\nedt\n",   // no value reported so
        "octave\n125\n4k\n0\n3\n0\n",        // a line short
        "sixth\n125\n4k\n0\n3\n0\nt20\n",
    };
    for (const char* text : notOurs) {
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
        rtwin::MeasureWindow w(folder / "session", rtwin::EngineNoise(), devices);
        const rtwin::RunSettings s = w.CurrentSettings();
        EXPECT_EQ(s.fraction, 1) << text;
        EXPECT_EQ(s.first, reverb::kOctaveDefaultFirst) << text;
        EXPECT_EQ(s.last, reverb::kOctaveDefaultLast) << text;
        EXPECT_EQ(s.levelDb, 0) << text;
        EXPECT_EQ(s.decays, 3) << text;
        EXPECT_EQ(w.StartDelayBox()->value(), 0) << text;
        EXPECT_EQ(w.ReportedValue(), rtwin::Reported::T20) << text;
        EXPECT_EQ(ReadFile(settings), text); // opening wrote nothing
    }
}

TEST_F(MeasureWindowTest, ABandWithoutNoiseShowsTheEnginesOwnReason)
{
    const std::wstring why = L"Waveファイル読み込みエラー発生\n/somewhere/Pink.wav";
    rtwin::MeasureWindow w(folder / "session", [&](const measure::BandId&, int, const std::atomic<bool>&) {
        return rtwin::BandNoise(std::nullopt, why);
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.LowBandCombo()->setCurrentIndex(w.LowBandCombo()->findText(QStringLiteral("1k")));
    w.HighBandCombo()->setCurrentIndex(w.HighBandCombo()->findText(QStringLiteral("1k")));
    w.StartOrStop();
    ASSERT_TRUE(WaitUntil([&] { return !w.Running(); }, 30000));
    const QString shown = w.statusBar()->currentMessage();
    EXPECT_TRUE(shown.contains(QStringLiteral("/somewhere/Pink.wav"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("1k"))) << shown.toStdString();
}

TEST_F(MeasureWindowTest, MeterFollowsTheInputWarnsOfClippingAndAVanishedDeviceLosesNothing)
{
    soundtest::PulseServer server(48000);
    ASSERT_TRUE(server.Available()) << server.Error();
    // SDL's sound subsystem came up on the dummy driver for the windows before: let it start again
    // on this server's.
    snd::ReleaseSoundDevice();
    std::atomic<float> amplitude{0.1f};
    double phase = 0;
    ASSERT_TRUE(server.AddPipeSource("roommic", [&](const float*, std::size_t n, std::vector<float>& out) {
        const float a = amplitude.load();
        for (std::size_t i = 0; i < n; ++i) {
            // A square wave at full scale clips; a sine below it does not.
            const double v = std::sin(phase);
            out.push_back(a >= 1.0f ? (v >= 0 ? 1.0f : -1.0f) : a * float(v));
            phase = std::fmod(phase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
        }
    }));
    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int mic = w.InputCombo()->findText(QStringLiteral("roommic"));
    ASSERT_GE(mic, 1);
    w.InputCombo()->setCurrentIndex(mic);
    ASSERT_TRUE(WaitUntil([&] { return std::abs(w.Meter()->Level() - -20.0) < 0.5; }))
        << w.Meter()->Level();
    EXPECT_NEAR(w.Meter()->Peak(), -20.0, 0.5);
    EXPECT_FALSE(w.Meter()->Clipped());
    EXPECT_TRUE(w.Meter()->ReadingText().endsWith(QStringLiteral("dBFS")));

    amplitude = 1.0f;
    ASSERT_TRUE(WaitUntil([&] { return w.Meter()->Clipped(); })) << w.Meter()->Level();

    reverb::Result table;
    reverb::BandResult row;
    row.fraction = 1;
    row.exponent = 0;
    row.centreHz = 1000;
    row.t20Seconds = 0.8;
    row.positions = 1;
    table.bands.push_back(row);
    w.ShowTable(table);
    server.RemovePipeSource();
    ASSERT_TRUE(WaitUntil([&] { return !w.LastMessage().isEmpty(); }, 30000));
    EXPECT_TRUE(w.LastMessage().contains(QStringLiteral("入力デバイス"))) << w.LastMessage().toStdString();
    ASSERT_EQ(w.TableWidget()->rowCount(), 1);
    EXPECT_EQ(w.TableWidget()->item(0, rtwin::MeasureWindow::kT20)->text(), QStringLiteral("0.800"));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
}

// A card unplugged and plugged back: the meter says it went, looks for it by its name, and
// listens to it again once it is back, without a restart.
TEST_F(MeasureWindowTest, AnInputPluggedBackIsListenedToAgain)
{
    soundtest::PulseServer server(48000);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    auto sine = [phase = 0.0](float amplitude) mutable {
        return [amplitude, &phase](const float*, std::size_t n, std::vector<float>& out) {
            for (std::size_t i = 0; i < n; ++i) {
                out.push_back(amplitude * float(std::sin(phase)));
                phase = std::fmod(phase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
            }
        };
    };
    ASSERT_TRUE(server.AddPipeSource("usbmic", sine(0.1f)));
    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int mic = w.InputCombo()->findText(QStringLiteral("usbmic"));
    ASSERT_GE(mic, 1);
    w.InputCombo()->setCurrentIndex(mic);
    ASSERT_TRUE(WaitUntil([&] { return std::abs(w.Meter()->Level() - -20.0) < 0.5; })) << w.Meter()->Level();

    server.RemovePipeSource();
    ASSERT_TRUE(WaitUntil([&] { return !w.MonitorOpen(); }, 30000));
    EXPECT_TRUE(w.LastMessage().contains(QStringLiteral("入力デバイス"))) << w.LastMessage().toStdString();
    CloseMessageBoxes();
    // Plugged back, at another level, under the same name.
    ASSERT_TRUE(server.AddPipeSource("usbmic", sine(0.01f)));
    EXPECT_TRUE(WaitUntil([&] { return w.MonitorOpen() && std::abs(w.Meter()->Level() - -40.0) < 0.5; }, 30000))
        << w.Meter()->Level();
    EXPECT_EQ(w.InputCombo()->currentText(), QStringLiteral("usbmic"));
    server.RemovePipeSource();
    CloseMessageBoxes();
}

// The calibration dialog on a private sound server's input: a calibrator is taken and shown with
// the previous calibration beside it; noise afterwards is refused in the words tess-cli calibrate
// uses, and the calibration stays.
TEST_F(MeasureWindowTest, CalibrationDialogTakesOnlyACalibratorAndShowsThePreviousOne)
{
    const std::filesystem::path file =
        std::filesystem::path(sys::WideToUtf8(CMain::ProgramFolderFor(sys::ProgramPath()))) / measure::kCalibrationFileName;
    std::filesystem::remove(file);
    soundtest::PulseServer server(48000);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    std::atomic<bool> noise{false};
    double phase = 0;
    std::mt19937 gen(5);
    ASSERT_TRUE(server.AddPipeSource("calmic", [&](const float*, std::size_t n, std::vector<float>& out) {
        std::normal_distribution<float> white(0.0f, 0.05f);
        for (std::size_t i = 0; i < n; ++i) {
            // A calibrator: 1 kHz at amplitude 0.1, -20 dBFS.
            out.push_back(noise.load() ? white(gen) : 0.1f * float(std::sin(phase)));
            phase = std::fmod(phase + 2 * M_PI * 1000.0 / 48000.0, 2 * M_PI);
        }
    }));
    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int mic = w.InputCombo()->findText(QStringLiteral("calmic"));
    ASSERT_GE(mic, 1);
    w.InputCombo()->setCurrentIndex(mic);

    QString taken, refused;
    QTimer::singleShot(0, &w, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        QPushButton* start = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("開始")) start = b;
        ASSERT_TRUE(start);
        const auto statusText = [&] {
            QString all;
            for (QLabel* l : dialog->findChildren<QLabel*>()) all += l->text() + QStringLiteral("\n");
            return all;
        };
        start->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return statusText().contains(QStringLiteral("新しい校正")); }, 20000));
        taken = statusText();
        noise = true;
        start->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return statusText().contains(QStringLiteral("校正は変えていません")); }, 20000));
        refused = statusText();
        dialog->reject();
    });
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text().startsWith(QStringLiteral("校正"))) b->click();
    std::filesystem::remove(file);

    EXPECT_TRUE(taken.contains(QStringLiteral("新しい校正: 94.0 dB SPL = -20.0"))) << taken.toStdString();
    EXPECT_TRUE(taken.contains(QStringLiteral("前回の校正: なし"))) << taken.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("校正器の音ではありません"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("前回の校正: 94.0 dB SPL = -20.0"))) << refused.toStdString();
    server.RemovePipeSource();
}

// Two positions of three octave bands in a room of known T: the table holds each band's T20
// within its standard deviation's band of the truth, the plot is drawn, and the saved set holds
// the same table, which opens again as it was.
TEST_F(MeasureWindowTest, TwoPositionsFillTheTableWithTheRoomsTAndTheSavedSetOpensAsItWas)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = 16000;
    room.reverbTime = [](double hz) { return 0.5 + 0.3 * std::sqrt(250.0 / hz); };
    const std::optional<reverb::Result> measured = TwoPositions(room, 11, 12, 3);
    ASSERT_TRUE(measured);

    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.ShowTable(*measured);
    QTableWidget* t = w.TableWidget();
    ASSERT_EQ(t->rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        const reverb::BandResult& band = w.Result().bands[std::size_t(r)];
        const double truth = testsupport::TrueDecayTime(room, band.centreHz, 1, -5, -25);
        ASSERT_TRUE(band.t20Seconds && band.sigmaT20Seconds);
        EXPECT_NEAR(*band.t20Seconds, truth, 2.0 * *band.sigmaT20Seconds) << band.centreHz;
        EXPECT_EQ(t->item(r, rtwin::MeasureWindow::kT20)->text(), QString::number(*band.t20Seconds, 'f', 3));
        EXPECT_EQ(t->item(r, rtwin::MeasureWindow::kPositions)->text(), QStringLiteral("2"));
    }
    EXPECT_EQ(t->item(0, rtwin::MeasureWindow::kBand)->text(), QStringLiteral("250"));
    EXPECT_TRUE(w.GradeLabel()->text().contains(QStringLiteral("簡易級")));
    // The band chosen at each position on its own, and the spread between them.
    t->selectRow(1);
    QTableWidget* each = w.PositionsTable();
    ASSERT_EQ(each->rowCount(), 2);
    std::vector<double> own;
    for (int p = 0; p < 2; ++p) {
        const reverb::BandResult& at = measured->positions[std::size_t(p)].bands[1];
        ASSERT_TRUE(at.t20Seconds);
        own.push_back(*at.t20Seconds);
        EXPECT_EQ(each->item(p, rtwin::MeasureWindow::kPositionT20)->text(), QString::number(*at.t20Seconds, 'f', 3));
        EXPECT_EQ(each->item(p, rtwin::MeasureWindow::kPositionNumber)->text(), QString::number(p + 1));
    }
    // Two values: the standard deviation (n - 1) is their difference over the square root of two.
    const QString spread = w.SpreadLabel()->text();
    EXPECT_TRUE(spread.contains(QStringLiteral("T20: %1 – %2 s")
                                    .arg(std::min(own[0], own[1]), 0, 'f', 3)
                                    .arg(std::max(own[0], own[1]), 0, 'f', 3)))
        << spread.toStdString();
    EXPECT_TRUE(spread.contains(QString::number(std::abs(own[0] - own[1]) / std::sqrt(2.0), 'f', 3)))
        << spread.toStdString();
    // T30 reported: the spread is of T30, and the table's T30 column stands out.
    w.ReportedCombo()->setCurrentIndex(w.ReportedCombo()->findText(QStringLiteral("T30")));
    EXPECT_TRUE(w.SpreadLabel()->text().contains(QStringLiteral("T30:"))) << w.SpreadLabel()->text().toStdString();
    EXPECT_FALSE(w.SpreadLabel()->text().contains(QStringLiteral("T20:")));
    for (int r = 0; r < t->rowCount(); ++r)
        EXPECT_NE(t->item(r, rtwin::MeasureWindow::kT30)->background(), t->item(r, rtwin::MeasureWindow::kT20)->background());
    EXPECT_EQ(t->item(0, rtwin::MeasureWindow::kT20)->background(), t->item(0, rtwin::MeasureWindow::kEdt)->background());
    w.ReportedCombo()->setCurrentIndex(0);

    // The plot of the band picked with the keyboard.
    t->setFocus();
    QTest::keyClick(t, Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return w.Plot()->Band() && w.Plot()->Band()->exponent == -2; }, 2000));
    // The combined band is drawn with a position's measured decay.
    EXPECT_FALSE(w.Plot()->Band()->curve.levelDb.empty());
    w.Plot()->repaint();
    EXPECT_TRUE(w.Plot()->DrewBand());

    const std::filesystem::path saved = folder / "saved";
    ASSERT_TRUE(w.SaveTo(saved));
    for (const char* name : {"results.json", "results.csv", "decay-250.png", "decay-500.png", "decay-1k.png"})
        EXPECT_TRUE(std::filesystem::is_regular_file(saved / name)) << name;
    QImage png(QString::fromStdString((saved / "decay-500.png").string()));
    EXPECT_FALSE(png.isNull());
    // The saved JSON is the table: each band's values as the table shows them.
    const auto parsed = reverb::ParseJson(ReadFile(saved / "results.json"));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->bands.size(), 3u);
    EXPECT_EQ(parsed->grade, reverb::Grade::Survey);
    for (int r = 0; r < 3; ++r) {
        const reverb::BandResult& p = parsed->bands[std::size_t(r)];
        EXPECT_EQ(QString::number(*p.t20Seconds, 'f', 3), t->item(r, rtwin::MeasureWindow::kT20)->text());
        EXPECT_EQ(p.t30Seconds.has_value(), t->item(r, rtwin::MeasureWindow::kT30)->text() != QStringLiteral("—"));
        EXPECT_EQ(QString::number(p.rangeDb, 'f', 2), t->item(r, rtwin::MeasureWindow::kRange)->text());
    }

    rtwin::MeasureWindow again(folder / "session2");
    ASSERT_TRUE(OpenAndWait(again, saved / "results.json"));
    EXPECT_TRUE(again.LastMessage().isEmpty()) << again.LastMessage().toStdString();
    ASSERT_EQ(again.TableWidget()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < rtwin::MeasureWindow::kColumns; ++c)
            EXPECT_EQ(again.TableWidget()->item(r, c)->text(), t->item(r, c)->text()) << r << "," << c;
    // Something else than a saved set is refused with a message, and what was shown stays.
    const std::filesystem::path junk = folder / "junk.json";
    std::ofstream(junk) << "{\"bands\": 3}";
    ASSERT_TRUE(OpenAndWait(again, junk));
    EXPECT_FALSE(again.LastMessage().isEmpty());
    EXPECT_EQ(again.TableWidget()->rowCount(), 3);
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
}

// A saved set as the window saves one: two positions of three octave bands in a room of known T,
// each band's recording with its switch-offs and the position's results.json in position-<n>/,
// and the set's results.json combining them.
// spoil: what happens to position n's recording before it is saved (a cough in a decay);
// withPositions false: results.json as it was written before it kept the positions and their curves.
void WriteSavedSet(const std::filesystem::path& set, const testsupport::SyntheticRoom& room,
                   const std::function<void(int n, Position& p)>& spoil = {}, bool withPositions = true)
{
    std::vector<reverb::PositionResult> positions;
    for (int n = 1; n <= 2; ++n) {
        Position p = RecordPosition(room, 20u + unsigned(n), 3);
        if (spoil) spoil(n, p);
        const std::filesystem::path folder = set / ("position-" + std::to_string(n));
        std::filesystem::create_directories(folder);
        std::vector<reverb::BandResult> bands;
        for (int x = -2; x <= 0; ++x) {
            const bands::Band band{1, x};
            const std::string stem = "octave-" + band.Label();
            ASSERT_EQ(wavio::WriteMonoFloatWave((folder / (stem + ".wav")).string(), std::uint32_t(room.sampleRate),
                                                p.samples.data(), p.samples.size()),
                      wavio::FloatWaveResult::Ok);
            std::ofstream(folder / (stem + ".offs.txt")) << measure::OffsText(p.offs);
            bands.push_back(measure::AnalyzeBand(p.samples, room.sampleRate, p.offs, band, std::nullopt));
        }
        const reverb::Result one = measure::Combine(bands, std::nullopt);
        std::ofstream(folder / "results.json") << measure::ResultsJson(one, n);
        positions.push_back(one.positions.front());
    }
    reverb::Result combined = rtwin::CombinePositions(positions, {1, 2}, false);
    if (!withPositions) combined.positions.clear();
    std::ofstream(set / "results.json") << reverb::FormatJson(combined);
}

// Answers the next question box the window asks with `button`, and keeps its text.
void AnswerNextQuestion(QMessageBox::StandardButton button, QString& text)
{
    QTimer::singleShot(0, [button, &text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        text = box->text();
        box->button(button)->click();
    });
}

// An opened set shows the decays its recordings hold (not only lines of its decay times), goes on
// with another position, asks before Start replaces it, and a Save keeps its recordings.
TEST_F(MeasureWindowTest, AnOpenedSetShowsItsDecaysAndTakesAnotherPosition)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = 16000;
    room.reverbTime = [](double hz) { return 0.5 + 0.3 * std::sqrt(250.0 / hz); };
    const std::filesystem::path set = folder / "set";
    WriteSavedSet(set, room);
    if (HasFatalFailure()) return;
    const std::string savedJson = ReadFile(set / "results.json");

    rtwin::MeasureWindow w(folder / "session", [](const measure::BandId&, int, const std::atomic<bool>&) {
        return rtwin::BandNoise();
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(OpenAndWait(w, set / "results.json"));
    EXPECT_TRUE(w.LastMessage().isEmpty()) << w.LastMessage().toStdString();
    EXPECT_EQ(w.Positions(), 2);
    ASSERT_EQ(w.TableWidget()->rowCount(), 3);
    // Each band's plot is a measured decay whose T20 line is the room's.
    for (int r = 0; r < 3; ++r) {
        w.TableWidget()->selectRow(r);
        ASSERT_TRUE(w.Plot()->Band());
        const reverb::BandResult& shown = *w.Plot()->Band();
        EXPECT_FALSE(shown.curve.levelDb.empty()) << shown.centreHz;
        ASSERT_TRUE(shown.curve.t20) << shown.centreHz;
        const double truth = testsupport::TrueDecayTime(room, shown.centreHz, 1, -5, -25);
        EXPECT_NEAR(shown.curve.t20->seconds, truth, 0.1 * truth) << shown.centreHz;
    }

    // Saved elsewhere, the set keeps the recordings of its positions.
    ASSERT_TRUE(w.SaveTo(folder / "again"));
    for (const char* file : {"position-1/octave-1k.wav", "position-2/octave-250.offs.txt", "position-2/results.json"})
        EXPECT_EQ(ReadFile(folder / "again" / file), ReadFile(set / file)) << file;
    const auto savedAgain = reverb::ParseJson(ReadFile(folder / "again" / "results.json"));
    ASSERT_TRUE(savedAgain);
    EXPECT_EQ(reverb::FormatJson(*savedAgain), reverb::FormatJson(*reverb::ParseJson(savedJson)));

    // Start asks first; cancelled, nothing runs and the set stays.
    QString asked;
    AnswerNextQuestion(QMessageBox::Cancel, asked);
    w.StartOrStop();
    EXPECT_TRUE(asked.contains(QStringLiteral("位置を加えて"))) << asked.toStdString();
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(w.Positions(), 2);
    // Added to: the run measures the third position, and the set's two stay.
    AnswerNextQuestion(QMessageBox::Yes, asked);
    w.StartOrStop();
    ASSERT_TRUE(w.Running());
    EXPECT_EQ(w.CurrentSettings().outFolder.filename(), "position-3");
    ASSERT_TRUE(WaitUntil([&] { return !w.Running(); }, 30000));
    EXPECT_EQ(w.Positions(), 2);
    EXPECT_EQ(w.TableWidget()->rowCount(), 3);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "session" / "position-3"));
    CloseMessageBoxes();

    // Opened again and started anew: the set goes from the window.
    ASSERT_TRUE(OpenAndWait(w, set / "results.json"));
    AnswerNextQuestion(QMessageBox::No, asked);
    w.StartOrStop();
    EXPECT_EQ(w.Positions(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !w.Running(); }, 30000));
    EXPECT_EQ(ReadFile(set / "results.json"), savedJson);
    CloseMessageBoxes();
}

// A decay spoilt by a noise in the room (a cough 0.12 s after the second switch-off of the first
// position, 10 dB below the steady level) is seen on its own and left out: the band is analysed again without it, and its T20
// comes back to the room's; a Save keeps the choice, and the set opens again as it was left.
TEST_F(MeasureWindowTest, ABadDecayIsSeenAndLeftOut)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = 16000;
    room.reverbTime = [](double) { return 0.6; };
    const std::filesystem::path set = folder / "set";
    WriteSavedSet(set, room, [&](int n, Position& p) {
        if (n != 1) return;
        // 10 dB below the steady level, inside the T20 range of the decay.
        const auto off = std::size_t(p.offs[1] * room.sampleRate), second = std::size_t(room.sampleRate);
        double square = 0;
        for (std::size_t i = off - second; i < off; ++i) square += double(p.samples[i]) * p.samples[i];
        std::mt19937 gen(99);
        std::normal_distribution<float> cough(0.0f, float(0.3 * std::sqrt(square / double(second))));
        const auto from = std::size_t((p.offs[1] + 0.12) * room.sampleRate);
        for (std::size_t i = from; i < from + std::size_t(0.4 * room.sampleRate); ++i) p.samples[i] += cough(gen);
    }, false); // a set whose positions are read back from its recordings
    if (HasFatalFailure()) return;
    const double truth = testsupport::TrueDecayTime(room, 1000, 1, -5, -25);

    rtwin::MeasureWindow w(folder / "session");
    ASSERT_TRUE(OpenAndWait(w, set / "results.json"));
    const int row = 2; // 1 kHz
    ASSERT_EQ(w.Result().bands[row].exponent, 0);
    const std::vector<rtwin::MeasureWindow::Decay> decays = w.DecaysOf(1, 0);
    ASSERT_EQ(decays.size(), 6u);
    // Each decay alone: the spoilt one is far from the room, the others near it.
    const rtwin::MeasureWindow::Decay* bad = nullptr;
    for (const auto& d : decays) {
        const auto alone = w.DecayAlone(d);
        ASSERT_TRUE(alone && alone->curve.t20) << d.position << "/" << d.index;
        const bool spoilt = d.position == 0 && d.index == 1;
        if (spoilt) bad = &d;
        EXPECT_EQ(std::abs(alone->curve.t20->seconds - truth) > 0.3 * truth, spoilt)
            << d.position << "/" << d.index << ": " << alone->curve.t20->seconds;
    }
    ASSERT_TRUE(bad);
    const double before = *w.Result().bands[row].t20Seconds;
    ASSERT_GT(std::abs(before - truth), 0.03) << before;
    ASSERT_TRUE(w.KeepDecay(*bad, false));
    const reverb::BandResult& after = w.Result().bands[row];
    ASSERT_TRUE(after.t20Seconds && after.sigmaT20Seconds);
    EXPECT_LT(std::abs(*after.t20Seconds - truth), std::abs(before - truth) / 2) << *after.t20Seconds;
    EXPECT_EQ(after.decays, 2); // the fewest of any position
    EXPECT_EQ(w.TableWidget()->item(row, rtwin::MeasureWindow::kT20)->text(), QString::number(*after.t20Seconds, 'f', 3));
    EXPECT_FALSE(w.DecaysOf(1, 0)[1].kept);
    // The last decay of a position stays.
    rtwin::MeasureWindow::Decay first = decays[0], third = decays[2];
    EXPECT_TRUE(w.KeepDecay(first, false));
    EXPECT_FALSE(w.KeepDecay(third, false));
    CloseMessageBoxes();
    EXPECT_TRUE(w.KeepDecay(first, true));

    ASSERT_TRUE(w.SaveTo(folder / "chosen"));
    const auto all = measure::ReadOffsBeside(set / "position-1" / "octave-1k.wav");
    const auto chosen = measure::ReadOffsBeside(folder / "chosen" / "position-1" / "octave-1k.wav");
    ASSERT_TRUE(all && chosen);
    EXPECT_EQ(*chosen, (std::vector<double>{(*all)[0], (*all)[2]}));
    rtwin::MeasureWindow again(folder / "session2");
    ASSERT_TRUE(OpenAndWait(again, folder / "chosen" / "results.json"));
    EXPECT_EQ(again.DecaysOf(1, 0).size(), 5u);
    EXPECT_NEAR(*again.Result().bands[row].t20Seconds, *after.t20Seconds, 0.0005);
}

// Open reads regular files only, and not without end: a FIFO no one writes to, a link to a
// device that never ends and a file past the size a set can have are refused with a message,
// while the window goes on answering.
TEST_F(MeasureWindowTest, OpenRefusesWhatIsNoSavedSetWithoutBlocking)
{
    reverb::Result table;
    reverb::BandResult row;
    row.fraction = 1;
    row.centreHz = 1000;
    row.t20Seconds = 0.8;
    row.positions = 1;
    table.bands.push_back(row);
    const std::string json = reverb::FormatJson(table);
    const std::filesystem::path huge = folder / "huge.json";
    std::ofstream(huge) << json << std::string(measure::kResultsFileCap, ' '); // a valid set, padded past the cap
    ASSERT_TRUE(testsupport::MakeSpecialFile(testsupport::SpecialFile::Fifo, folder / "fifo.json"));
    ASSERT_TRUE(testsupport::MakeSpecialFile(testsupport::SpecialFile::ZeroLink, folder / "zero.json"));
    for (const char* name : {"fifo.json", "zero.json", "huge.json"}) {
        rtwin::MeasureWindow w(folder / "session");
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(OpenAndWait(w, folder / name, 5000)) << name << ": still reading";
        EXPECT_TRUE(w.LastMessage().contains(QString::fromStdString((folder / name).string()))) << name;
        EXPECT_EQ(0, w.TableWidget()->rowCount()) << name;
        CloseMessageBoxes();
    }
}

// Save never writes into the session's own folder (however it is spelled), never mixes the set
// with another set, and a write that fails is named and not reported as saved.
TEST_F(MeasureWindowTest, SaveRefusesTheSessionsFolderAndAnotherSetAndNamesAFileNotWritten)
{
    namespace fs = std::filesystem;
    const fs::path session = folder / "session";
    fs::create_directories(session / "position-1");
    fs::create_directory_symlink(session, folder / "session-link");
    fs::create_directories(folder / "other");
    std::ofstream(folder / "other" / "results.json") << "another set";
    reverb::Result table;
    reverb::BandResult row;
    row.fraction = 1;
    row.centreHz = 1000;
    row.t20Seconds = 0.8;
    row.positions = 1;
    table.bands.push_back(row);

    rtwin::MeasureWindow w(session);
    w.ShowTable(table);
    const struct {
        fs::path target;
        bool saved;
    } cases[] = {
        {session, false},
        {session / "position-1" / ".." / "position-1", false},
        {folder / "session-link" / "new", false},
        {folder / "other", false},
        {folder / "saved", true},
        {folder / "saved", true}, // the same set again, into the folder it went to
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.saved, w.SaveTo(c.target)) << c.target;
        if (!c.saved) {
            EXPECT_TRUE(w.LastMessage().contains(QString::fromStdString(c.target.string()))) << c.target;
        }
        CloseMessageBoxes();
    }
    EXPECT_FALSE(fs::exists(session / "results.json") || fs::exists(session / "position-1" / "results.json") ||
                 fs::exists(session / "new"));
    EXPECT_EQ("another set", ReadFile(folder / "other" / "results.json"));
    EXPECT_FALSE(fs::exists(folder / "other" / "decay-1k.png"));
    // Another set, after this one was opened: not the folder this set was saved to any more.
    {
        rtwin::MeasureWindow reader(folder / "session3");
        ASSERT_TRUE(OpenAndWait(reader, folder / "saved" / "results.json"));
        EXPECT_FALSE(reader.SaveTo(folder / "saved"));
        CloseMessageBoxes();
    }

    // A full disk: the picture cannot be written, the set is not complete, and the file is named.
    {
        testsupport::FileSizeLimit full(1000);
        EXPECT_FALSE(w.SaveTo(folder / "full"));
    }
    EXPECT_TRUE(w.LastMessage().contains(QString::fromStdString((folder / "full" / "decay-1k.png").string())))
        << w.LastMessage().toStdString();
    EXPECT_FALSE(fs::exists(folder / "full" / "results.json"));
    CloseMessageBoxes();
}

// A start delay counts down before the run begins, and Stop during it starts nothing.
TEST_F(MeasureWindowTest, StartDelayCountsDownBeforeTheRunAndStopCancelsIt)
{
    std::atomic<int> asked{0};
    rtwin::MeasureWindow w(folder / "session", [&](const measure::BandId&, int, const std::atomic<bool>&) {
        ++asked;
        return rtwin::BandNoise();
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.LowBandCombo()->setCurrentIndex(w.LowBandCombo()->findText(QStringLiteral("1k")));
    w.HighBandCombo()->setCurrentIndex(w.HighBandCombo()->findText(QStringLiteral("1k")));
    w.StartDelayBox()->setValue(2);
    w.StartOrStop();
    EXPECT_TRUE(w.Waiting());
    EXPECT_FALSE(w.Running());
    EXPECT_TRUE(w.PhaseLabel()->text().contains(QStringLiteral("2"))) << w.PhaseLabel()->text().toStdString();
    EXPECT_FALSE(w.StartDelayBox()->isEnabled());
    w.StartOrStop(); // Stop while waiting
    EXPECT_FALSE(w.Waiting());
    // Past the moment the run would have begun: nothing begins.
    QTest::qWait(2500);
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(asked.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "session" / "position-1"));

    w.StartDelayBox()->setValue(1);
    const auto pressed = std::chrono::steady_clock::now();
    w.StartOrStop();
    ASSERT_TRUE(WaitUntil([&] { return asked.load() > 0; }, 10000));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count(), 1.0);
    ASSERT_TRUE(WaitUntil([&] { return !w.Running() && !w.Waiting(); }, 30000));
}

// A third-octave band's label fits its list after the lists were first shown with octaves.
TEST_F(MeasureWindowTest, RangeListsShowAThirdOctaveLabelWhole)
{
    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.ThirdsButton()->setChecked(true);
    for (QComboBox* c : {w.LowBandCombo(), w.HighBandCombo()}) {
        c->setCurrentIndex(c->findText(QStringLiteral("1.25k")));
        // What a list holding these items needs to show the widest whole.
        QComboBox reference;
        reference.setFont(c->font());
        for (int i = 0; i < c->count(); ++i) reference.addItem(c->itemText(i));
        ASSERT_TRUE(WaitUntil([&] { return c->width() >= reference.sizeHint().width(); }, 2000))
            << c->width() << " < " << reference.sizeHint().width();
    }
}

// The meter's scale is in round numbers of the unit it reads, dB SPL as well as dBFS.
TEST_F(MeasureWindowTest, MeterTicksAreRoundNumbersOfItsUnit)
{
    const std::optional<double> offsets[] = {std::nullopt, 97.3, 114.0, 0.5, 103.96};
    for (const std::optional<double>& offset : offsets) {
        rtwin::LevelMeter meter;
        meter.SetSplOffset(offset);
        const std::vector<rtwin::LevelMeter::Tick> ticks = meter.Ticks();
        const double top = offset.value_or(0.0), bottom = rtwin::LevelMeter::kFloorDbfs + top;
        ASSERT_GE(ticks.size(), 8u) << top;
        int labelled = 0;
        for (const rtwin::LevelMeter::Tick& t : ticks) {
            EXPECT_EQ(t.value % 10, 0) << top << ": " << t.value;
            EXPECT_EQ(t.labelled, t.value % 20 == 0) << top << ": " << t.value;
            EXPECT_GE(t.value, bottom - 1e-9) << top;
            EXPECT_LE(t.value, top + 1e-9) << top;
            EXPECT_NEAR(t.dbfs, t.value - top, 1e-9) << top;
            labelled += t.labelled;
        }
        EXPECT_GE(labelled, 4) << top;
    }
}

// The background is drawn and listed where the plot shows it, neither below the plot's floor.
TEST_F(MeasureWindowTest, PlotListsTheBackgroundOnlyWhereItDrawsIt)
{
    const struct {
        double rangeDb;
        bool drawn;
    } cases[] = {{50.0, true}, {70.0, true}, {85.0, false}, {NAN, false}};
    for (const auto& c : cases) {
        reverb::BandResult band;
        band.fraction = 1;
        band.centreHz = 1000;
        band.t20Seconds = 0.8;
        band.rangeDb = c.rangeDb;
        rtwin::DecayPlot plot;
        plot.SetBand(band);
        plot.Render(QSize(600, 400));
        EXPECT_TRUE(plot.DrewBand());
        EXPECT_EQ(plot.DrewBackground(), c.drawn) << c.rangeDb;
    }
}

// The calibration dialog's buttons speak the program's language, not Qt's.
TEST_F(MeasureWindowTest, CalibrationDialogButtonsAreInTheProgramsLanguage)
{
    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QStringList texts;
    QTimer::singleShot(0, &w, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) texts << b->text();
        dialog->reject();
    });
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text().startsWith(QStringLiteral("校正"))) b->click();
    EXPECT_TRUE(texts.contains(QStringLiteral("キャンセル"))) << texts.join(',').toStdString();
    for (const QString& t : texts) EXPECT_FALSE(t.contains(QStringLiteral("Cancel"))) << t.toStdString();
}

// Two windows opened in the same second: each session has a folder of its own, made at once.
TEST_F(MeasureWindowTest, TwoWindowsOfOneSecondHaveTwoSessionFolders)
{
    const std::filesystem::path a = rtwin::NewSessionFolder(), b = rtwin::NewSessionFolder();
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::filesystem::is_directory(a)) << a;
    EXPECT_TRUE(std::filesystem::is_directory(b)) << b;
    EXPECT_EQ(a.parent_path(), b.parent_path());
    std::error_code ec;
    std::filesystem::remove(a, ec);
    std::filesystem::remove(b, ec);
    std::filesystem::remove(a.parent_path(), ec); // when no other session is there
}

// The page objects of a PDF ("/Type /Page", not the "/Type /Pages" of the tree); -1 when it is
// not a whole PDF.
int PdfPages(const std::string& pdf)
{
    if (pdf.rfind("%PDF-", 0) != 0 || pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0) == std::string::npos)
        return -1;
    const std::regex page(R"(/Type\s*/Page(?![a-zA-Z]))");
    return int(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

TEST_F(MeasureWindowTest, FileReportWritesThePdfOfTheSetShownAndASavedSetReportsTheSame)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = 16000;
    room.reverbTime = [](double) { return 0.6; };
    const std::optional<reverb::Result> measured = TwoPositions(room, 21, 22, 2);
    ASSERT_TRUE(measured);

    rtwin::MeasureWindow w(folder / "session");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QAction* reportAction = nullptr;
    for (QAction* action : w.findChildren<QAction*>())
        if (action->text() == QStringLiteral("報告書 (PDF)(&R)...")) reportAction = action;
    ASSERT_TRUE(reportAction);
    EXPECT_FALSE(reportAction->isEnabled()) << "nothing to report yet";
    w.ShowTable(*measured);

    // Three bands at two positions: the set-up and table, T against frequency, and a page of
    // decays per position.
    const std::filesystem::path pdf = folder / "report.pdf";
    ASSERT_TRUE(w.ReportTo(pdf));
    EXPECT_EQ(4, PdfPages(ReadFile(pdf)));

    // The saved set keeps the positions' decays, so the set opened again reports the same pages;
    // its decay pictures are the report's panel at a readable size.
    ASSERT_TRUE(w.SaveTo(folder / "saved"));
    QImage png(QString::fromStdString((folder / "saved" / "decay-500.png").string()));
    EXPECT_GE(png.width(), 1200);
    rtwin::MeasureWindow again(folder / "session2");
    ASSERT_TRUE(OpenAndWait(again, folder / "saved" / "results.json"));
    for (QAction* action : again.findChildren<QAction*>())
        if (action->text() == QStringLiteral("報告書 (PDF)(&R)...")) {
            EXPECT_TRUE(action->isEnabled());
        }
    ASSERT_TRUE(again.ReportTo(folder / "again.pdf"));
    EXPECT_EQ(4, PdfPages(ReadFile(folder / "again.pdf")));

    // A report that cannot be written says so and leaves nothing.
    EXPECT_FALSE(again.ReportTo(folder / "no-such-folder" / "r.pdf"));
    EXPECT_FALSE(again.LastMessage().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
}

} // namespace
