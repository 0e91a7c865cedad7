// The sound insulation view through a private X server and a private sound server whose two-
// channel pipe source hears the server's output as through a room (channel 1, the source room) and
// through that room and a wall whose loss is one gain (channel 2, the receiving room): both rooms
// recorded at once, the background, and T2 from a result whose T20 is the reference time or
// measured through the same server give the wall's DnT, and the files kept give it again; a result
// that cannot be had, one channel for both rooms, an input that hears nothing and an impact run
// without a machine say why; the window's menu opens the view.
#include "program/rtwindow/InsulationView.h"
#include "program/rtwindow/MeasureWindow.h"
#include "program/rtwindow/tests/WindowEnvironment.h"
#include "program/rtwindow/Texts.h"

#include "platform/sys/AtomicFile.h"
#include "program/engine/Selection.h"
#include "reverb/Reverb.h"
#include "sound/PlaySound.h"
#include "wavio/FloatWaveFile.h"

#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/ImageSourceRoom.h"
#include "testsupport/PulseServer.h"
#include "testsupport/TwoRoomSource.h"
#include "testsupport/RoomSource.h"
#include "testsupport/ShapedNoise.h"
#include "testsupport/StreamingConvolver.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new rtwintest::WindowEnvironment);

constexpr double kWall = 0.03; // the receiving room hears the source room 30.46 dB down

// A pink noise periodic in 2^16 samples, as a noise file of the engine's road would be.
rtwin::SteadyNoiseProvider PinkNoise(const fs::path& folder)
{
    const testsupport::ShapedNoise pink =
        testsupport::MakeShapedNoise([](double hz) { return hz < 20 ? 0.0 : 1e-3 / hz; }, kRate, 16, 7);
    const std::string path = (folder / "pink.wav").string();
    EXPECT_EQ(wavio::FloatWaveResult::Ok,
              wavio::WriteMonoFloatWave(path, kRate, pink.samples.data(), pink.samples.size()));
    return [path](int, const std::atomic<bool>&) { return rtwin::BandNoise(path); };
}

// A reverberation result whose T20 is T0 in the octaves 500 Hz and 1 kHz (or the bands given):
// DnT is then D.
fs::path ReferenceT2(const fs::path& folder, int fraction = 1, std::vector<int> exponents = {-1, 0})
{
    reverb::Result result;
    for (int e : exponents) {
        reverb::BandResult band;
        band.fraction = fraction;
        band.exponent = e;
        band.centreHz = 1000 * std::pow(2.0, static_cast<double>(e) / fraction);
        band.t20Seconds = 0.5;
        band.decays = 1;
        band.positions = 1;
        result.bands.push_back(band);
    }
    const fs::path path = folder / "results.json";
    EXPECT_TRUE(sys::WriteWholeFile(path.string(), reverb::FormatJson(result)));
    return path;
}

void SetUpTwoRooms(rtwin::InsulationView& view)
{
    view.SourceChannelBox()->setValue(1);
    view.ReceiveChannelBox()->setValue(2);
    view.PositionsBox()->setValue(1);
    view.SecondsBox()->setValue(2);
    view.FractionCombo()->setCurrentIndex(view.FractionCombo()->findData(1));
    view.LowBandCombo()->setCurrentIndex(view.LowBandCombo()->findText("500"));
    view.HighBandCombo()->setCurrentIndex(view.HighBandCombo()->findText("1k"));
}

bool RecordOne(rtwin::InsulationView& view)
{
    view.Record();
    return QTest::qWaitFor([&] { return !view.Recording(); }, 30000);
}

// The two rooms of the pipe source "rooms": channel 1 the source room, channel 2 the receiving
// room behind the wall, with its own background.
void AddTwoRooms(soundtest::PulseServer& server)
{
    ASSERT_TRUE(testsupport::AddTwoRoomSource(server, "rooms", kRate, kWall));
}

