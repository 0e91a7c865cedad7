// tess-cli's measurement commands through a private sound server whose input is the server's own
// output passed through a synthetic room (or a calibrator the test makes): what the commands
// report must be the room's and the calibrator's, known to the test by construction.
#include "tools/tests/ToolTestSupport.h"

#include "tools/common/Noise.h"
#include "tools/common/WaveFile.h"
#include "reverb/Reverb.h"

#include "testsupport/PulseServer.h"
#include "testsupport/StreamingConvolver.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

using namespace tools;
using namespace tools::test;
namespace fs = std::filesystem;

namespace {

// The server, the source files, the synthetic room and the calibrator's phase step share this
// rate, so a 1000 Hz sine takes exactly 48 samples a cycle.
constexpr int kRate = 48000;

// Each file holds 6 * 48000 = 288000 samples. The ASSERT leaves this helper only: after a failed
// write the calling test is marked as failed but carries on.
void WriteSources(const fs::path& folder)
{
    for (auto [name, kind] : {std::pair{"Pink.wav", NoiseKind::Pink}, std::pair{"White.wav", NoiseKind::White},
                              std::pair{"Other.wav", NoiseKind::Brown}}) {
        std::string error;
        ASSERT_TRUE(WriteMonoFloatWave(folder / name, kRate, MakeNoise(kind, 6 * kRate, kRate, 3), error)) << error;
    }
}

// The number after "key": in a JSON text, or NaN when it is null or missing.
TEST(RtMeasureCliTest, MeasuresTheRoomsT20ThroughTheRoadAndTheServer)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    testsupport::SyntheticRoom room;
    room.sampleRate = kRate;
    room.reverbTime = [](double hz) { return 0.5 + 0.2 * std::sqrt(1000.0 / std::max(hz, 250.0)); };
    room.lengthSeconds = 1.2;
    auto convolver = std::make_shared<testsupport::StreamingConvolver>(testsupport::RoomImpulseResponse(room), 4096, 1e-4);
    ASSERT_TRUE(server.AddPipeSource("room", [convolver](const float* in, std::size_t n, std::vector<float>& out) {
        convolver->Process(in, n, out);
    }));
    TempFolder folder, scratch;
    WriteSources(folder.Path());
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());

    const CommandResult inputs = RunCommand(Quote(cli) + " devices --input", scratch.Path());
    EXPECT_EQ(0, inputs.exitCode) << inputs.err;
    EXPECT_NE(std::string::npos, inputs.out.find("room\n")) << inputs.out;

    const fs::path out = folder / "rt";
    const CommandResult r = RunCommand(Quote(cli) + " rt measure --band 1k --level -12 --decays 3 --on 1 --off 2.5 --input room --out " +
                                           Quote(out) + " --json " + Quote(out / "r.json") +
                                           " --png " + Quote(out / "decays.png"),
                                       scratch.Path());
    ASSERT_EQ(0, r.exitCode) << r.err << r.out;
    EXPECT_NE(std::string::npos, r.out.find("T20")) << "the table: " << r.out;
    const std::string json = ReadFile(out / "r.json");
    std::string error;
    const std::optional<reverb::Result> result = reverb::ParseJson(json, &error);
    ASSERT_TRUE(result && result->bands.size() == 1) << error << json;
    const reverb::BandResult& band = result->bands[0];
    ASSERT_TRUE(band.t20Seconds && band.sigmaT20Seconds) << json;
    const double t20 = *band.t20Seconds, sigma = *band.sigmaT20Seconds;
    const double truth = testsupport::TrueDecayTime(room, 1000, 1, -5, -25);
    std::printf("1k Hz through tess-cli: T20 %.3f s, true %.3f s, sigma %.3f s\n", t20, truth, sigma);
    EXPECT_NEAR(truth, t20, 2.0 * sigma) << json;
    EXPECT_EQ(3, band.decays);
    EXPECT_FALSE(result->splLevels);
    EXPECT_TRUE(fs::exists(out / "octave-1k.wav"));
    EXPECT_TRUE(fs::exists(out / "results.json"));
    EXPECT_EQ(0u, ReadFile(out / "decays.png").find("\x89PNG")) << "the decay picture";

    // An input that is not there: the run does not start, and says which device.
    const CommandResult missing = RunCommand(Quote(cli) + " rt measure --band 1k --level -12 --on 1 --off 1 --input nowhere --out " +
                                                 Quote(folder / "rt2"),
                                             scratch.Path());
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("nowhere")) << missing.err;

    // A disk that fills up: every write past 50 kB fails (RLIMIT_FSIZE, as `ulimit -f` sets it,
    // with SIGXFSZ ignored so the write returns its error). The run names the recording it could
    // not write and fails; nothing half-written is left under the recording's name.
    const fs::path full = folder / "rt-full";
    const CommandResult filled = RunCommand("trap '' XFSZ; ulimit -f 100; exec " + Quote(cli) +
                                                " rt measure --band 1k --level -12 --decays 1 --on 1 --off 2.5 --input room --out " +
                                                Quote(full),
                                            scratch.Path());
    EXPECT_EQ(1, filled.exitCode) << filled.err;
    EXPECT_NE(std::string::npos, filled.err.find((full / "octave-1k.wav").string())) << filled.err;
    EXPECT_FALSE(fs::exists(full / "octave-1k.wav"));

    // Two runs started at once without --out: each has a folder of its own.
    TempFolder twice;
    const CommandResult both = RunCommand("cd " + Quote(twice.Path()) + " && { " + Quote(cli) +
                                              " rt measure --band 1k --level -12 --input nowhere & " + Quote(cli) +
                                              " rt measure --band 1k --level -12 --input nowhere; wait; }",
                                          scratch.Path());
    int sessions = 0;
    for (const auto& entry : fs::directory_iterator(twice.Path()))
        sessions += entry.is_directory() && entry.path().filename().string().starts_with("rt-");
    EXPECT_EQ(2, sessions) << both.err;

    // The server stops answering in the second band (a capture that stalls, the devices' close
    // blocked): SIGTERM still ends the run with 143, and the band measured before is kept.
    const fs::path stalled = folder / "rt3";
    const fs::path pidFile = scratch / "pid.txt";
    std::atomic<bool> ended{false};
    std::thread freezer([&] {
        for (int i = 0; i < 3000 && !fs::exists(stalled / "octave-1k.offs.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.Freeze();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
        if (pid > 0) ::kill(pid, SIGTERM);
        // A run that does not end is killed after a while, so that the test fails instead of hanging.
        for (int i = 0; i < 1000 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended.load() && pid > 0) ::kill(pid, SIGKILL);
    });
    const CommandResult term = RunCommand("echo $$ >" + Quote(pidFile) + "; exec " + Quote(cli) +
                                              " rt measure --octaves 1k-2k --level -12 --decays 1 --on 1 --off 2.5"
                                              " --input room --out " + Quote(stalled),
                                          scratch.Path());
    ended = true;
    freezer.join();
    server.Thaw();
    EXPECT_EQ(143, term.exitCode) << term.err;
    const std::string kept = ReadFile(stalled / "results.json");
    EXPECT_NE(std::string::npos, kept.find("\"centre_hz\": 1000.0")) << kept << term.err;
    EXPECT_EQ(std::string::npos, kept.find("\"centre_hz\": 2000.0")) << kept;
}

TEST(RtMeasureCliTest, CalibrateStoresTheCalibratorsLevelAndRefusesBadArguments)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    // What the microphone hears, switched by the test: a calibrator (a 1 kHz sine of amplitude
    // 0.1: -20 dBFS, a full-scale sine being 0 dBFS), nothing, white noise, a 250 Hz tone (a
    // pistonphone) at amplitude 10^(-30/20) (-30 dBFS).
    enum Heard { kCalibrator, kNothing, kNoise, kTone250 };
    auto heard = std::make_shared<std::atomic<int>>(kCalibrator);
    auto phase = std::make_shared<double>(0.0);
    auto noise = std::make_shared<std::mt19937>(7);
    ASSERT_TRUE(server.AddPipeSource("mic", [phase, heard, noise](const float*, std::size_t n, std::vector<float>& out) {
        std::normal_distribution<float> white(0.0f, 0.03f);
        for (std::size_t i = 0; i < n; ++i) {
            const int h = heard->load();
            const double hz = h == kTone250 ? 250.0 : 1000.0, a = h == kTone250 ? 0.0316228 : 0.1;
            *phase += 2.0 * M_PI * hz / kRate;
            out.push_back(h == kNothing ? 0.0f : h == kNoise ? white(*noise) : static_cast<float>(a * std::sin(*phase)));
        }
    }));
    TempFolder folder, scratch;
    WriteSources(folder.Path());
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());

    const CommandResult c =
        RunCommand("TESSIVANDREL_LANG=ja " + Quote(cli) + " calibrate --input mic --reference 94 --seconds 2", scratch.Path());
    ASSERT_EQ(0, c.exitCode) << c.err;
    const std::string stored = ReadFile(folder / "InputCalibration.txt");
    ASSERT_EQ(0u, stored.find("-20.0")) << stored;
    EXPECT_NE(std::string::npos, stored.find("\t94.0\tmic\t20")) << stored;
    EXPECT_NE(std::string::npos, c.err.find("前回の校正: なし")) << c.err;

    // Anything but the calibrator is refused, the calibration kept and shown beside what was
    // heard; a pistonphone counts when it is said to be one.
    const struct {
        Heard heard;
        std::string options;
        int exitCode;
        std::string said;
    } cases[] = {
        {kNothing, "", 1, "校正器の音が聞こえません"},
        {kNoise, "", 1, "校正器の音ではありません: 一定の純音が聞こえません"},
        {kTone250, "", 1, "聞こえる音は 250 Hz で、校正器の 1000 Hz ではありません"},
        {kTone250, " --frequency 250", 0, "新しい校正: 94.0 dB SPL = -30.0"},
    };
    for (const auto& k : cases) {
        const std::string before = ReadFile(folder / "InputCalibration.txt");
        heard->store(k.heard);
        const CommandResult r = RunCommand("TESSIVANDREL_LANG=ja " + Quote(cli) + " calibrate --input mic --seconds 2" + k.options,
                                           scratch.Path());
        EXPECT_EQ(k.exitCode, r.exitCode) << k.options << r.err;
        EXPECT_NE(std::string::npos, r.err.find(k.said)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("前回の校正: 94.0 dB SPL = -20.0")) << r.err;
        const std::string after = ReadFile(folder / "InputCalibration.txt");
        if (k.exitCode != 0) {
            EXPECT_EQ(before, after) << "a refused calibrator leaves the calibration as it was";
            EXPECT_NE(std::string::npos, r.err.find("校正は変えていません")) << r.err;
        } else {
            EXPECT_EQ(0u, after.find("-30.0")) << after;
        }
    }

    for (const char* bad : {" rt measure --band 20", " rt measure --band 1k --third 1k", " rt measure --on 2",
                            " rt measure --decays 0", " rt measure --level -3", " rt measure --bogus 1",
                            " rt measure --output-channel up",
                            " calibrate --reference 200", " calibrate --frequency 500", " rt measure --source-position 0",
                            " rt"}) {
        const CommandResult r = RunCommand(Quote(cli) + bad, scratch.Path());
        EXPECT_EQ(2, r.exitCode) << bad;
        EXPECT_EQ(0u, r.err.find("tess-cli: ")) << bad << ": " << r.err;
    }
    const CommandResult missing = RunCommand(Quote(cli) + " calibrate --input nowhere --seconds 1", scratch.Path());
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("nowhere")) << missing.err;
}

