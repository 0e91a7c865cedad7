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
#include <memory>
#include <optional>
#include <thread>

using namespace tools;
using namespace tools::test;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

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
    // A calibrator: a 1 kHz sine of amplitude 0.1 whatever is played: -20 dBFS, a full-scale sine
    // being 0 dBFS.
    auto phase = std::make_shared<double>(0.0);
    ASSERT_TRUE(server.AddPipeSource("mic", [phase](const float*, std::size_t n, std::vector<float>& out) {
        for (std::size_t i = 0; i < n; ++i, *phase += 2.0 * M_PI * 1000.0 / kRate)
            out.push_back(static_cast<float>(0.1 * std::sin(*phase)));
    }));
    TempFolder folder, scratch;
    WriteSources(folder.Path());
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());

    const CommandResult c = RunCommand(Quote(cli) + " calibrate --input mic --reference 94 --seconds 2", scratch.Path());
    ASSERT_EQ(0, c.exitCode) << c.err;
    const std::string stored = ReadFile(folder / "InputCalibration.txt");
    ASSERT_EQ(0u, stored.find("-20.0")) << stored;
    EXPECT_NE(std::string::npos, stored.find("\t94.0\tmic\n")) << stored;

    for (const char* bad : {" rt measure --band 20", " rt measure --band 1k --third 1k", " rt measure --on 2",
                            " rt measure --decays 0", " rt measure --level -3", " rt measure --bogus 1",
                            " rt measure --output-channel up",
                            " calibrate --reference 200", " rt"}) {
        const CommandResult r = RunCommand(Quote(cli) + bad, scratch.Path());
        EXPECT_EQ(2, r.exitCode) << bad;
        EXPECT_EQ(0u, r.err.find("tess-cli: ")) << bad << ": " << r.err;
    }
    const CommandResult missing = RunCommand(Quote(cli) + " calibrate --input nowhere --seconds 1", scratch.Path());
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("nowhere")) << missing.err;
}

} // namespace