TEST(InsulationViewTest, BothRoomsAtOnceGiveTheWallsDnT)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    AddTwoRooms(server);
    testsupport::TempFolder scratch;
    measure::StreamOptions devices;
    devices.inputDevice = "rooms";
    const fs::path noise = scratch / "noise";
    fs::create_directories(noise);
    rtwin::InsulationView view(scratch / "session", devices, std::nullopt, PinkNoise(scratch.Path()),
                               [noise](const measure::BandId& band, int, const std::atomic<bool>&) {
                                   return rtwin::BandNoise(
                                       testsupport::WriteBandNoise(noise, band.centreHz, band.fraction, kRate, 8.0));
                               });
    view.show();
    SetUpTwoRooms(view);
    ASSERT_EQ(2u, view.Steps().size());
    // One channel named for both rooms is refused before anything is recorded.
    view.ReceiveChannelBox()->setValue(1);
    EXPECT_FALSE(view.RecordButton()->isEnabled());
    EXPECT_FALSE(view.LastMessage().isEmpty());
    view.ReceiveChannelBox()->setValue(2);
    EXPECT_TRUE(view.RecordButton()->isEnabled());
    EXPECT_TRUE(view.LastMessage().isEmpty());

    ASSERT_TRUE(RecordOne(view));
    ASSERT_EQ(1, view.Recorded()) << view.LastMessage().toStdString();
    // The band levels so far: both rooms' columns filled, the wall between them.
    const double l1 = view.TableWidget()->item(0, rtwin::InsulationView::kL1)->text().toDouble();
    const double l2 = view.TableWidget()->item(0, rtwin::InsulationView::kL2)->text().toDouble();
    EXPECT_NEAR(-20 * std::log10(kWall), l1 - l2, 1.0);
    ASSERT_TRUE(RecordOne(view));
    ASSERT_EQ(2, view.Recorded()) << view.LastMessage().toStdString();
    EXPECT_FALSE(view.Result());

    ASSERT_TRUE(view.OpenT2(ReferenceT2(scratch.Path())));
    ASSERT_TRUE(view.Result()) << view.LastMessage().toStdString();
    ASSERT_EQ(2u, view.Result()->bands.size());
    for (const insulation::Band& b : view.Result()->bands)
        EXPECT_NEAR(-20 * std::log10(kWall), b.dntDb, 1.0) << b.label;
    for (const char* file : {"source-1.wav", "receive-1.wav", "background-1.wav", "insulation.json"})
        EXPECT_TRUE(fs::exists(scratch / "session" / file)) << file;
    // The files kept, read back as insulation analyze reads them, give the result shown.
    {
        insulation::Input again;
        const auto load = [&](const char* name, std::vector<reverb::Recording>& into) {
            std::optional<reverb::Recording> r = reverb::LoadRecording((scratch / "session" / name).string(), 0);
            ASSERT_TRUE(r) << name;
            into.push_back(std::move(*r));
        };
        load("source-1.wav", again.source);
        load("receive-1.wav", again.receive);
        load("background-1.wav", again.background);
        std::ifstream t2File(scratch / "results.json");
        const std::string t2Text((std::istreambuf_iterator<char>(t2File)), std::istreambuf_iterator<char>());
        const std::optional<reverb::Result> t2 = reverb::ParseJson(t2Text);
        ASSERT_TRUE(t2);
        again.t2 = insulation::T2FromReverb(*t2);
        insulation::Options options;
        options.fraction = 1;
        options.first = -1;
        options.last = 0;
        const insulation::Outcome outcome = insulation::Analyze(again, options);
        ASSERT_TRUE(outcome.result);
        ASSERT_EQ(view.Result()->bands.size(), outcome.result->bands.size());
        for (std::size_t i = 0; i < outcome.result->bands.size(); ++i)
            EXPECT_NEAR(outcome.result->bands[i].dntDb, view.Result()->bands[i].dntDb, 0.05) << outcome.result->bands[i].label;
    }

    // An area without a volume is no R': the analysis's own words.
    view.AreaBox()->setValue(10);
    EXPECT_FALSE(view.Result());
    EXPECT_EQ(QString::fromStdWString(insulation::ErrorText(insulation::Error::BadArea, "")), view.LastMessage());
    view.AreaBox()->setValue(0);
    ASSERT_TRUE(view.Result());

    // Discarding the background takes its file and the result with it.
    view.Discard();
    EXPECT_EQ(1, view.Recorded());
    EXPECT_FALSE(view.Result());
    EXPECT_FALSE(fs::exists(scratch / "session" / "background-1.wav"));
    EXPECT_FALSE(fs::exists(scratch / "session" / "insulation.json"));

    // Recorded again, and T2 measured on the receiving room's channel: the room's 0.5 s, which
    // leaves DnT the wall's D.
    ASSERT_TRUE(RecordOne(view));
    ASSERT_EQ(2, view.Recorded()) << view.LastMessage().toStdString();
    view.DecaysBox()->setValue(3);
    view.MeasureT2();
    ASSERT_TRUE(view.Recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.Recording(); }, 240000));
    ASSERT_TRUE(view.Result()) << view.LastMessage().toStdString();
    EXPECT_TRUE(fs::exists(scratch / "session" / "t2" / "results.json"));
    // Three decays of an octave band's noise: T20 spreads about the room's own (Schroeder's of its
    // band response: 0.48 s at 500 Hz, 0.44 s at 1 kHz, where the room was made for 0.5 s and a
    // check against 0.5 s failed one run in ten) by the estimate of ISO 3382-1, A.2 (sigma = 0.88 T
    // sqrt((1 + 1.90 / n) / (N B T)), B = 0.71 fc), some 0.03 s; within three of them, and DnT the
    // wall's D brought to 0.5 s by the T2 measured.
    const std::vector<float> response = testsupport::RoomImpulseResponse(testsupport::TwoRoomRoom(kRate));
    for (const insulation::Band& b : view.Result()->bands) {
        const double truth = testsupport::SchroederDecayTime(response, kRate, b.centreHz, 1, -5, -25);
        const double sigma = 0.88 * truth * std::sqrt((1 + 1.90 / 3) / (0.71 * b.centreHz * truth));
        EXPECT_NEAR(truth, b.t2Seconds, 3 * sigma) << b.label;
        EXPECT_NEAR(-20 * std::log10(kWall) + 10 * std::log10(b.t2Seconds / 0.5), b.dntDb, 1.0) << b.label;
    }

    // The session opened again in another view: its set-up, its positions and its T2 from the
    // folder, and the same result; a folder of no session leaves the view as it was.
    rtwin::InsulationView reopened(scratch / "other", devices, std::nullopt, PinkNoise(scratch.Path()), nullptr);
    EXPECT_FALSE(reopened.OpenSession(scratch.Path()));
    EXPECT_FALSE(reopened.LastMessage().isEmpty());
    EXPECT_EQ(scratch / "other", reopened.Folder());
    ASSERT_TRUE(reopened.OpenSession(scratch / "session")) << reopened.LastMessage().toStdString();
    EXPECT_EQ(2, reopened.Recorded());
    EXPECT_EQ(view.SourceChannelBox()->value(), reopened.SourceChannelBox()->value());
    EXPECT_EQ(view.ReceiveChannelBox()->value(), reopened.ReceiveChannelBox()->value());
    EXPECT_EQ(view.FractionCombo()->currentData(), reopened.FractionCombo()->currentData());
    EXPECT_EQ(view.LowBandCombo()->currentData(), reopened.LowBandCombo()->currentData());
    EXPECT_EQ(view.HighBandCombo()->currentData(), reopened.HighBandCombo()->currentData());
    ASSERT_TRUE(reopened.Result()) << reopened.LastMessage().toStdString();
    ASSERT_EQ(view.Result()->bands.size(), reopened.Result()->bands.size());
    for (std::size_t i = 0; i < view.Result()->bands.size(); ++i)
        EXPECT_DOUBLE_EQ(view.Result()->bands[i].dntDb, reopened.Result()->bands[i].dntDb) << view.Result()->bands[i].label;
}