// Before anything is played: a folder that holds a measurement is not measured into again, and
// no result or picture may replace a recording or the results of the run, nor another output
// (compared by the file, however spelled). Nothing is written then.
TEST(RtMeasureCliTest, OutputsOverAMeasurementOrOverEachOtherAreRefused)
{
    TempFolder folder, scratch;
    const fs::path done = folder / "done", fresh = folder / "fresh";
    fs::create_directories(done);
    fs::create_directories(fresh / "sub");
    std::ofstream(done / "octave-1k.wav") << "first run";
    const std::string cli = std::string("TESSIVANDREL_LANG=ja ") + TESS_CLI_EXE + " rt measure --band 1k --out ";
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {Quote(done), "tess-cli: --out のフォルダ " + done.string() + " には測定がすでにあります"},
        {Quote(fresh) + " --json " + Quote(fresh / "sub" / ".." / "results.json"),
         "tess-cli: --json の出力先 " + (fresh / "sub" / ".." / "results.json").string() + " は録音または結果のファイル"},
        {Quote(fresh) + " --png " + Quote(fresh / "octave-1k.wav"), "tess-cli: --png の出力先"},
        {Quote(fresh) + " --csv " + Quote(fresh / "octave-1k.offs.txt"), "tess-cli: --csv の出力先"},
        {Quote(fresh) + " --json " + Quote(folder / "r.txt") + " --csv " + Quote(folder / "r.txt"),
         "tess-cli: --csv の出力先 " + (folder / "r.txt").string() + " は --json の出力先と同じファイルです"},
    };
    for (const auto& c : cases) {
        const CommandResult r = RunCommand(cli + c.arguments, scratch.Path());
        EXPECT_EQ(2, r.exitCode) << c.arguments << "\n" << r.err;
        EXPECT_EQ(c.message, r.err.substr(0, c.message.size())) << c.arguments << "\n" << r.err;
        EXPECT_EQ("first run", ReadFile(done / "octave-1k.wav"));
        EXPECT_FALSE(fs::exists(fresh / "results.json") || fs::exists(folder / "r.txt")) << c.arguments;
    }
}

} // namespace
