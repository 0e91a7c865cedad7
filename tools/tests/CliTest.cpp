// tess-cli against the program's own road: the same cache names and bytes as the window's Play
// command run directly on the engine, the engine's texts for every failure, and the analysis of
// a band it made.
#include "tools/tests/ToolTestSupport.h"
#include "testsupport/WavBytes.h"

#include "tools/common/Analysis.h"
#include "tools/common/FilterMask.h"
#include "tools/common/Noise.h"
#include "tools/common/WaveFile.h"

#include "program/engine/Generation.h"
#include "program/engine/Main.h"
#include "cobrine/Cobrine.h"
#include "platform/sys/FileLock.h"
#include "platform/sys/Sys.h"

#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <tuple>

using namespace tools;
using namespace tools::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = 5 * kRate;

void WriteSources(const fs::path& folder, std::uint32_t otherRate = kRate, std::size_t frames = kFrames)
{
    const std::pair<const char*, NoiseKind> sources[] = {
        {"Pink.wav", NoiseKind::Pink}, {"White.wav", NoiseKind::White}, {"Other.wav", NoiseKind::Brown}};
    for (auto [name, kind] : sources) {
        const std::uint32_t rate = kind == NoiseKind::Brown ? otherRate : kRate;
        std::string error;
        ASSERT_TRUE(WriteMonoFloatWave(folder / name, rate, MakeNoise(kind, frames, rate, 21), error)) << error;
    }
}

fs::path InstallCli(const fs::path& folder)
{
    return InstallProgram(TESS_CLI_EXE, folder);
}

std::map<std::string, std::string> DataFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder / "Data")) files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

// The Play command's road up to the playback, written out on its own engine: the oracle. The
// band-filter job runs with cut-offs lowHz .. highHz and its output is normalised into baseName,
// then levelled into levelName. onDesigned sees the library's design before the job starts.
void PlayRoad(CMain& main, double low, double high, const CString& baseName, const CString& levelName,
              const std::function<void()>& onDesigned = {})
{
    CString levelPath, basePath, workPath;
    levelPath.Format(L"%s%s", main.m_strDataFolder, levelName);
    if (sys::IsExistingFile(levelPath.Str())) return;
    const int level = main.m_nLevelDb;
    basePath.Format(L"%s%s", main.m_strDataFolder, baseName);
    workPath.Format(L"%sTemp.wav", main.m_strTempFolder);
    if (!sys::IsExistingFile(basePath.Str())) {
        bool ended = false;
        LPARAM result = 0;
        const HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
            if (msg == WM_FILTER_END) {
                ended = true;
                result = lParam;
            }
            return 0;
        });
        ASSERT_NE(w, nullptr);
        Cobrine_DLL_SethWnd(w);
        ASSERT_TRUE(Cobrine_DLL_SetChNum(1, main.m_dSampleRate));
        ASSERT_TRUE(Cobrine_DLL_SetCondition(0, 3, low, high, 80.0, static_cast<int>(main.m_dSampleRate * 6.0)));
        if (onDesigned) onDesigned();
        CString source;
        source.Format(main.m_nSource == 0 ? L"%sPink.wav" : main.m_nSource == 1 ? L"%sWhite.wav" : L"%sOther.wav",
                      main.m_strAppFolder);
        char *src = nullptr, *dst = nullptr;
        ASSERT_TRUE(ToMultiByte(source, &src) && ToMultiByte(workPath, &dst));
        const int started = Cobrine_DLL_WavFileThreadFIRStart(src, dst);
        delete[] src;
        delete[] dst;
        ASSERT_TRUE(started);
        ASSERT_TRUE(PumpMessagesUntil([&] { return ended; }, 120000));
        DestroyWindow(w);
        ASSERT_EQ(result, 2);
        ASSERT_TRUE(main.LoadWave(workPath));
        ASSERT_TRUE(main.WriteLeveledWave(basePath, 0));
    }
    if (level != 0) {
        ASSERT_TRUE(main.LoadWave(basePath));
        ASSERT_TRUE(main.WriteLeveledWave(levelPath, level));
    }
}

// The window's Play command: its own cut-offs and names.
void WindowPlayRoad(CMain& main)
{
    double low = 0.0, high = 0.0;
    main.GetCutoffFrequencies(low, high);
    CString name, baseName;
    main.MakeFileName(name, main.m_nLevelDb);
    main.MakeFileName(baseName, 0);
    PlayRoad(main, low, high, baseName, name);
}

std::map<std::string, std::string> CompareData(const fs::path& cliFolder, const fs::path& oracleFolder)
{
    const auto fromCli = DataFiles(cliFolder);
    const auto fromOracle = DataFiles(oracleFolder);
    EXPECT_EQ(fromCli.size(), fromOracle.size());
    for (const auto& [name, bytes] : fromOracle) {
        const auto found = fromCli.find(name);
        EXPECT_TRUE(found != fromCli.end()) << name;
        EXPECT_TRUE(found == fromCli.end() || found->second == bytes) << name << " differs";
    }
    return fromCli;
}