// A shaped source: the first pass (both rooms, the background) comes first, under first-pass/;
// the next position asks for the noise shaped by the first pass's gains, which are kept in
// shaping.json and in insulation.json; discarding into the first pass forgets them.
TEST(InsulationViewTest, AShapedSourceRecordsItsFirstPassFirst)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    AddTwoRooms(server);
    testsupport::TempFolder scratch;
    measure::StreamOptions devices;
    devices.inputDevice = "rooms";
    const rtwin::SteadyNoiseProvider pink = PinkNoise(scratch.Path());
    rtwin::InsulationView view(scratch / "session", devices, std::nullopt, pink);
    // The shaped noise asked for: the gains it was made with (the pink file stands for it here;
    // the engine's road makes the real one, tested with the engine).
    auto asked = std::make_shared<std::vector<engine::BandGains>>();
    view.SetShapedNoise([asked, pink](const engine::BandGains& gains, int levelDb, const std::atomic<bool>& stop) {
        asked->push_back(gains);
        return pink(levelDb, stop);
    });
    view.show();
    SetUpTwoRooms(view);
    view.ShapedBox()->setChecked(true);
    ASSERT_EQ(4u, view.Steps().size());
    EXPECT_TRUE(view.Steps()[0].firstPass && view.Steps()[1].firstPass);
    EXPECT_FALSE(view.Steps()[2].firstPass || view.Steps()[3].firstPass);

    ASSERT_TRUE(RecordOne(view));
    ASSERT_TRUE(RecordOne(view));
    ASSERT_EQ(2, view.Recorded()) << view.LastMessage().toStdString();
    const fs::path session = scratch / "session";
    for (const char* file : {"first-pass/source-1.wav", "first-pass/receive-1.wav", "first-pass/background-1.wav"})
        EXPECT_TRUE(fs::exists(session / file)) << file;
    EXPECT_FALSE(view.Shaping());
    EXPECT_TRUE(asked->empty());
    EXPECT_FALSE(view.ShapedBox()->isEnabled());

    ASSERT_TRUE(RecordOne(view));
    ASSERT_EQ(3, view.Recorded()) << view.LastMessage().toStdString();
    ASSERT_TRUE(view.Shaping());
    ASSERT_EQ(1u, asked->size());
    EXPECT_EQ(engine::BandGains::Rounded(1, -1, view.Shaping()->Gains()), asked->front());
    EXPECT_TRUE(view.LastMessage().contains(QStringLiteral("500 0.0, 1k 0.0"))) << view.LastMessage().toStdString();
    EXPECT_TRUE(fs::exists(session / "shaping.json"));
    EXPECT_TRUE(fs::exists(session / "source-1.wav"));
    ASSERT_TRUE(RecordOne(view));
    ASSERT_TRUE(view.OpenT2(ReferenceT2(scratch.Path())));
    ASSERT_TRUE(view.Result()) << view.LastMessage().toStdString();
    // Every band clears its background by far: the gains are 0 dB, and the result is the wall's.
    for (const insulation::ShapingBand& b : view.Shaping()->bands) EXPECT_EQ(0.0, b.gainDb) << b.label;
    for (const insulation::Band& b : view.Result()->bands) EXPECT_NEAR(-20 * std::log10(kWall), b.dntDb, 1.0) << b.label;
    std::ifstream json(session / "insulation.json");
    const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("\"source_shaping\"")) << text;

    for (int i = 0; i < 3; ++i) view.Discard();
    EXPECT_EQ(1, view.Recorded());
    EXPECT_FALSE(view.Shaping());
    EXPECT_FALSE(fs::exists(session / "shaping.json"));
    EXPECT_FALSE(fs::exists(session / "first-pass" / "background-1.wav"));
}

