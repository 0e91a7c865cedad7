// The sound insulation measured: on two simulated rooms with a wall between them whose loss is
// known by construction (testsupport/TwoRoomStreams.h), a whole measurement (the positions of
// both rooms at once, the background, T2 by the reverberation measurement, the analysis) gives
// the wall's DnT; and tess-cli insulation measure through a private sound server: a short run
// whose session folder `insulation analyze` reads again to the same result, two input channels at
// once, an input that hears nothing, SIGTERM, an impact run with no tapping machine, the refusals.
#include "tools/tests/ToolTestSupport.h"

#include "insulation/Insulation.h"
#include "platform/sys/Sys.h"
#include "program/engine/Main.h"
#include "program/engine/Road.h"
#include "program/engine/Selection.h"
#include "program/measure/BandRun.h"
#include "program/measure/Measurement.h"
#include "program/measure/Steady.h"
#include "program/measure/Streams.h"
#include "sound/Recorder.h"
#include "tools/common/Noise.h"
#include "tools/common/WaveFile.h"

#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/PulseServer.h"
#include "testsupport/TwoRoomSource.h"
#include "testsupport/ShapedNoise.h"
#include "testsupport/StreamingConvolver.h"
#include "testsupport/SyntheticRoom.h"
#include "testsupport/TwoRoomStreams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <complex>
#include <memory>
#include <random>

using namespace tools::test;
namespace fs = std::filesystem;

namespace {

// The engine's source noises in a program folder, `seconds` of each.
void WriteSources(const fs::path& folder, int rate, int seconds)
{
    for (auto [name, kind] : {std::pair{"Pink.wav", tools::NoiseKind::Pink}, std::pair{"White.wav", tools::NoiseKind::White},
                              std::pair{"Other.wav", tools::NoiseKind::Brown}}) {
        std::string error;
        ASSERT_TRUE(tools::WriteMonoFloatWave(folder / name, rate, tools::MakeNoise(kind, seconds * rate, rate, 3), error)) << error;
    }
}

// tess-cli installed in `folder` with 6 s of each source noise beside it: a program folder of its own.
fs::path InstallWithSources(const TempFolder& folder, int rate)
{
    WriteSources(folder.Path(), rate, 6);
    return InstallProgram(TESS_CLI_EXE, folder.Path());
}

constexpr int kSimRate = 16000;
// The receiving room's background in the shaped source's test: white noise of this RMS.
constexpr double kBackgroundRms = 4e-5;

// A room whose decay is longest in the low bands (2 s at 100 Hz, 0.8 s from 800 Hz up), as a
// room's usually is: the few modes of a low band then still give a decay of their reverberation
// time, as a band's measurement needs.
testsupport::SyntheticRoom Room(unsigned seed)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = kSimRate;
    room.reverbTime = [](double hz) { return std::max(0.8, 2.0 - 0.4 * std::log2(std::max(hz, 100.0) / 100.0)); };
    room.seed = seed;
    return room;
}

// H(f) of a response, summed by its definition.
std::complex<double> Response(const std::vector<float>& h, double hz, double rate)
{
    const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / rate);
    std::complex<double> w = 1.0, sum = 0.0;
    for (float tap : h) {
        sum += static_cast<double>(tap) * w;
        w *= step;
    }
    return sum;
}

// The energies a steady periodic noise of bin powers `noise.power` has between two frequencies
// after the source room's response (first) and after the wall and the receiving room (second):
// each bin's power times |H(f)|^2. The receiving path is the wall convolved with the room, so
// its H is the product of theirs.
std::pair<double, double> EnergiesThrough(const testsupport::ShapedNoise& noise, const std::vector<float>& room,
                                          const std::vector<float>& wall, double loHz, double hiHz)
{
    double source = 0, receive = 0;
    for (std::size_t k = 1; k < noise.power.size(); ++k) {
        const double hz = static_cast<double>(k) * noise.binHz;
        if (hz < loHz || hz >= hiHz) continue;
        const double h = std::norm(Response(room, hz, noise.rate));
        source += noise.power[k] * h;
        receive += noise.power[k] * h * std::norm(Response(wall, hz, noise.rate));
    }
    return {source, receive};
}