struct SelectionCase {
    const char* args;
    int source;
    int first, last;   // -1: All Pass
    int level;
    const char* levelName;
};

} // namespace

class CliSameAsWindow : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(CliSameAsWindow, SameNamesAndBytes)
{
    const SelectionCase c = GetParam();
    TempFolder cliFolder, windowFolder, scratch;
    WriteSources(cliFolder.Path());
    WriteSources(windowFolder.Path());
    const fs::path cli = InstallCli(cliFolder.Path());

    const CommandResult r = RunCommand(Quote(cli) + " generate " + c.args, scratch.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, (cliFolder / "Data" / c.levelName).string() + "\n");

    CMain main;
    main.PrepareFoldersFor(sys::Utf8ToWide((windowFolder / "Tessivandrel").string()));
    ASSERT_TRUE(main.CheckSourceFiles());
    main.m_nSource = c.source;
    for (int& b : main.m_nBand) b = -1;   // what the window's buttons read back when off
    if (c.first < 0) main.m_nBand[9] = 0;
    else
        for (int i = c.first; i <= c.last; ++i) main.m_nBand[i] = 0;
    main.m_nLevelDb = c.level;
    WindowPlayRoad(main);

    EXPECT_TRUE(CompareData(cliFolder.Path(), windowFolder.Path()).count(c.levelName));

    // A second request is served from the cache without touching the file.
    const CommandResult again = RunCommand(Quote(cli) + " generate " + c.args, scratch.Path());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.err.find("from the cache"), std::string::npos) << again.err;
}

INSTANTIATE_TEST_SUITE_P(
    Selections, CliSameAsWindow,
    ::testing::Values(SelectionCase{"--source pink --band 1k --level -10", 0, 5, 5, -10, "Pink_Band5_-10dB.wav"},
                      SelectionCase{"--source white --range 1k-125 --level -2", 1, 2, 5, -2, "White_Band25_-2dB.wav"},
                      SelectionCase{"--source other --allpass", 2, -1, -1, 0, "Other_AP.wav"}));

struct ThirdCase {
    const char* args;
    int source;
    const char* run;   // as --third-range takes it
    int level;
    const char* baseName;
    const char* levelName;
};

class CliThirdOctave : public ::testing::TestWithParam<ThirdCase> {};

// Third-octave files are the band-filter job's output with the solved cut-offs, normalised and
// levelled as the window's files are, under names of their own; the library's design that made
// them is 3 dB down at the nominal edges by its own response query.
TEST_P(CliThirdOctave, SolvedFilterNamesAndBytes)
{
    const ThirdCase c = GetParam();
    TempFolder cliFolder, oracleFolder, scratch;
    WriteSources(cliFolder.Path());
    WriteSources(oracleFolder.Path());
    const fs::path cli = InstallCli(cliFolder.Path());

    const CommandResult r = RunCommand(Quote(cli) + " generate " + c.args, scratch.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, (cliFolder / "Data" / c.levelName).string() + "\n");

    CMain main;
    main.PrepareFoldersFor(sys::Utf8ToWide((oracleFolder / "Tessivandrel").string()));
    ASSERT_TRUE(main.CheckSourceFiles());
    main.m_nSource = c.source;
    main.m_nLevelDb = c.level;
    const auto run = engine::ParseThirdRange(c.run);
    ASSERT_TRUE(run);
    engine::BandDesign design;
    std::string error;
    const auto filter = engine::DesignBandFilter(*run, main.m_dSampleRate, design, error);
    ASSERT_TRUE(filter) << error;
    const double lowEdge = ThirdBand(run->first).lowHz, highEdge = ThirdBand(run->last).highHz;
    const double mid = std::sqrt(lowEdge * highEdge);
    PlayRoad(main, filter->lowCutHz, filter->highCutHz, CString(sys::Utf8ToWide(c.baseName)),
             CString(sys::Utf8ToWide(c.levelName)), [&] {
                 const double midDb = Cobrine_DLL_GetdBAmp(0, mid);
                 EXPECT_NEAR(Cobrine_DLL_GetdBAmp(0, lowEdge) - midDb, -3.0, 0.1);
                 EXPECT_NEAR(Cobrine_DLL_GetdBAmp(0, highEdge) - midDb, -3.0, 0.1);
             });

    const auto files = CompareData(cliFolder.Path(), oracleFolder.Path());
    EXPECT_TRUE(files.count(c.baseName));
    EXPECT_TRUE(files.count(c.levelName));
    // The window's names stay the window's: nothing else appeared.
    EXPECT_EQ(files.size(), c.level == 0 ? 1u : 2u);

    const CommandResult again = RunCommand(Quote(cli) + " generate " + c.args, scratch.Path());
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.err.find("from the cache"), std::string::npos) << again.err;

    // The analysis reads the selection from the name and measures it in third octaves.
    const CommandResult analysis = RunCommand(std::string(Quote(TESS_ANALYZE_EXE)) + " " +
                                                  Quote(cliFolder / "Data" / c.levelName), scratch.Path());
    ASSERT_EQ(analysis.exitCode, 0) << analysis.err;
    char selection[96];
    std::snprintf(selection, sizeof selection, "selection %s: %.1f Hz .. %.1f Hz", run->Describe().c_str(), lowEdge,
                  highEdge);
    EXPECT_NE(analysis.out.find(selection), std::string::npos) << analysis.out;
    EXPECT_NE(analysis.out.find("1/3 oct"), std::string::npos) << analysis.out;
    EXPECT_NE(analysis.out.find("third octave two above, re band"), std::string::npos) << analysis.out;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, CliThirdOctave,
    ::testing::Values(ThirdCase{"--third 1k --level -6", 0, "1k-1k", -6, "Pink_T1000.wav", "Pink_T1000_-6dB.wav"},
                      ThirdCase{"--source white --third-range 3.15k-100", 1, "100-3.15k", 0, "White_T100-3150.wav",
                                "White_T100-3150.wav"},
                      ThirdCase{"--source other --third 31.5 --level -60", 2, "31.5-31.5", -60, "Other_T31.5.wav",
                                "Other_T31.5_-60dB.wav"}));