TEST(InsulationViewTest, AnInputThatHearsNothingSaysSoAndKeepsNothing)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    ASSERT_TRUE(server.AddPipeSource(
        "dead", [](const float*, std::size_t n, std::vector<float>& out) { out.insert(out.end(), 2 * n, 0.0f); }, 2));
    testsupport::TempFolder scratch;
    measure::StreamOptions devices;
    devices.inputDevice = "dead";
    rtwin::InsulationView view(scratch / "session", devices, std::nullopt, PinkNoise(scratch.Path()));
    view.show();
    SetUpTwoRooms(view);
    ASSERT_TRUE(RecordOne(view));
    EXPECT_EQ(0, view.Recorded());
    measure::SteadyRecording silent;
    silent.end = measure::SteadyEnd::Silent;
    silent.silentChannel = 1;
    EXPECT_EQ(QString::fromStdWString(measure::SteadyEndText(silent)), view.LastMessage());
    EXPECT_FALSE(fs::exists(scratch / "session" / "source-1.wav"));
}

// Impact with no tapping machine: the receiving room hears its background alone, so every band is
// a limit of measurement, written as a bound, and the view says the machine is too quiet.
TEST(InsulationViewTest, AnImpactRunWithoutAMachineSaysSoAndBoundsItsValues)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    auto background = std::make_shared<std::mt19937>(9);
    ASSERT_TRUE(server.AddPipeSource("quiet", [background](const float*, std::size_t n, std::vector<float>& out) {
        std::normal_distribution<float> noise(0.0f, 1e-4f);
        for (std::size_t i = 0; i < n; ++i) out.push_back(noise(*background));
    }));
    testsupport::TempFolder scratch;
    measure::StreamOptions devices;
    devices.inputDevice = "quiet";
    rtwin::InsulationView view(scratch / "session", devices, std::nullopt, PinkNoise(scratch.Path()));
    view.show();
    view.KindCombo()->setCurrentIndex(1);
    SetUpTwoRooms(view);
    view.ReceiveChannelBox()->setValue(0);
    ASSERT_EQ(2u, view.Steps().size());
    EXPECT_EQ(measure::InsulationRoom::Receive, view.Steps()[0].room);
    EXPECT_FALSE(view.Steps()[0].play);
    ASSERT_TRUE(RecordOne(view));
    ASSERT_TRUE(RecordOne(view));
    ASSERT_EQ(2, view.Recorded()) << view.LastMessage().toStdString();
    ASSERT_TRUE(view.OpenT2(ReferenceT2(scratch.Path())));
    ASSERT_TRUE(view.Result()) << view.LastMessage().toStdString();
    for (const insulation::Band& b : view.Result()->bands) EXPECT_EQ(insulation::Correction::Limit, b.correction) << b.label;
    EXPECT_TRUE(view.LastMessage().contains(QStringLiteral("500, 1k"))) << view.LastMessage().toStdString();
    EXPECT_TRUE(view.TableWidget()->item(0, rtwin::InsulationView::kDnT)->text().startsWith('<'));
}

