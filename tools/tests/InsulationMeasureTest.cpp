// The sound insulation measured: on two simulated rooms with a wall between them whose loss is
// known by construction (testsupport/TwoRoomStreams.h), a whole measurement (the positions of
// both rooms at once, the background, T2 by the reverberation measurement, the analysis) gives
// the wall's DnT; and tess-cli insulation measure through a private sound server: a short run
// whose session folder `insulation analyze` reads again to the same result, two input channels at
// once, an input that hears nothing, SIGTERM, an impact run with no tapping machine, the refusals.
#include "tools/tests/ToolTestSupport.h"

#include "insulation/Insulation.h"
#include "platform/sys/Sys.h"
#include "program/measure/Measurement.h"
#include "program/measure/Steady.h"
#include "program/measure/Streams.h"
#include "sound/Recorder.h"
#include "tools/common/Noise.h"
#include "tools/common/WaveFile.h"

#include "testsupport/BandNoise.h"
#include "testsupport/Files.h"
#include "testsupport/PulseServer.h"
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

constexpr int kSimRate = 16000;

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
    for (auto [name, kind] : {std::pair{"Pink.wav", tools::NoiseKind::Pink}, std::pair{"White.wav", tools::NoiseKind::White},
                              std::pair{"Other.wav", tools::NoiseKind::Brown}}) {
        std::string error;
        ASSERT_TRUE(tools::WriteMonoFloatWave(folder.Path() / name, kRate, tools::MakeNoise(kind, 6 * kRate, kRate, 3), error))
            << error;
    }
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());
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
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double) { return 0.5; };
    room.lengthSeconds = 0.8;
    constexpr double kWall = 0.03;
    auto convolver = std::make_shared<testsupport::StreamingConvolver>(testsupport::RoomImpulseResponse(room), 4096, 1e-5);
    // The receiving room's own background, -90 dBFS: far below its level, a live input all the same.
    auto background = std::make_shared<std::mt19937>(5);
    ASSERT_TRUE(server.AddPipeSource(
        "rooms",
        [convolver, background](const float* in, std::size_t n, std::vector<float>& out) {
            std::normal_distribution<float> noise(0.0f, 3e-5f);
            std::vector<float> heard;
            convolver->Process(in, n, heard);
            for (float x : heard) {
                out.push_back(x);
                out.push_back(static_cast<float>(kWall * x) + noise(*background));
            }
        },
        2));
    TempFolder folder, scratch;
    for (auto [name, kind] : {std::pair{"Pink.wav", tools::NoiseKind::Pink}, std::pair{"White.wav", tools::NoiseKind::White},
                              std::pair{"Other.wav", tools::NoiseKind::Brown}}) {
        std::string error;
        ASSERT_TRUE(tools::WriteMonoFloatWave(folder.Path() / name, kRate, tools::MakeNoise(kind, 6 * kRate, kRate, 3), error))
            << error;
    }
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());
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
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double) { return 0.5; };
    room.lengthSeconds = 0.8;
    auto convolver = std::make_shared<testsupport::StreamingConvolver>(testsupport::RoomImpulseResponse(room), 4096, 1e-5);
    auto background = std::make_shared<std::mt19937>(5);
    auto receiveGain = std::make_shared<std::atomic<double>>(1.0);
    ASSERT_TRUE(server.AddPipeSource(
        "rooms",
        [convolver, background, receiveGain](const float* in, std::size_t n, std::vector<float>& out) {
            std::normal_distribution<float> noise(0.0f, 3e-5f);
            std::vector<float> heard;
            convolver->Process(in, n, heard);
            const double gain = kWall * receiveGain->load();
            for (float x : heard) {
                out.push_back(x);
                out.push_back(static_cast<float>(gain * x) + noise(*background));
            }
        },
        2));
    TempFolder folder, scratch;
    for (auto [name, kind] : {std::pair{"Pink.wav", tools::NoiseKind::Pink}, std::pair{"White.wav", tools::NoiseKind::White},
                              std::pair{"Other.wav", tools::NoiseKind::Brown}}) {
        std::string error;
        ASSERT_TRUE(tools::WriteMonoFloatWave(folder.Path() / name, kRate, tools::MakeNoise(kind, 6 * kRate, kRate, 3), error))
            << error;
    }
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());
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
                            " --positions 0", " --seconds 0.5", " --volume -3", " --area 10", " --thirds 10-20", " --bogus"}) {
        const CommandResult r = RunCommand(std::string(TESS_CLI_EXE) + " insulation measure" + bad, scratch.Path());
        EXPECT_EQ(2, r.exitCode) << bad << ": " << r.err;
        EXPECT_EQ(0u, r.err.find("tess-cli: ")) << bad << ": " << r.err;
    }
}

} // namespace