// The response table: the third-octave bands pass; the window's octave bands are shown as they
// are, their cut-offs on the sqrt(2) edges, where the base-ten mask's edges lie just inside.
TEST(CliResponse, PrintsTheMaskWithVerdictsAndDrawsIt)
{
    TempFolder folder, scratch;
    const fs::path cli = InstallCli(folder.Path());
    const CommandResult third = RunCommand(Quote(cli) + " response --third 1k --rate 44100 --png " +
                                               Quote(scratch / "third.png"), scratch.Path());
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_NE(third.out.find("third-octave band 1k at 44100 Hz"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("order 264600"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("   1.12202    1122.02      -3.00   -5.0 .. -2.0     pass"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("   0.89125     891.25      -3.00   -5.0 .. -2.0     pass"), std::string::npos) << third.out;
    EXPECT_EQ(third.out.find("FAIL"), std::string::npos) << third.out;
    EXPECT_NE(third.out.find("class 1 mask at the breakpoints: pass"), std::string::npos) << third.out;
    EXPECT_EQ(ReadFile(scratch / "third.png").substr(0, 8), "\x89PNG\r\n\x1a\n");

    // The window's octave band fails the mask: the table says so, and so does the exit status.
    const CommandResult octave = RunCommand(Quote(cli) + " response --band 1k --rate 48000", scratch.Path());
    ASSERT_EQ(octave.exitCode, 1) << octave.err;
    EXPECT_NE(octave.out.find("gain there -6.02 and -6.02 dB"), std::string::npos) << octave.out;
    EXPECT_NE(octave.out.find("   1.41254    1412.54       0.00   -5.0 .. -2.0     FAIL"), std::string::npos) << octave.out;
    EXPECT_NE(octave.out.find("class 1 mask at the breakpoints: fail"), std::string::npos) << octave.out;

    // A rate that cannot carry the band is refused with the reason and what it can carry.
    const CommandResult refused = RunCommand(Quote(cli) + " response --third 10k --rate 22050", scratch.Path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("tess-cli: the third-octave band 10k reaches 11220 Hz"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("the highest band it carries is 8k"), std::string::npos) << refused.err;

    for (const char* bad : {"response", "response --third 12.5k", "response --third 1k --band 1k",
                            "response --band 1k --rate 100", "response --band 1k --png ''", "generate --third 20",
                            "generate --band 1k --third 1k", "generate --third-range 1k", "play --third-range 100-16k"}) {
        const CommandResult r = RunCommand(Quote(cli) + " " + bad, scratch.Path());
        EXPECT_EQ(r.exitCode, 2) << bad << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << bad;
        EXPECT_EQ(r.err.rfind("tess-cli: ", 0), 0u) << bad << "\n" << r.err;
    }
    // A band it does not know is answered with the bands it does (in English here, from the
    // build's catalogue).
    const std::string english =
        "TESSIVANDREL_LANG=en TESSIVANDREL_LOCALEDIR=" + Quote(fs::path(TESS_CLI_EXE).parent_path() / "locale/") + " ";
    const CommandResult unknown = RunCommand(english + Quote(cli) + " generate --third 20", scratch.Path());
    EXPECT_NE(unknown.err.find("--third takes 25 31.5 40 50 63 80 100 125 160 200 250 315 400 500 630 800 1k 1.25k "
                               "1.6k 2k 2.5k 3.15k 4k 5k 6.3k 8k 10k"),
              std::string::npos)
        << unknown.err;
}

// What an engineer checks in a band the program made: flat across the band, and the octaves two
// away far down.
TEST(CliBand, OneKilohertzBandIsFlatAndIsolated)
{
    TempFolder folder, scratch;
    WriteSources(folder.Path());
    const fs::path cli = InstallCli(folder.Path());
    const CommandResult r = RunCommand(Quote(cli) + " generate --source pink --band 1k --level -20", scratch.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    WaveData wave;
    std::string error;
    ASSERT_TRUE(ReadWave(folder / "Data" / "Pink_Band5_-20dB.wav", wave, error)) << error;
    const BandSelection oneK = BandSelection::Octaves(5, 5);
    const Analysis a = Analyze(wave.samples, wave.sampleRate, true, oneK);
    ASSERT_TRUE(a.report);
    EXPECT_NEAR(a.PeakDb(), -20.0, 1e-4);
    EXPECT_GE(a.report->lowestDb, a.report->centreDb - 1.0);
    EXPECT_LE(a.report->highestDb, a.report->centreDb + 1.0);
    ASSERT_TRUE(a.report->twoBelowDb && a.report->twoAboveDb);
    EXPECT_LE(*a.report->twoBelowDb, -60.0);
    EXPECT_LE(*a.report->twoAboveDb, -60.0);
}

namespace {

struct FailureCase {
    const char* name;
    std::function<void(const fs::path&)> setup;
    const char* args;
    std::vector<std::string> expected;   // in stderr; "@" stands for the program folder + "/"
};

void WriteSixteenBitPink(const fs::path& folder)
{
    // 16-bit PCM, mono, one second: readable, but not the float format the program needs.
    const auto b = testsupport::WavBytes().riff().fmt(1, 1, kRate, 16).dataChunk(testsupport::Bytes(kRate * 2, 0)).finish();
    testsupport::WriteBytes(folder / "Pink.wav", b);
}

// tess-cli play through a private sound server: the device list, the choice of a device (a
// silent second output, then an unplugged one that falls back to the default), and burst play
// as the server hears it: every ON phase the file from its first sample, OFF phases of their
// length in silence.
class CliPlay {
public:
    CliPlay(const fs::path& cli, const fs::path& errFile, std::vector<std::string> args)
    {
        args.insert(args.begin(), {cli.string(), "play"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CliPlay() { Stop(); }
    int Stop()
    {
        if (m_pid <= 0) return m_status;
        ::kill(m_pid, SIGINT);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }
    bool Running() const { return m_pid > 0; }
    void Signal(int signal) const { if (m_pid > 0) ::kill(m_pid, signal); }
    // The exit status once the process ends by itself within `limit`; -1 (and the process
    // killed) when it does not.
    int WaitForExit(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            if (std::chrono::steady_clock::now() > end) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

TEST(CliPlayThroughServer, DevicesDeviceChoiceAndBurstPhases)
{
    soundtest::PulseServer server(static_cast<int>(kRate), {"Second"});
    ASSERT_TRUE(server.Available()) << server.Error();
    TempFolder folder, scratch;
    WriteSources(folder.Path());
    const fs::path cli = InstallCli(folder.Path());

    const CommandResult devices = RunCommand(Quote(cli) + " devices", scratch.Path());
    EXPECT_EQ(devices.exitCode, 0) << devices.err;
    EXPECT_NE(devices.out.find("Second\n"), std::string::npos) << devices.out;
    ASSERT_EQ(RunCommand(Quote(cli) + " generate --band 1k", scratch.Path()).exitCode, 0);
    WaveData wave;
    std::string error;
    ASSERT_TRUE(ReadWave(folder / "Data" / "Pink_Band5.wav", wave, error)) << error;
    const std::vector<float> file(wave.samples.begin(), wave.samples.end());
    const fs::path errFile = scratch / "play.txt";

    // On the second output nothing reaches the recorded one, for a second after its stream
    // connected there.
    {
        CliPlay play(cli, errFile, {"--band", "1k", "--device", "Second"});
        ASSERT_TRUE(play.Running());
        ASSERT_TRUE(server.WaitForStreamOn("Second")) << ReadFile(errFile);
        EXPECT_TRUE(server.WaitForMore(kRate));
        const std::vector<float> heard = server.Capture();
        EXPECT_EQ(soundtest::FirstSound(heard, 0), heard.size());
        EXPECT_EQ(play.Stop(), 130) << ReadFile(errFile);
    }
    // An unplugged device: a message, then the default device.
    {
        const std::size_t before = server.Size();
        CliPlay play(cli, errFile, {"--band", "1k", "--device", "Unplugged"});
        EXPECT_TRUE(server.WaitForSound(before));
        EXPECT_EQ(play.Stop(), 130);
        EXPECT_NE(ReadFile(errFile).find("\"Unplugged\" is not available"), std::string::npos) << ReadFile(errFile);
    }
    // Burst 1 s / 1 s: silence, ON, OFF, ON as heard, then stopped. The tail begins in the
    // stop's silence, half a second of it, so that it opens with silence however soon the first
    // ON phase follows the start.
    const std::optional<std::size_t> quiet = server.WaitForSilence(kRate / 2);
    ASSERT_TRUE(quiet) << "sound after the stop";
    const std::size_t start = *quiet;
    {
        CliPlay play(cli, errFile, {"--band", "1k", "--mode", "burst", "--on", "1", "--off", "1"});
        const auto phases = [start](const std::vector<float>& c) {
            const std::vector<float> tail(c.begin() + static_cast<std::ptrdiff_t>(start), c.end());
            std::vector<soundtest::Stretch> runs =
                soundtest::MergeDropouts(soundtest::SplitStretches(tail), kRate / 5);
            return runs.size() >= 4 && runs[3].sound && runs[3].length > kRate / 4;
        };
        EXPECT_TRUE(server.WaitFor(phases)) << ReadFile(errFile);
        EXPECT_EQ(play.Stop(), 130);
    }
    const std::vector<float> all = server.Capture();
    const std::vector<float> tail(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
    const std::vector<soundtest::Stretch> runs = soundtest::MergeDropouts(soundtest::SplitStretches(tail), kRate / 5);
    ASSERT_GE(runs.size(), 4u);
    ASSERT_FALSE(runs[0].sound);
    for (std::size_t i : {1u, 3u}) {
        ASSERT_TRUE(runs[i].sound);
        // The second ON phase was cut by the stop; the first is whole.
        const std::vector<float> heard = soundtest::Heard(tail, runs[i]);
        EXPECT_EQ(heard.size(), soundtest::FirstMismatchAgainstLoop(heard, soundtest::Stretch{true, 0, heard.size()},
                                                                    file, static_cast<int>(kRate)))
            << "ON phase " << i / 2 << " is not the file from its first sample";
    }
    const double on = static_cast<double>(runs[1].length) / kRate, off = static_cast<double>(runs[2].length) / kRate;
    EXPECT_GT(on, 0.8);
    EXPECT_LT(on, 1.3);
    EXPECT_GT(off, 0.8);
    EXPECT_LT(off, 1.3);
}

// A play that cannot reach, or loses, its device fails and says which; one whose server hangs
// still ends on SIGTERM. One server per case: a killed or frozen server serves no other.
TEST(CliPlayThroughServer, NoDeviceALostDeviceAndAHungServerEndThePlay)
{
    TempFolder folder, scratch;
    WriteSources(folder.Path());
    const fs::path cli = InstallCli(folder.Path());
    ASSERT_EQ(RunCommand("SDL_AUDIODRIVER=dummy " + Quote(cli) + " generate --band 1k", scratch.Path()).exitCode, 0);
    const fs::path errFile = scratch / "play.txt";
    const auto limit = std::chrono::seconds(10);

    const CommandResult none = RunCommand("SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:/nonexistent/socket " +
                                          Quote(cli) + " play --band 1k", scratch.Path());
    EXPECT_EQ(none.exitCode, 1) << none.err;
    EXPECT_NE(none.err.find("tess-cli: the default output device cannot be reached"), std::string::npos) << none.err;
    EXPECT_EQ(none.err.find("playing"), std::string::npos) << none.err;
    EXPECT_EQ(RunCommand(Quote(cli) + " play --band 1k --channel up", scratch.Path()).exitCode, 2);

    {
        // The named device unplugged: the play ends, naming it.
        soundtest::PulseServer server(static_cast<int>(kRate));
        ASSERT_TRUE(server.Available()) << server.Error();
        const int module = server.LoadSink("Desk");
        ASSERT_GE(module, 0);
        CliPlay play(cli, errFile, {"--band", "1k", "--device", "Desk"});
        ASSERT_TRUE(play.Running());
        ASSERT_TRUE(server.WaitForStreamOn("Desk")) << ReadFile(errFile);
        ASSERT_TRUE(server.UnloadModule(module));
        EXPECT_EQ(play.WaitForExit(limit), 1) << ReadFile(errFile);
        EXPECT_NE(ReadFile(errFile).find("tess-cli: the output device \"Desk\" was lost"), std::string::npos)
            << ReadFile(errFile);
    }
    {
        // The server gone: the default is lost, cannot be opened again, and the play ends.
        soundtest::PulseServer server(static_cast<int>(kRate));
        ASSERT_TRUE(server.Available()) << server.Error();
        CliPlay play(cli, errFile, {"--band", "1k", "--mode", "burst", "--on", "1", "--off", "1"});
        ASSERT_TRUE(server.WaitForSound(0));
        server.Kill();
        EXPECT_EQ(play.WaitForExit(limit), 1) << ReadFile(errFile);
        EXPECT_NE(ReadFile(errFile).find("tess-cli: the default output device was lost"), std::string::npos)
            << ReadFile(errFile);
    }
    {
        // The server hung: SIGTERM still ends the play, within the player's close deadline.
        soundtest::PulseServer server(static_cast<int>(kRate));
        ASSERT_TRUE(server.Available()) << server.Error();
        CliPlay play(cli, errFile, {"--band", "1k"});
        ASSERT_TRUE(server.WaitForSound(0));
        server.Freeze();
        play.Signal(SIGTERM);
        EXPECT_GE(play.WaitForExit(limit), 0) << "still running 10 s after SIGTERM: " << ReadFile(errFile);
        server.Thaw();
    }
}

} // namespace

class CliFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(CliFailure, ReportsTheProgramsText)
{
    const FailureCase& c = GetParam();
    TempFolder folder, scratch;
    const fs::path cli = InstallCli(folder.Path());
    c.setup(folder.Path());
    const CommandResult r = RunCommand(Quote(cli) + " generate " + c.args, scratch.Path());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.out.empty()) << r.out;
    for (std::string text : c.expected) {
        if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder.Path().string() + "/");
        EXPECT_NE(r.err.find(text), std::string::npos) << "missing: " << text << "\nstderr:\n" << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CliFailure,
    ::testing::Values(
        FailureCase{"NoSources", [](const fs::path&) {}, "",
                    {"tess-cli: Waveファイル読み込みエラー発生\n@Pink.wav",
                     "tess-cli: Waveファイル読み込みエラー発生\n@White.wav",
                     "tess-cli: Waveファイル読み込みエラー発生\n@Other.wav"}},
        FailureCase{"SixteenBitSource",
                    [](const fs::path& f) { WriteSources(f); WriteSixteenBitPink(f); }, "",
                    {"tess-cli: WaveファイルはIEEE float形式モノラルでなければなりません.\n@Pink.wav"}},
        FailureCase{"RatesDiffer", [](const fs::path& f) { WriteSources(f, 48000); }, "",
                    {"tess-cli: Pink.wav, White.wav, Other.wavのサンプリング周波数が異なります"}},
        FailureCase{"ZeroDbNameIsAFolder",
                    [](const fs::path& f) { WriteSources(f); fs::create_directories(f / "Data" / "Pink_Band5.wav"); },
                    "--band 1k --level -6", {"正規化処理: Waveファイル作成失敗(A)."}},
        FailureCase{"TempIsAFile",
                    [](const fs::path& f) { WriteSources(f); std::ofstream(f / "Temp") << "x"; },
                    "--band 1k", {"tess-cli: 作業フォルダが作成できませんでした.", "フィルタ処理: エラー発生."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C: during the band filter it stops the job the way the window's Cancel does (the program's
// cancel notice, no work file, nothing cached); during playback it is the normal way to stop.
TEST(CliInterrupt, StopsTheFilterJobAndThePlayback)
{
    TempFolder folder, scratch;
    {
        // White long enough for about 75 segments of the filter (a second or more of filtering
        // on a quick machine), so the stop, sent within a few milliseconds of the second
        // segment's notice, arrives while it runs (white is the cheap one to make); the others
        // as short as the program allows.
        std::string error;
        for (auto [name, kind, seconds] : {std::tuple{"Pink.wav", NoiseKind::Pink, 1}, std::tuple{"White.wav", NoiseKind::White, 900},
                                           std::tuple{"Other.wav", NoiseKind::Brown, 1}})
            ASSERT_TRUE(WriteMonoFloatWave(folder / name, kRate, MakeNoise(kind, seconds * kRate, kRate, 1), error)) << error;
    }
    const fs::path cli = InstallCli(folder.Path());
    const fs::path log = scratch / "progress.txt";
    const std::string interrupted =
        "(" + Quote(cli) + " generate --source white --band 2k 2>" + Quote(log) + " & pid=$!; " +
        "until grep -q 'segment 2/' " + Quote(log) + " 2>/dev/null; do sleep 0.01; done; " +
        "kill -INT $pid; wait $pid; code=$?; cat " + Quote(log) + " >&2; exit $code)";
    const CommandResult r = RunCommand(interrupted, scratch.Path());
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("フィルタ処理: キャンセルしました."), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder / "Temp" / "Temp.wav"));
    EXPECT_TRUE(fs::is_empty(folder / "Data"));

    // Playback needs a file: the 5-second-source band is quick to make.
    WriteSources(folder.Path());
    const std::string playing = "(SDL_AUDIODRIVER=dummy " + Quote(cli) + " play --band 1k & pid=$!; " +
                                "until [ -f " + Quote(folder / "Data" / "Pink_Band5.wav") + " ]; do sleep 0.05; done; " +
                                "sleep 0.5; kill -INT $pid; wait $pid)";
    const CommandResult p = RunCommand(playing, scratch.Path());
    EXPECT_EQ(p.exitCode, 130) << p.err;
    EXPECT_NE(p.err.find("tess-cli: stopped"), std::string::npos) << p.err;
    // SIGTERM, and SIGHUP (the terminal went away) as SIGTERM: the play stops the same way.
    for (const char* signal : {"TERM", "HUP"}) {
        const std::string stopped = "(SDL_AUDIODRIVER=dummy " + Quote(cli) + " play --band 1k & pid=$!; sleep 1; kill -" +
                                    signal + " $pid; wait $pid)";
        const CommandResult t = RunCommand(stopped, scratch.Path());
        EXPECT_EQ(t.exitCode, 143) << signal << "\n" << t.err;
        EXPECT_NE(t.err.find("tess-cli: stopped"), std::string::npos) << t.err;
    }
}

// ---- Processes sharing one program folder --------------------------------------------------

namespace {

// One-second sources: the shortest the program takes, so that many rounds of real jobs stay fast.
void WriteShortSources(const fs::path& folder) { WriteSources(folder, kRate, kRate); }

// The program folder's generation lock, as the engine names it.
std::wstring LockPath(const fs::path& folder)
{
    CMain main;
    main.m_strAppFolder = CString(sys::Utf8ToWide(folder.string() + "/").c_str());
    return generation::OctaveRequest(main).lockPath.Str();
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A command whose output is read line by line while it runs; its first line is its shell's pid.
class Running {
public:
    explicit Running(const std::string& command)
        : m_pipe(::popen(("echo $$; exec " + command + " 2>&1 </dev/null").c_str(), "r"))
    {
        m_pid = std::stol(Line());
    }
    ~Running() { if (m_pipe) Wait(); }
    // The next line, or "" at the end of the output (blocks until either comes).
    std::string Line()
    {
        char buf[4096];
        if (!m_pipe || !std::fgets(buf, sizeof buf, m_pipe)) return {};
        m_all += buf;
        return buf;
    }
    bool WaitForLine(const std::string& part)
    {
        for (std::string l = Line(); !l.empty(); l = Line())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    int Wait()
    {
        while (!Line().empty()) {}
        const int status = ::pclose(m_pipe);
        m_pipe = nullptr;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    long Pid() const { return m_pid; }
    const std::string& Output() const { return m_all; }

private:
    std::FILE* m_pipe;
    long m_pid = 0;
    std::string m_all;
};

// The Japanese original: the installed test program has no catalogue beside it.
const std::string kWaiting = "tess-cli: このフォルダーで別の生成が終わるのを待っています…";

} // namespace

// Two runs started together on one folder, of different selections and of the same one, many
// times: both succeed and every cached file is the one a run alone makes.
TEST(CliSharedFolder, RunsStartedTogetherBothSucceedWithTheSeriallyMadeFiles)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"--source pink --band 1k", "--source white --band 125"},
        {"--source pink --band 2k --level -6", "--source pink --band 2k --level -6"},
        {"--source white --range 250-500 --level -4", "--source white --range 250-500"},
    };
    TempFolder serial, shared, scratch;
    WriteShortSources(serial.Path());
    WriteShortSources(shared.Path());
    const fs::path serialCli = InstallCli(serial.Path());
    const fs::path cli = InstallCli(shared.Path());
    for (const auto& [a, b] : pairs)
        for (const char* args : {a, b})
            ASSERT_EQ(RunCommand(Quote(serialCli) + " generate " + args, scratch.Path()).exitCode, 0) << args;
    const auto expected = DataFiles(serial.Path());

    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& [a, b] : pairs) {
            SCOPED_TRACE(std::string(a) + " | " + b + ", round " + std::to_string(round));
            fs::remove_all(shared / "Data");
            fs::create_directory(shared / "Data");
            const std::string both = Quote(cli) + " generate " + a + " >/dev/null 2>" + Quote(scratch / "a.txt") + " & pa=$!; " +
                                     Quote(cli) + " generate " + b + " >/dev/null 2>" + Quote(scratch / "b.txt") + " & pb=$!; " +
                                     "wait $pa; ca=$?; wait $pb; cb=$?; echo $ca $cb";
            const CommandResult r = RunCommand("(" + both + ")", scratch.Path());
            EXPECT_EQ(r.out, "0 0\n") << ReadFile(scratch / "a.txt") << ReadFile(scratch / "b.txt");
            for (const auto& [name, bytes] : DataFiles(shared.Path())) {
                ASSERT_TRUE(expected.count(name)) << name;
                EXPECT_TRUE(expected.at(name) == bytes) << name << " differs from the serially made file";
            }
            EXPECT_EQ(Names(shared / "Temp"), std::vector<std::string>{});
        }
}

// While another process holds the folder's turn, a run says that it waits, touches no work file,
// and goes on once the turn is free; the work files of processes that died are removed then.
// Ctrl+C ends a wait like a job.
TEST(CliSharedFolder, WaitsVisiblyForTheTurnThenFiltersAndRemovesStaleWorkFiles)
{
    TempFolder folder;
    WriteShortSources(folder.Path());
    const fs::path cli = InstallCli(folder.Path());
    fs::create_directories(folder / "Temp");
    const std::vector<std::string> stale = {"Temp.wav", "Temp.4194999.Pink_Band5.wav", "Temp.4194999.White_AP.wav.part"};
    for (const std::string& name : stale) std::ofstream(folder / "Temp" / name) << "left by a killed process";

    sys::FileLock other;
    ASSERT_TRUE(other.Lock(LockPath(folder.Path())));
    {
        Running run(Quote(cli) + " generate --band 1k");
        ASSERT_TRUE(run.WaitForLine(kWaiting)) << run.Output();
        EXPECT_EQ(Names(folder / "Temp"), (std::vector<std::string>{stale[1], stale[2], stale[0]}));
        ::kill(static_cast<pid_t>(run.Pid()), SIGINT);
        EXPECT_EQ(run.Wait(), 130) << run.Output();
        EXPECT_NE(run.Output().find("フィルタ処理: キャンセルしました."), std::string::npos) << run.Output();
    }
    {
        Running run(Quote(cli) + " generate --band 1k");
        ASSERT_TRUE(run.WaitForLine(kWaiting)) << run.Output();
        other.Unlock();
        EXPECT_EQ(run.Wait(), 0) << run.Output();
        EXPECT_NE(run.Output().find("filtered from the source noise"), std::string::npos) << run.Output();
    }
    EXPECT_EQ(Names(folder / "Data"), std::vector<std::string>{"Pink_Band5.wav"});
    // Only the work names of gone processes go: a Temp.wav the user put there is not ours.
    EXPECT_EQ(Names(folder / "Temp"), std::vector<std::string>{"Temp.wav"});

    // The turn comes to a run whose file the holder made meanwhile: served, not made again.
    ASSERT_TRUE(other.Lock(LockPath(folder.Path())));
    const std::string made = ReadFile(folder / "Data" / "Pink_Band5.wav");
    fs::remove(folder / "Data" / "Pink_Band5.wav");
    Running run(Quote(cli) + " generate --band 1k --level -8");
    ASSERT_TRUE(run.WaitForLine(kWaiting)) << run.Output();
    std::ofstream(folder / "Data" / "Pink_Band5.wav", std::ios::binary) << made;
    other.Unlock();
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_NE(run.Output().find("level made from the cached 0 dB file"), std::string::npos) << run.Output();
}

// A file under a cache name is served only when it is a regular file holding a mono float wave at
// the sources' rate; anything else is made anew, and a FIFO is never opened.
TEST(CliCache, AFileThatCannotBeServedIsMadeAnew)
{
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
    };
    const auto wave = [](std::uint32_t rate, std::size_t frames) {
        return [rate, frames](const fs::path& p) {
            std::string error;
            ASSERT_TRUE(WriteMonoFloatWave(p, rate, std::vector<float>(frames, 0.25f), error)) << error;
        };
    };
    const Case cases[] = {
        {"empty", [](const fs::path& p) { std::ofstream{p}; }},
        {"garbage", [](const fs::path& p) { std::ofstream(p) << "RIFF....WAVEgarbage"; }},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"another rate", wave(48000, 48000)},
    };
    TempFolder serial, folder, scratch;
    WriteShortSources(serial.Path());
    WriteShortSources(folder.Path());
    ASSERT_EQ(RunCommand(Quote(InstallCli(serial.Path())) + " generate --band 1k --level -6", scratch.Path()).exitCode, 0);
    const auto expected = DataFiles(serial.Path());
    const fs::path cli = InstallCli(folder.Path());
    for (const Case& c : cases)
        for (const char* name : {"Pink_Band5.wav", "Pink_Band5_-6dB.wav"}) {
            SCOPED_TRACE(std::string(c.what) + " as " + name);
            fs::remove_all(folder / "Data");
            fs::create_directory(folder / "Data");
            c.plant(folder / "Data" / name);
            // A hang would be the fault itself: the timeout turns it into a failure.
            const CommandResult r = RunCommand("timeout 60 " + Quote(cli) + " generate --band 1k --level -6", scratch.Path());
            EXPECT_EQ(r.err.find("from the cache"), std::string::npos) << r.err;
            if (std::string(c.what) == "FIFO") {
                // Never replaced by a file (a FIFO or device is not ours to turn into one): the
                // run fails with the writer's error, at once, and the FIFO stays.
                EXPECT_NE(r.exitCode, 0) << r.err;
                EXPECT_NE(r.exitCode, 124) << "timed out: " << r.err;
                EXPECT_TRUE(fs::is_fifo(folder / "Data" / name));
                continue;
            }
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(DataFiles(folder.Path()) == expected);
        }
}

// The engine's texts reach the terminal in the user's language, from the catalogue installed
// beside the program (locale/ in its folder, as the build and the package lay it out); the
// program's own switch gives the Japanese texts back.
TEST(CliLanguage, EnglishDesktopGetsTheCataloguesTexts)
{
    TempFolder folder, scratch;
    const fs::path cli = InstallCli(folder.Path());
    fs::copy(fs::path(TESS_CLI_EXE).parent_path() / "locale", folder / "locale", fs::copy_options::recursive);
    const std::string english = "env -u TESSIVANDREL_LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 ";

    CommandResult r = RunCommand(english + Quote(cli) + " generate", scratch.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("tess-cli: Could not read the WAV file\n" + (folder / "Pink.wav").string() + "\n"),
              std::string::npos) << r.err;
    EXPECT_TRUE(std::all_of(r.err.begin(), r.err.end(), [](char c) { return (c & 0x80) == 0; })) << r.err;

    WriteSources(folder.Path());
    fs::remove_all(folder / "Temp"); // made by the first run
    std::ofstream(folder / "Temp") << "x";
    r = RunCommand(english + Quote(cli) + " generate --band 1k", scratch.Path());
    EXPECT_NE(r.err.find("tess-cli: Could not create the Temp folder."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Band filter: An error occurred."), std::string::npos) << r.err;

    r = RunCommand("env TESSIVANDREL_LANG=ja LANG=en_US.UTF-8 " + Quote(cli) + " generate --band 1k", scratch.Path());
    EXPECT_NE(r.err.find("フィルタ処理: エラー発生."), std::string::npos) << r.err;
}