std::string FileText(const fs::path& path)
{
    const testsupport::Bytes bytes = testsupport::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A receiving room under 25 m3 measured from 50 Hz: the view lists each room's four corners after
// the position and records them like a position (both rooms at once), under the names `insulation
// analyze` takes; its 50, 63 and 80 Hz bands are then the corner procedure's (the corners hear the
// rooms as the position does, so D stays the wall's), and a corner discarded takes its files.
TEST(InsulationViewTest, ASmallRoomsCornersAreRecordedLikeThePositions)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    AddTwoRooms(server);
    testsupport::TempFolder scratch;
    measure::StreamOptions devices;
    devices.inputDevice = "rooms";
    rtwin::InsulationView view(scratch / "session", devices, std::nullopt, PinkNoise(scratch.Path()));
    view.show();
    SetUpTwoRooms(view);
    view.FractionCombo()->setCurrentIndex(view.FractionCombo()->findData(3));
    view.LowBandCombo()->setCurrentIndex(view.LowBandCombo()->findText("50"));
    view.HighBandCombo()->setCurrentIndex(view.HighBandCombo()->findText("125"));
    ASSERT_EQ(2u, view.Steps().size());
    view.VolumeBox()->setValue(20);
    ASSERT_EQ(6u, view.Steps().size());
    EXPECT_EQ(6, view.StepList()->count());
    EXPECT_EQ("source-corner-1.wav", view.Steps()[1].firstName);
    EXPECT_EQ("receive-corner-1.wav", view.Steps()[1].secondName);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(RecordOne(view));
        ASSERT_EQ(i + 1, view.Recorded()) << view.LastMessage().toStdString();
    }
    for (int i = 1; i <= 4; ++i)
        for (const char* room : {"source", "receive"})
            EXPECT_TRUE(fs::exists(scratch / "session" / (std::string(room) + "-corner-" + std::to_string(i) + ".wav"))) << i;

    ASSERT_TRUE(view.OpenT2(ReferenceT2(scratch.Path(), 3, {-13, -12, -11, -10, -9})));
    ASSERT_TRUE(view.Result()) << view.LastMessage().toStdString();
    ASSERT_EQ(5u, view.Result()->bands.size());
    for (const insulation::Band& b : view.Result()->bands) {
        EXPECT_EQ(b.nominalHz < 100, b.lowFrequency) << b.label;
        EXPECT_NEAR(-20 * std::log10(kWall), b.dntDb, 1.0) << b.label;
    }
    EXPECT_TRUE(view.TableWidget()->item(0, rtwin::InsulationView::kBand)->text().endsWith('~'));

    view.Discard();
    view.Discard();
    EXPECT_EQ(4, view.Recorded());
    EXPECT_FALSE(fs::exists(scratch / "session" / "source-corner-4.wav"));
    EXPECT_FALSE(fs::exists(scratch / "session" / "receive-corner-4.wav"));
    EXPECT_TRUE(fs::exists(scratch / "session" / "receive-corner-3.wav"));
}

