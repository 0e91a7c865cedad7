// tess-cli level, the live meter, through a private sound server whose input plays tones the test
// makes: a sine of amplitude a reads 20 lg a dBFS (a full-scale sine is 0 dBFS), a calibration of
// C dBFS at R dB SPL adds R - C, and the A weighting at 250 Hz is IEC 61672-1:2013 Table 3's.
#include "tools/tests/ToolTestSupport.h"

#include "testsupport/PulseServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

using namespace tools::test;
namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;

// The number after "key": in a JSON text, NaN when it is missing or null.
double JsonNumber(const std::string& json, const std::string& key)
{
    const auto at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return std::nan("");
    return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// The first number of the array "key": [...].
double JsonFirst(const std::string& json, const std::string& key)
{
    const auto at = json.find("\"" + key + "\": [");
    return at == std::string::npos ? std::nan("") : std::strtod(json.c_str() + at + key.size() + 5, nullptr);
}

// The leq_db of the band labelled label.
double BandLeq(const std::string& json, const std::string& label)
{
    const auto at = json.find("\"label\": \"" + label + "\"");
    return at == std::string::npos ? std::nan("") : JsonNumber(json.substr(at), "leq_db");
}

TEST(CliLevelLive, ReadsTonesOfKnownLevelCalibratedAndInDbfs)
{
    soundtest::PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    // 1 kHz at amplitude 0.1 (-20 dBFS) and 251.19 Hz (the third-octave's exact centre) at 0.05
    // (-26.02 dBFS), whatever the server plays.
    auto n = std::make_shared<double>(0.0);
    ASSERT_TRUE(server.AddPipeSource("mic", [n](const float*, std::size_t count, std::vector<float>& out) {
        for (std::size_t i = 0; i < count; ++i, *n += 1.0)
            out.push_back(static_cast<float>(0.1 * std::sin(2.0 * M_PI * 1000.0 * *n / kRate) +
                                             0.05 * std::sin(2.0 * M_PI * 251.189 * *n / kRate)));
    }));
    TempFolder folder, scratch;
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());
    const std::string run = Quote(cli) + " level --input mic --thirds 200-2k";

    // The input's stored calibration: -20 dBFS was 94 dB SPL, so the 1 kHz tone reads 94.
    {
        std::ofstream(folder.Path() / "InputCalibration.txt") << "-20.000\t94.000\tmic\n";
    }
    const CommandResult spl = RunCommand(run + " --seconds 2 --json -", scratch.Path());
    ASSERT_EQ(0, spl.exitCode) << spl.err;
    EXPECT_NE(std::string::npos, spl.out.find("\"level_unit\": \"dB SPL\"")) << spl.out;
    EXPECT_NEAR(94.0, BandLeq(spl.out, "1k"), 0.2) << spl.out;
    EXPECT_NEAR(94.0 - 6.02, BandLeq(spl.out, "250"), 0.2) << spl.out;
    // Two thirds off both tones (500 Hz), a fourth-order band filter leaves them some 40 dB down.
    EXPECT_LT(BandLeq(spl.out, "500"), 94.0 - 6.02 - 35.0) << spl.out;
    // LAeq: the 1 kHz tone as it is, the 250 Hz one 8.6 dB down (Table 3).
    const double laeq = 10.0 * std::log10(std::pow(10.0, 9.4) + std::pow(10.0, (94.0 - 6.02 - 8.6) / 10.0));
    EXPECT_NEAR(laeq, JsonNumber(spl.out, "laeq_db"), 0.2) << spl.out;
    EXPECT_NEAR(2.0, JsonFirst(spl.out, "seconds"), 1e-3) << spl.out;

    // No calibration, run until Ctrl+C: dBFS, the table printed, exit 130.
    fs::remove(folder.Path() / "InputCalibration.txt");
    // RunCommand's own capture of stderr, read while the command runs.
    const fs::path pidFile = scratch.Path() / "pid.txt", errFile = scratch.Path() / "stderr.txt";
    std::atomic<bool> ended{false};
    std::thread interrupter([&] {
        // The meter says it has started (in the catalogue's language) once its input is open.
        for (int i = 0; i < 1500 && ReadFile(errFile).find("tess-cli: ") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A second and a half of the tones to measure.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
        if (pid > 0) ::kill(pid, SIGINT);
        for (int i = 0; i < 1000 && !ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ended.load() && pid > 0) ::kill(pid, SIGKILL);
    });
    const CommandResult live = RunCommand("echo $$ >" + Quote(pidFile) + "; exec " + run + " --json " +
                                              Quote(scratch.Path() / "live.json"),
                                          scratch.Path());
    ended = true;
    interrupter.join();
    EXPECT_EQ(130, live.exitCode) << live.err;
    EXPECT_NE(std::string::npos, live.out.find("Leq dBFS")) << live.out;
    const std::string json = ReadFile(scratch.Path() / "live.json");
    EXPECT_NE(std::string::npos, json.find("\"level_unit\": \"dBFS\"")) << json;
    EXPECT_NEAR(-20.0, BandLeq(json, "1k"), 0.3) << json;
    EXPECT_GT(JsonFirst(json, "seconds"), 1.0) << json;

    // On a terminal, the status line: LAF and LAeq so far (with the time left).
    const CommandResult tty = RunCommand("script -qec \"" + run + " --seconds 1.5\" /dev/null", scratch.Path());
    EXPECT_EQ(0, tty.exitCode) << tty.out;
    // The last line drawn: both tones, A-weighted, in dBFS.
    const auto last = [&](const std::string& key) {
        const auto at = tty.out.rfind(key);
        return at == std::string::npos ? std::nan("") : std::strtod(tty.out.c_str() + at + key.size(), nullptr);
    };
    const double laeqDbfs = laeq - 114.0;
    EXPECT_NEAR(laeqDbfs, last("LAF "), 0.2) << tty.out;
    EXPECT_NEAR(laeqDbfs, last("LAeq "), 0.2) << tty.out;

    // An input that is not there: said, exit 1.
    const CommandResult missing = RunCommand(run + " --seconds 1 --input nowhere", scratch.Path());
    EXPECT_EQ(1, missing.exitCode);
    EXPECT_NE(std::string::npos, missing.err.find("nowhere")) << missing.err;
}

} // namespace