TEST(InsulationMeasureTest, AWholeMeasurementOnSimulatedRoomsGivesTheWallsDnT)
{
    // Pink noise of 2^16 samples, periodic in every position of 4.096 s.
    const testsupport::ShapedNoise pink = testsupport::MakeShapedNoise(
        [](double hz) { return hz < 20 ? 0.0 : 1e-4 / hz; }, kSimRate, 16, 21);
    // The wall: g a^n, a first-order low-pass, its loss rising some 6 dB an octave above 400 Hz.
    std::vector<float> wall(96);
    for (std::size_t n = 0; n < wall.size(); ++n) wall[n] = static_cast<float>(0.05 * std::pow(0.8, n));
    // Two rooms alike, of one reverberation time: a band's level then differs between them by the
    // wall alone, however unevenly the rooms' modes fill the band.
    const testsupport::SyntheticRoom receive = Room(12);
    testsupport::TwoRooms rooms;
    rooms.rate = kSimRate;
    rooms.sourceResponse = testsupport::RoomImpulseResponse(receive);
    rooms.receiveResponse = testsupport::ConvolveWithRoom(wall, rooms.sourceResponse);
    rooms.sourceBackgroundRms = rooms.receiveBackgroundRms = 3e-5;
    rooms.clipLevel = snd::Recorder::kClipLevel;
    rooms.stepFrames = 4096;
    testsupport::TwoRoomStreams sim(rooms);
    measure::PairStreams<testsupport::TwoRoomStreams> streams(sim);
    std::atomic<bool> stop{false};

    insulation::Input input;
    measure::SteadyOptions steady;
    steady.streams.rate = kSimRate;
    steady.streams.inputChannel = 1;
    steady.streams.secondInputChannel = 2;
    steady.seconds = static_cast<double>(pink.samples.size()) / kSimRate;
    steady.noise = std::make_shared<std::vector<float>>(pink.samples);
    for (int position = 1; position <= 2; ++position) {
        const measure::SteadyRecording r = measure::RecordSteady(streams, steady, stop);
        ASSERT_EQ(measure::SteadyEnd::Recorded, r.end) << r.detail;
        input.source.push_back({r.first, kSimRate, {}, "source-" + std::to_string(position)});
        input.receive.push_back({r.second, kSimRate, {}, "receive-" + std::to_string(position)});
    }
    steady.noise = nullptr;
    steady.streams.inputChannel = 2;
    steady.streams.secondInputChannel = 0;
    const measure::SteadyRecording background = measure::RecordSteady(streams, steady, stop);
    ASSERT_EQ(measure::SteadyEnd::Recorded, background.end);
    input.background.push_back({background.first, kSimRate, {}, "background-1"});

    testsupport::TempFolder folder("tess-insulation-sim");
    measure::Settings settings;
    for (int e = -10; e <= 5; ++e) settings.bands.push_back(measure::BandId(bands::Band::Third(e)));
    settings.inputChannel = 2;
    settings.outFolder = folder / "t2";
    settings.seed = 4;
    settings.decays = 6;
    // OFF phases that hold the longest decay (2 s, 60 dB in 2 s) down to the background.
    settings.onSeconds = 2.0;
    settings.offSeconds = 5.0;
    fs::create_directories(settings.outFolder);
    measure::Measurement run(settings);
    const measure::Report report = run.Run(
        streams,
        [&](const measure::BandId& band) -> std::optional<std::string> {
            return testsupport::WriteBandNoise(folder.Path(), band.centreHz, band.fraction, kSimRate, 8.0);
        },
        {});
    ASSERT_EQ(measure::RunEnd::Done, report.end) << report.detail;
    for (const measure::BandOutcome& b : report.bands)
        EXPECT_EQ(measure::BandEnd::Measured, b.end) << b.id.label << ": " << sys::WideToUtf8(measure::OutcomeText(b));
    input.t2 = insulation::T2FromReverb(report.result);


    insulation::Options options;
    const insulation::Outcome outcome = insulation::Analyze(input, options);
    ASSERT_TRUE(outcome.result) << sys::WideToUtf8(insulation::ErrorText(*outcome.error, outcome.detail));
    ASSERT_EQ(16u, outcome.result->bands.size());
    for (const insulation::Band& b : outcome.result->bands) {
        const bands::Band band = bands::Band::Third(b.exponent);
        const double lo = band.LowerEdgeHz(), hi = band.UpperEdgeHz();
        const auto [e1, e2] = EnergiesThrough(pink, rooms.sourceResponse, wall, lo, hi);
        const double d = 10 * std::log10(e1 / e2);
        const double t = testsupport::TrueDecayTime(receive, band.ExactHz(), 3, -5, -25);
        const double truth = d + 10 * std::log10(t / insulation::kReferenceSeconds);
        std::printf("%6s Hz: DnT %.2f dB, true %.2f dB (D %.2f, T2 %.3f s, true %.3f s)\n", b.label.c_str(), b.dntDb,
                    truth, d, b.t2Seconds, t);
        EXPECT_EQ(insulation::Correction::None, b.correction) << b.label;
        EXPECT_NEAR(truth, b.dntDb, 1.0) << b.label;
    }
    EXPECT_TRUE(outcome.result->dnt);
}