// The set-up is kept where the view is told and shown again by the next view: a small room from
// the 63 Hz octave then lists its corners again. A file the view did not write (damaged, a value
// out of range, a folder in its place) reads as the defaults.
TEST(InsulationViewTest, TheSetUpIsKeptAndAReopenedViewShowsIt)
{
    testsupport::TempFolder scratch;
    const fs::path file = scratch / rtwin::kInsulationSettingsFileName;
    const rtwin::SteadyNoiseProvider noise = PinkNoise(scratch.Path());
    {
        rtwin::InsulationView view(scratch / "one", {}, std::nullopt, noise, rtwin::EngineNoise(), file);
        view.KindCombo()->setCurrentIndex(1);
        view.ReceiveChannelBox()->setValue(2);
        view.SecondsBox()->setValue(7);
        view.PositionsBox()->setValue(3);
        view.VolumeBox()->setValue(20.5);
        view.FractionCombo()->setCurrentIndex(view.FractionCombo()->findData(1));
        view.LowBandCombo()->setCurrentIndex(view.LowBandCombo()->findText("63"));
        view.HighBandCombo()->setCurrentIndex(view.HighBandCombo()->findText("2k"));
        view.LevelCombo()->setCurrentIndex(view.LevelCombo()->findData(-10));
        view.DecaysBox()->setValue(4);
    }
    const auto expectKept = [&](const rtwin::InsulationView& view) {
        EXPECT_EQ(1, view.KindCombo()->currentIndex());
        EXPECT_EQ(2, view.ReceiveChannelBox()->value());
        EXPECT_EQ(7, view.SecondsBox()->value());
        EXPECT_EQ(3, view.PositionsBox()->value());
        EXPECT_DOUBLE_EQ(20.5, view.VolumeBox()->value());
        EXPECT_EQ(1, view.FractionCombo()->currentData().toInt());
        EXPECT_EQ("63", view.LowBandCombo()->currentText());
        EXPECT_EQ("2k", view.HighBandCombo()->currentText());
        EXPECT_EQ(-10, view.LevelCombo()->currentData().toInt());
        EXPECT_EQ(4, view.DecaysBox()->value());
        // Impact in a room under 25 m3 from 63 Hz: three positions, four corners, the background.
        ASSERT_EQ(8u, view.Steps().size());
        EXPECT_EQ("receive-corner-1.wav", view.Steps()[3].firstName);
        EXPECT_EQ(8, view.StepList()->count());
    };
    {
        rtwin::InsulationView again(scratch / "two", {}, std::nullopt, noise, rtwin::EngineNoise(), file);
        expectKept(again);
    }

    const std::string kept = FileText(file);
    const std::string outOfRange = std::string(kept).replace(kept.find("seconds=7\n"), 10, "seconds=0\n");
    const std::string notOffered = std::string(kept).replace(kept.find("level_db=-10\n"), 13, "level_db=-11\n");
    for (const std::string& damaged : {std::string("garbage\n"), std::string("\xff\xfe\x00\x01", 4), outOfRange, notOffered,
                                       kept.substr(0, kept.size() / 2), std::string()}) {
        ASSERT_TRUE(sys::WriteWholeFile(file.string(), damaged));
        rtwin::InsulationView view(scratch / "three", {}, std::nullopt, noise, rtwin::EngineNoise(), file);
        EXPECT_EQ(0, view.KindCombo()->currentIndex()) << damaged;
        EXPECT_EQ(5, view.PositionsBox()->value()) << damaged;
        EXPECT_EQ(3, view.FractionCombo()->currentData().toInt()) << damaged;
        EXPECT_EQ("100", view.LowBandCombo()->currentText()) << damaged;
        EXPECT_EQ(damaged, FileText(file)) << "opening the view writes nothing";
    }
    fs::remove(file);
    fs::create_directories(file);
    rtwin::InsulationView view(scratch / "four", {}, std::nullopt, noise, rtwin::EngineNoise(), file);
    EXPECT_EQ(5, view.PositionsBox()->value());
}

// The window's run and its insulation view take the sound devices in turn: while the run waits
// out its start delay (it has the devices from then on) the view's Record and T2 are disabled and
// refused with a text; while the view measures T2 the window's Start is disabled and refused.
TEST(InsulationViewTest, TheWindowsRunAndTheViewUseTheDevicesInTurn)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double) { return 0.5; };
    room.lengthSeconds = 0.8;
    ASSERT_TRUE(testsupport::AddRoomSource(server, "room", room));
    snd::ReleaseSoundDevice();
    testsupport::TempFolder scratch;
    const fs::path noise = scratch / "noise";
    fs::create_directories(noise);
    rtwin::MeasureWindow w(scratch / "session", [noise](const measure::BandId& band, int, const std::atomic<bool>&) {
        return std::optional<std::string>(testsupport::WriteBandNoise(noise, band.centreHz, band.fraction, kRate, 8.0));
    });
    w.show();
    const int input = w.InputCombo()->findText(QStringLiteral("room"));
    ASSERT_GE(input, 1);
    w.InputCombo()->setCurrentIndex(input);
    w.findChild<QAction*>(QStringLiteral("insulationViewAction"))->trigger();
    rtwin::InsulationView* view = w.findChild<rtwin::InsulationView*>();
    ASSERT_NE(nullptr, view);
    SetUpTwoRooms(*view);
    ASSERT_TRUE(view->RecordButton()->isEnabled());

    w.StartDelayBox()->setValue(60);
    w.StartOrStop();
    ASSERT_TRUE(w.Waiting());
    EXPECT_FALSE(view->RecordButton()->isEnabled());
    EXPECT_FALSE(view->MeasureT2Button()->isEnabled());
    view->Record();
    EXPECT_FALSE(view->Recording());
    EXPECT_EQ(rtwin::Tr(L"残響時間の測定中です: 終わってから録音してください"), view->LastMessage());
    w.StartOrStop();
    ASSERT_FALSE(w.Waiting());
    EXPECT_TRUE(view->RecordButton()->isEnabled());
    EXPECT_TRUE(view->MeasureT2Button()->isEnabled());

    view->MeasureT2();
    ASSERT_TRUE(view->Recording()) << view->LastMessage().toStdString();
    EXPECT_FALSE(w.StartButton()->isEnabled());
    w.StartOrStop();
    EXPECT_FALSE(w.Waiting());
    EXPECT_FALSE(w.Running());
    EXPECT_EQ(rtwin::Tr(L"遮音測定が録音中です: 終わってから開始してください"), w.LastMessage());
    view->MeasureT2(); // stops it
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->Recording(); }, 30000));
    EXPECT_TRUE(w.StartButton()->isEnabled());
}

// The window's menu opens one view, non-modal, its recordings in a folder of the session's own.
TEST(InsulationViewTest, TheWindowsMenuOpensTheView)
{
    testsupport::TempFolder scratch;
    rtwin::MeasureWindow w(scratch / "session");
    w.show();
    auto* action = w.findChild<QAction*>(QStringLiteral("insulationViewAction"));
    ASSERT_NE(nullptr, action);
    action->trigger();
    action->trigger();
    const QList<rtwin::InsulationView*> views = w.findChildren<rtwin::InsulationView*>();
    ASSERT_EQ(1, views.size());
    EXPECT_TRUE(views[0]->isVisible());
    EXPECT_FALSE(views[0]->isModal());
}

} // namespace