// The engine's road as a front end runs it, on a thread of its own without a renderer: the noise
// file of `wanted` in the program folder of programFile.
std::optional<std::string> RoadNoise(const fs::path& programFile, const engine::Selection& wanted, std::string& why)
{
    std::optional<std::string> path;
    std::thread([&] {
        generation::MessageSink sink;
        std::atomic<bool> stop{false};
        CMain main;
        main.PrepareFoldersFor(sys::Utf8ToWide(programFile.string()));
        if (!main.CheckSourceFiles()) {
            why = sys::WideToUtf8(sink.Text());
            return;
        }
        generation::LoopRunner runner({}, stop);
        const generation::NoiseEnd made = generation::MakeNoise(main, wanted, runner);
        if (made.end.Finished()) path = sys::WideToUtf8(made.end.path.Str());
        else why = made.requestError + sys::WideToUtf8(sink.Text());
    }).join();
    return path;
}

// The source shaped from a first pass, on two simulated rooms and a wall whose loss rises
// steeply with frequency (two first-order low-passes at 300 Hz, 12 dB an octave above it, and
// 30 dB flat): the receiving room's white background leaves the highest bands at the limit of
// measurement with the program's pink noise. The gains from that first pass, the noise the
// engine's road shapes with them and the positions measured with it clear the background in
// every band 100-3150 Hz, the source room's measured spectrum keeps its neighbouring thirds
// within the rule, and DnT is the wall's, computed here from the rooms' responses.
TEST(InsulationMeasureTest, AShapedSourceClearsTheBackgroundInEveryBand)
{
    constexpr int kRate = 48000;
    testsupport::TempFolder folder("tess-insulation-shaped");
    // The program folder: the engine's sources, 20 s of each noise.
    WriteSources(folder.Path(), kRate, 20);
    const fs::path program = folder / "Tessivandrel";

    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double) { return 0.5; };
    room.lengthSeconds = 0.6;
    room.seed = 8;
    const double pole = std::exp(-2 * M_PI * 300.0 / kRate);
    std::vector<float> lowPass(1500);
    for (std::size_t n = 0; n < lowPass.size(); ++n) lowPass[n] = static_cast<float>((1 - pole) * std::pow(pole, n));
    std::vector<float> wall = testsupport::ConvolveWithRoom(lowPass, lowPass);
    for (float& tap : wall) tap *= 0.03f;
    testsupport::TwoRooms rooms;
    rooms.rate = kRate;
    rooms.sourceResponse = testsupport::RoomImpulseResponse(room);
    rooms.receiveResponse = testsupport::ConvolveWithRoom(wall, rooms.sourceResponse);
    rooms.sourceBackgroundRms = 1e-5;
    rooms.receiveBackgroundRms = kBackgroundRms;
    rooms.clipLevel = snd::Recorder::kClipLevel;
    rooms.stepFrames = 4096;
    testsupport::TwoRoomStreams sim(rooms);
    measure::PairStreams<testsupport::TwoRoomStreams> streams(sim);
    std::atomic<bool> stop{false};

    // Both rooms at once, then the background; each position 4 s.
    auto record = [&](const std::string& noiseFile, insulation::Input& into) {
        measure::SteadyOptions steady;
        steady.streams.rate = kRate;
        steady.streams.inputChannel = 1;
        steady.streams.secondInputChannel = 2;
        steady.seconds = 4;
        auto samples = std::make_shared<std::vector<float>>();
        int rate = 0;
        ASSERT_TRUE(measure::ReadNoise(noiseFile, *samples, rate));
        ASSERT_EQ(kRate, rate);
        steady.noise = samples;
        const measure::SteadyRecording r = measure::RecordSteady(streams, steady, stop);
        ASSERT_EQ(measure::SteadyEnd::Recorded, r.end) << r.detail;
        into.source.push_back({r.first, kRate, {}, "source"});
        into.receive.push_back({r.second, kRate, {}, "receive"});
        steady.noise = nullptr;
        steady.streams.inputChannel = 2;
        steady.streams.secondInputChannel = 0;
        const measure::SteadyRecording b = measure::RecordSteady(streams, steady, stop);
        ASSERT_EQ(measure::SteadyEnd::Recorded, b.end);
        into.background.push_back({b.first, kRate, {}, "background"});
    };

    std::string why;
    engine::Selection pink;
    pink.levelDb = -6;
    const std::optional<std::string> pinkFile = RoadNoise(program, pink, why);
    ASSERT_TRUE(pinkFile) << why;
    insulation::Input firstPass;
    record(*pinkFile, firstPass);
    const insulation::ShapingOutcome shaped = insulation::ShapeSource(firstPass, {});
    ASSERT_TRUE(shaped.shaping) << shaped.detail;
    const insulation::SourceShaping& shaping = *shaped.shaping;
    ASSERT_EQ(16u, shaping.bands.size());
    int limits = 0;
    for (const insulation::ShapingBand& b : shaping.bands) {
        std::printf("%6s Hz: pink L1 %.1f, L2 %.1f, B %.1f: gain %.1f dB\n", b.label.c_str(), b.l1Db, b.l2Db, b.backgroundDb,
                    b.gainDb);
        limits += insulation::CorrectForBackground(b.l2Db, b.backgroundDb).correction == insulation::Correction::Limit;
    }
    ASSERT_GE(limits, 2) << "the pink noise is to leave the highest bands at the limit";

    engine::Selection shapedNoise;
    shapedNoise.levelDb = -6;
    shapedNoise.gains = engine::BandGains::Rounded(3, shaping.bands.front().exponent, shaping.Gains());
    shapedNoise.bands = shapedNoise.gains->Bands();
    const std::optional<std::string> shapedFile = RoadNoise(program, shapedNoise, why);
    ASSERT_TRUE(shapedFile) << why;
    insulation::Input input;
    for (int position = 0; position < 2; ++position) record(*shapedFile, input);
    input.background.resize(1);
    for (const insulation::ShapingBand& b : shaping.bands)
        input.t2.bands.push_back({3, b.nominalHz, testsupport::TrueDecayTime(room, bands::Band::Third(b.exponent).ExactHz(), 3, -5, -25), "given"});
    const insulation::Outcome outcome = insulation::Analyze(input, {});
    ASSERT_TRUE(outcome.result) << sys::WideToUtf8(insulation::ErrorText(*outcome.error, outcome.detail));
    std::vector<double> l1;
    for (const insulation::Band& b : outcome.result->bands) {
        const bands::Band band = bands::Band::Third(b.exponent);
        // The played noise is pink within each band (the gain is flat across it), so the band's
        // D weighs the wall by 1/f through the room's own response.
        double e1 = 0, e2 = 0;
        for (double hz = band.LowerEdgeHz(); hz < band.UpperEdgeHz(); hz += 0.25) {
            const double h = std::norm(Response(rooms.sourceResponse, hz, kRate)) / hz;
            e1 += h;
            e2 += h * std::norm(Response(wall, hz, kRate));
        }
        const double truth = 10 * std::log10(e1 / e2) + 10 * std::log10(b.t2Seconds / insulation::kReferenceSeconds);
        std::printf("%6s Hz: shaped L1 %.1f, L2 %.1f, B %.1f (%s): DnT %.2f dB, true %.2f dB\n", b.label.c_str(), b.l1Db,
                    b.l2Db, b.backgroundDb, insulation::CorrectionName(b.correction), b.dntDb, truth);
        EXPECT_NE(insulation::Correction::Limit, b.correction) << b.label;
        EXPECT_NEAR(truth, b.dntDb, 1.0) << b.label;
        l1.push_back(b.l1Db);
    }
    // What the source room measured holds the rule, within the positions' own spread of some tenths.
    EXPECT_LE(insulation::ShapedStepDb(3, l1, std::vector<double>(l1.size(), 0.0)), insulation::kNeighbourThirdsDb + 0.5);
    EXPECT_TRUE(outcome.result->dnt);
}

// The command through a private sound server: one microphone, the server's output heard through
// a synthetic room (so the "two rooms" are one, and D is 0 dB within the positions' spread), a
// short run of two octaves. The session folder holds the recordings under the names `insulation
// analyze` takes, and that command gives the same result from them; an input that hears nothing
// ends the first position with its text and exit status 1.
TEST(InsulationMeasureTest, TheCommandMeasuresThroughTheServerAndItsFolderIsAnalysedAgain)
{
    constexpr int kRate = 48000;
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double) { return 0.5; };
    room.lengthSeconds = 0.8;
    auto convolver = std::make_shared<testsupport::StreamingConvolver>(testsupport::RoomImpulseResponse(room), 4096, 1e-4);
    ASSERT_TRUE(server.AddPipeSource("room", [convolver](const float* in, std::size_t n, std::vector<float>& out) {
        convolver->Process(in, n, out);
    }));
    TempFolder folder, scratch;
    const fs::path cli = InstallWithSources(folder, kRate);
    const fs::path session = folder / "session";
    const CommandResult r = RunCommand(Quote(cli) + " insulation measure --input room --input-channel 0 --octaves 500-1k"
                                           " --positions 1 --seconds 2 --decays 1 --level -12 --yes --out " + Quote(session) +
                                           " --json " + Quote(folder / "r.json"),
                                       scratch.Path());
    ASSERT_EQ(0, r.exitCode) << r.err << r.out;
    EXPECT_NE(std::string::npos, r.out.find("DnT")) << r.out;
    for (const char* file : {"source-1.wav", "receive-1.wav", "background-1.wav", "t2/results.json", "t2/octave-500.wav",
                             "insulation.json"})
        EXPECT_TRUE(fs::exists(session / file)) << file << "\n" << r.err;
    const std::string json = ReadFile(session / "insulation.json");
    EXPECT_EQ(json, ReadFile(folder / "r.json"));
    EXPECT_NE(std::string::npos, json.find("\"nominal_hz\": 500")) << json;
    EXPECT_NE(std::string::npos, json.find("\"nominal_hz\": 1000")) << json;

    const CommandResult again = RunCommand("cd " + Quote(session) + " && " + Quote(cli) + " insulation analyze --source source-1.wav --receive receive-1.wav"
                                               " --background background-1.wav --t2 t2/results.json --octaves 500-1k --json -",
                                           scratch.Path());
    ASSERT_EQ(0, again.exitCode) << again.err;
    EXPECT_EQ(json, again.out);

    // A second session into the same folder is refused before anything is recorded.
    const CommandResult twice = RunCommand(Quote(cli) + " insulation measure --input room --octaves 500-1k --seconds 1 --yes --out " +
                                               Quote(session),
                                           scratch.Path());
    EXPECT_EQ(1, twice.exitCode) << twice.err;
    EXPECT_EQ(json, ReadFile(session / "insulation.json"));
    // Continued when it is whole, it records nothing and gives the same result again.
    const CommandResult whole = RunCommand(Quote(cli) + " insulation measure --continue --yes --out " + Quote(session) +
                                               " --json -",
                                           scratch.Path());
    ASSERT_EQ(0, whole.exitCode) << whole.err;
    EXPECT_EQ(json, whole.out);
    // A folder of no session is not continued, and nothing is written to it.
    const CommandResult none = RunCommand(Quote(cli) + " insulation measure --continue --yes --out " + Quote(folder / "none"),
                                          scratch.Path());
    EXPECT_EQ(1, none.exitCode) << none.err;
    EXPECT_FALSE(fs::exists(folder / "none" / "setup.txt"));

    server.RemovePipeSource();
    ASSERT_TRUE(server.AddPipeSource("dead", [](const float*, std::size_t n, std::vector<float>& out) {
        out.insert(out.end(), n, 0.0f);
    }));
    const std::string english =
        "TESSIVANDREL_LANG=en TESSIVANDREL_LOCALEDIR=" + Quote(fs::path(TESS_CLI_EXE).parent_path() / "locale/") + " ";
    const CommandResult dead = RunCommand(english + Quote(cli) + " insulation measure --input dead --octaves 500-1k --seconds 1 --yes --out " +
                                              Quote(folder / "dead"),
                                          scratch.Path());
    EXPECT_EQ(1, dead.exitCode) << dead.err;
    EXPECT_NE(std::string::npos, dead.err.find("no signal at the input")) << dead.err;
    EXPECT_FALSE(fs::exists(folder / "dead" / "source-1.wav"));

    // SIGTERM in the second position (the receiving room's): 143, the source room's position kept.
    server.RemovePipeSource();
    ASSERT_TRUE(server.AddPipeSource("room", [convolver](const float* in, std::size_t n, std::vector<float>& out) {
        convolver->Process(in, n, out);
    }));
    const fs::path stopped = folder / "stopped";
    const fs::path pidFile = scratch / "pid.txt";
    std::thread killer([&] {
        for (int i = 0; i < 1500 && !fs::exists(stopped / "source-1.wav"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
        if (pid > 0) ::kill(pid, SIGTERM);
    });
    const CommandResult term = RunCommand("echo $$ >" + Quote(pidFile) + "; exec " + Quote(cli) +
                                              " insulation measure --input room --octaves 500-1k --seconds 3 --yes --out " +
                                              Quote(stopped),
                                          scratch.Path());
    killer.join();
    EXPECT_EQ(143, term.exitCode) << term.err;
    EXPECT_TRUE(fs::exists(stopped / "source-1.wav"));
    EXPECT_FALSE(fs::exists(stopped / "receive-1.wav"));
    // The stopped session continued with a second position in each room: the source room's
    // first position is taken as it was kept, and only the rest recorded.
    const std::string kept = ReadFile(stopped / "source-1.wav");
    const CommandResult more = RunCommand(Quote(cli) + " insulation measure --continue --positions 2 --yes --out " + Quote(stopped),
                                          scratch.Path());
    ASSERT_EQ(0, more.exitCode) << more.err;
    EXPECT_EQ(kept, ReadFile(stopped / "source-1.wav"));
    for (const char* file : {"source-2.wav", "receive-1.wav", "receive-2.wav", "background-1.wav", "t2/results.json"})
        EXPECT_TRUE(fs::exists(stopped / file)) << file << "\n" << more.err;
    EXPECT_NE(std::string::npos, ReadFile(stopped / "insulation.json").find("receive-2.wav"));

    // --impact plays nothing for the positions; no tapping machine runs here, so the receiving
    // room is its background in every band: the command says so, naming the bands, and keeps
    // the recordings.
    const fs::path impact = folder / "impact";
    const CommandResult quiet = RunCommand(english + Quote(cli) + " insulation measure --impact --input room --octaves 500-1k"
                                                         " --seconds 1 --yes --out " + Quote(impact),
                                           scratch.Path());
    EXPECT_EQ(1, quiet.exitCode) << quiet.err;
    EXPECT_NE(std::string::npos, quiet.err.find("tapping machine is not more than 6 dB above the background: 500, 1k Hz"))
        << quiet.err;
    EXPECT_TRUE(fs::exists(impact / "receive-1.wav"));
    EXPECT_TRUE(fs::exists(impact / "background-1.wav"));
    EXPECT_FALSE(fs::exists(impact / "source-1.wav"));
    EXPECT_FALSE(fs::exists(impact / "t2" / "results.json"));
}

// Two input channels through the server: the source room on channel 1, the receiving room on
// channel 2 the same room 30 dB down (a wall whose loss is one gain), so D is 30.46 dB in every band.
TEST(InsulationMeasureTest, TwoInputChannelsRecordBothRoomsAtOnce)
{
    constexpr int kRate = 48000;
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    constexpr double kWall = 0.03;
    ASSERT_TRUE(testsupport::AddTwoRoomSource(server, "rooms", kRate, kWall));
    TempFolder folder, scratch;
    const fs::path cli = InstallWithSources(folder, kRate);
    const fs::path session = folder / "session";
    const CommandResult r = RunCommand(Quote(cli) + " insulation measure --input rooms --source-channel 1 --receive-channel 2"
                                           " --octaves 500-1k --positions 2 --seconds 2 --decays 1 --level -12 --yes --out " +
                                           Quote(session) + " --csv -",
                                       scratch.Path());
    ASSERT_EQ(0, r.exitCode) << r.err << r.out;
    for (const char* file : {"source-1.wav", "receive-1.wav", "source-2.wav", "receive-2.wav", "background-1.wav"})
        EXPECT_TRUE(fs::exists(session / file)) << file;
    // The CSV's rows: nominal_hz,centre_hz,l1_db,l2_db,background_db,correction,l2_corrected_db,t2_s,d_db,...
    int rows = 0;
    std::size_t at = r.out.find('\n');
    while (at != std::string::npos && at + 1 < r.out.size()) {
        const std::size_t end = r.out.find('\n', at + 1);
        const std::string row = r.out.substr(at + 1, end - at - 1);
        at = end;
        std::vector<std::string> cells;
        for (std::size_t from = 0;;) {
            const std::size_t comma = row.find(',', from);
            cells.push_back(row.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        ASSERT_GT(cells.size(), 8u) << row;
        EXPECT_NEAR(-20 * std::log10(kWall), std::atof(cells[8].c_str()), 0.5) << row;
        ++rows;
    }
    EXPECT_EQ(2, rows) << r.out;

    // --shaped: the first pass in first-pass/, the gains said and kept (here every band clears its
    // background, so they are 0 dB), the positions played with the shaped noise of the engine's
    // cache; insulation.json carries the gains, and insulation analyze on the session's files
    // gives the same bands.
    const fs::path shaped = folder / "shaped";
    const CommandResult s = RunCommand(Quote(cli) + " insulation measure --input rooms --source-channel 1 --receive-channel 2"
                                           " --octaves 500-1k --positions 1 --seconds 2 --decays 1 --level -12 --yes --shaped --out " +
                                           Quote(shaped) + " --json " + Quote(folder / "shaped.json"),
                                       scratch.Path());
    ASSERT_EQ(0, s.exitCode) << s.err << s.out;
    EXPECT_NE(std::string::npos, s.err.find("   band      L1      L2       B    gain")) << s.err;
    EXPECT_NE(std::string::npos, s.err.find("    500")) << s.err;
    for (const char* file : {"first-pass/source-1.wav", "first-pass/receive-1.wav", "first-pass/background-1.wav",
                             "shaping.json", "source-1.wav", "receive-1.wav", "background-1.wav", "insulation.json"})
        EXPECT_TRUE(fs::exists(shaped / file)) << file << "\n" << s.err;
    const std::string gains = ReadFile(shaped / "shaping.json");
    EXPECT_NE(std::string::npos, gains.find("\"label\": \"500\"")) << gains;
    EXPECT_NE(std::string::npos, gains.find("\"gain_db\": 0.0")) << gains;
    const std::string json = ReadFile(shaped / "insulation.json");
    EXPECT_EQ(json, ReadFile(folder / "shaped.json"));
    const std::size_t kept = json.find(",\n  \"source_shaping\": {\"fraction\": 1");
    ASSERT_NE(std::string::npos, kept) << json;
    bool cached = false;
    for (const auto& entry : fs::directory_iterator(folder / "Data"))
        cached = cached || entry.path().filename().string().rfind("Pink_Band45_G", 0) == 0;
    EXPECT_TRUE(cached);
    const CommandResult again = RunCommand("cd " + Quote(shaped) + " && " + Quote(cli) + " insulation analyze --source source-1.wav"
                                               " --receive receive-1.wav --background background-1.wav --t2 t2/results.json"
                                               " --octaves 500-1k --json -",
                                           scratch.Path());
    ASSERT_EQ(0, again.exitCode) << again.err;
    EXPECT_EQ(json.substr(0, kept) + "\n}\n", again.out);

    // A session gone on with from that first pass records none of its own and plays the same
    // shaped noise: the same gains; the first pass is copied into it, so the session holds all
    // it was made of.
    const fs::path continued = folder / "continued";
    const CommandResult more = RunCommand(Quote(cli) + " insulation measure --input rooms --source-channel 1 --receive-channel 2"
                                              " --octaves 500-1k --positions 1 --seconds 2 --decays 1 --level -12 --yes --first-pass " +
                                              Quote(shaped / "first-pass") + " --out " + Quote(continued),
                                          scratch.Path());
    ASSERT_EQ(0, more.exitCode) << more.err << more.out;
    EXPECT_EQ(gains, ReadFile(continued / "shaping.json"));
    EXPECT_EQ(ReadFile(shaped / "first-pass" / "receive-1.wav"), ReadFile(continued / "first-pass" / "receive-1.wav"));
    EXPECT_TRUE(fs::exists(continued / "receive-1.wav"));
}

// The cells of a CSV's rows after its head.
std::vector<std::vector<std::string>> CsvRows(const std::string& csv)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t at = csv.find('\n');
    while (at != std::string::npos && at + 1 < csv.size()) {
        const std::size_t end = csv.find('\n', at + 1);
        const std::string row = csv.substr(at + 1, end - at - 1);
        at = end;
        std::vector<std::string>& cells = rows.emplace_back();
        for (std::size_t from = 0;;) {
            const std::size_t comma = row.find(',', from);
            cells.push_back(row.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return rows;
}

// A receiving room of 20 m3 measured from the 63 Hz octave, both rooms at once on two channels:
// the session records the four corners of each room after the positions, keeps them under the
// names `insulation analyze` takes, and the 63 Hz octave combines them (octaves: T2 through the
// server in the synthetic room's few modes of a low third-octave fails now and then). The
// receiving room's corners hear it 6.02 dB louder than its position (a gain of 2 from the moment the position's file is kept,
// well inside the next step's settling second), the source room's as loud: with L the position's
// level, each room's low-frequency level is 10 lg ((Lc + 2 L) / 3) with its corner level Lc, so D
// there is the wall's 30.46 dB less 10 lg ((4 + 2) / (1 + 2)) = 3.01 dB (within the spread of the
// corners' levels about the position's; 6 s, the noise's whole period, at each keeps that small),
// and the wall's alone from the 125 Hz octave up.
TEST(InsulationMeasureTest, ASmallRoomsCornersAreRecordedAndCombinedBelow100Hz)
{
    constexpr int kRate = 48000;
    constexpr double kWall = 0.03, kCornerGain = 2.0;
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    auto receiveGain = std::make_shared<std::atomic<double>>(1.0);
    ASSERT_TRUE(testsupport::AddTwoRoomSource(server, "rooms", kRate, kWall, receiveGain));
    TempFolder folder, scratch;
    const fs::path cli = InstallWithSources(folder, kRate);
    const fs::path session = folder / "session";
    std::atomic<bool> ended{false};
    std::thread corners([&] {
        while (!ended.load() && !fs::exists(session / "receive-1.wav")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        receiveGain->store(kCornerGain);
    });
    const CommandResult r = RunCommand(Quote(cli) + " insulation measure --input rooms --source-channel 1 --receive-channel 2"
                                           " --octaves 63-2k --volume 20 --positions 1 --seconds 6 --decays 1 --level -6 --yes"
                                           " --out " + Quote(session) + " --csv -",
                                       scratch.Path());
    ended = true;
    corners.join();
    ASSERT_EQ(0, r.exitCode) << r.err << r.out;
    std::string analyze = " insulation analyze --source source-1.wav --receive receive-1.wav --background background-1.wav";
    for (int i = 1; i <= 4; ++i) {
        for (const char* room : {"source", "receive"}) {
            const std::string name = std::string(room) + "-corner-" + std::to_string(i) + ".wav";
            EXPECT_TRUE(fs::exists(session / name)) << name;
            analyze += std::string(" --") + room + "-corner " + name;
        }
    }
    // The CSV's rows: nominal_hz,centre_hz,l1_db,l2_db,background_db,correction,l2_corrected_db,t2_s,d_db,
    // dnt_db,dn_db,r_prime_db,low_frequency.
    const std::vector<std::vector<std::string>> rows = CsvRows(r.out);
    ASSERT_EQ(6u, rows.size()) << r.out;
    for (const std::vector<std::string>& cells : rows) {
        ASSERT_EQ(13u, cells.size());
        const double hz = std::atof(cells[0].c_str());
        const bool low = hz < 100;
        EXPECT_EQ(low ? "yes" : "no", cells[12]) << cells[0];
        const double d = -20 * std::log10(kWall) - (low ? 10 * std::log10((kCornerGain * kCornerGain + 2) / 3) : 0.0);
        std::printf("%6s Hz: D %s dB, constructed %.2f dB\n", cells[0].c_str(), cells[8].c_str(), d);
        EXPECT_NEAR(d, std::atof(cells[8].c_str()), 1.0) << cells[0] << " Hz";
    }

    // The kept files, analysed again, give the session's insulation.json.
    const CommandResult again = RunCommand("cd " + Quote(session) + " && " + Quote(cli) + analyze +
                                               " --t2 t2/results.json --octaves 63-2k --volume 20 --json -",
                                           scratch.Path());
    ASSERT_EQ(0, again.exitCode) << again.err;
    EXPECT_EQ(ReadFile(session / "insulation.json"), again.out);
}

// Words that make no measurement: exit 2 before any device is opened.
TEST(InsulationMeasureTest, RefusesOptionsThatMakeNoMeasurement)
{
    TempFolder scratch;
    for (const char* bad : {" --source-channel 1", " --source-channel 1 --receive-channel 1",
                            " --impact --source-channel 1 --receive-channel 2",
                            " --input-channel 1 --source-channel 1 --receive-channel 2", " --source-channel 0 --receive-channel 2",
                            " --positions 0", " --seconds 0.5", " --volume -3", " --area 10", " --thirds 10-20",
                            " --impact --shaped", " --impact --first-pass x", " --bogus", " --continue", " --continue --out s --seconds 2",
                            " --continue --out s --octaves 500-1k", " --continue --out s --shaped"}) {
        const CommandResult r = RunCommand(std::string(TESS_CLI_EXE) + " insulation measure" + bad, scratch.Path());
        EXPECT_EQ(2, r.exitCode) << bad << ": " << r.err;
        EXPECT_EQ(0u, r.err.find("tess-cli: ")) << bad << ": " << r.err;
    }
}

} // namespace
