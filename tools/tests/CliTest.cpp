// tess-cli against the program's own road: the same cache names and bytes as the window's Play
// command run directly on the engine, the engine's texts for every failure, and the analysis of
// a band it made.
#include "ToolTestSupport.h"

#include "common/Analysis.h"
#include "common/Noise.h"
#include "common/WaveFile.h"

#include "Main.h"
#include "cobrine/Cobrine.h"
#include "jobs/WorkerJob.h"
#include "sys/Sys.h"

#include "PulseServer.h"
#include "SoundCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <tuple>

using namespace tools;
using namespace tools::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrames = 5 * kRate;

void WriteSources(const fs::path& folder, std::uint32_t otherRate = kRate)
{
    const std::pair<const char*, NoiseKind> sources[] = {
        {"Pink.wav", NoiseKind::Pink}, {"White.wav", NoiseKind::White}, {"Other.wav", NoiseKind::Brown}};
    for (auto [name, kind] : sources) {
        const std::uint32_t rate = kind == NoiseKind::Brown ? otherRate : kRate;
        std::string error;
        ASSERT_TRUE(WriteMonoFloatWave(folder / name, rate, MakeNoise(kind, kFrames, rate, 21), error)) << error;
    }
}

// A copy of the command line with its libraries in a folder of its own: the program folder, with
// its sources and Data/, is the executable's folder.
fs::path InstallCli(const fs::path& folder)
{
    const fs::path bin = fs::path(TESS_CLI_EXE).parent_path();
    for (const char* f : {"tess-cli", "libCobrine.so", "libSiltharrow.so", "libplatform.so"})
        fs::copy_file(bin / f, folder / f, fs::copy_options::overwrite_existing);
    return folder / "tess-cli";
}

std::map<std::string, std::string> DataFiles(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder / "Data")) files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

// The window's Play command up to the playback, written out on its own engine: the oracle.
void WindowPlayRoad(CMain& main)
{
    CString name, levelPath, basePath, workPath;
    main.MakeFileName(name);
    levelPath.Format(L"%s%s", main.m_strDataFolder, name);
    if (sys::IsExistingFile(levelPath.Str())) return;
    const int level = main.m_nLevelDb;
    main.m_nLevelDb = 0;
    main.MakeFileName(name);
    main.m_nLevelDb = level;
    basePath.Format(L"%s%s", main.m_strDataFolder, name);
    workPath.Format(L"%sTemp.wav", main.m_strTempFolder);
    if (!sys::IsExistingFile(basePath.Str())) {
        bool ended = false;
        LPARAM result = 0;
        const HWND w = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
            if (msg == jobs::WM_FILTER_END) {
                ended = true;
                result = lParam;
            }
            return 0;
        });
        ASSERT_NE(w, nullptr);
        double low = 0.0, high = 0.0;
        main.GetCutoffFrequencies(low, high);
        Cobrine_DLL_SethWnd(w);
        ASSERT_TRUE(Cobrine_DLL_SetChNum(1, main.m_dSampleRate));
        ASSERT_TRUE(Cobrine_DLL_SetCondition(0, 3, low, high, 80.0, static_cast<int>(main.m_dSampleRate * 6.0)));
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

    const auto fromCli = DataFiles(cliFolder.Path());
    const auto fromWindow = DataFiles(windowFolder.Path());
    ASSERT_EQ(fromCli.size(), fromWindow.size());
    for (const auto& [name, bytes] : fromWindow) {
        ASSERT_TRUE(fromCli.count(name)) << name;
        EXPECT_TRUE(fromCli.at(name) == bytes) << name << " differs";
    }
    EXPECT_TRUE(fromCli.count(c.levelName));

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
    const Selection oneK{false, 5, 5};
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
    std::string b = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](std::uint16_t v) { b += static_cast<char>(v & 0xFF); b += static_cast<char>(v >> 8); };
    u32(36 + kRate * 2);
    b += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(kRate); u32(kRate * 2); u16(2); u16(16);
    b += "data";
    u32(kRate * 2);
    b += std::string(kRate * 2, '\0');
    std::ofstream(folder / "Pink.wav", std::ios::binary) << b;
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

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

bool HasSoundAfter(const std::vector<float>& c, std::size_t from)
{
    return std::any_of(c.begin() + static_cast<std::ptrdiff_t>(std::min(from, c.size())), c.end(),
                       [](float v) { return v != 0.0f; });
}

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

    // On the second output nothing reaches the recorded one.
    {
        CliPlay play(cli, errFile, {"--band", "1k", "--device", "Second"});
        ASSERT_TRUE(play.Running());
        EXPECT_TRUE(server.WaitForMore(kRate));
        EXPECT_FALSE(HasSoundAfter(server.Capture(), 0));
        EXPECT_EQ(play.Stop(), 0) << ReadFile(errFile);
    }
    // An unplugged device: a message, then the default device.
    {
        const std::size_t before = server.Size();
        CliPlay play(cli, errFile, {"--band", "1k", "--device", "Unplugged"});
        EXPECT_TRUE(server.WaitFor([&](const std::vector<float>& c) { return HasSoundAfter(c, before); }));
        EXPECT_EQ(play.Stop(), 0);
        EXPECT_NE(ReadFile(errFile).find("\"Unplugged\" is not available"), std::string::npos) << ReadFile(errFile);
    }
    ASSERT_TRUE(server.WaitForMore(kRate / 2)); // the stop's silence
    // Burst 1 s / 1 s: ON, OFF, ON as heard, then stopped.
    const std::size_t start = server.Size();
    {
        CliPlay play(cli, errFile, {"--band", "1k", "--mode", "burst", "--on", "1", "--off", "1"});
        const auto phases = [start](const std::vector<float>& c) {
            const std::vector<float> tail(c.begin() + static_cast<std::ptrdiff_t>(start), c.end());
            std::vector<soundtest::Stretch> runs =
                soundtest::MergeDropouts(soundtest::SplitStretches(tail), kRate / 5);
            return runs.size() >= 4 && runs[3].sound && runs[3].length > kRate / 4;
        };
        EXPECT_TRUE(server.WaitFor(phases)) << ReadFile(errFile);
        EXPECT_EQ(play.Stop(), 0);
    }
    const std::vector<float> all = server.Capture();
    const std::vector<float> tail(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
    const std::vector<soundtest::Stretch> runs = soundtest::MergeDropouts(soundtest::SplitStretches(tail), kRate / 5);
    ASSERT_GE(runs.size(), 4u);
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
        // White long enough for ten segments of the filter, so the stop arrives while it runs
        // (white is the cheap one to make); the others as short as the program allows.
        std::string error;
        for (auto [name, kind, seconds] : {std::tuple{"Pink.wav", NoiseKind::Pink, 1}, std::tuple{"White.wav", NoiseKind::White, 120},
                                           std::tuple{"Other.wav", NoiseKind::Brown, 1}})
            ASSERT_TRUE(WriteMonoFloatWave(folder / name, kRate, MakeNoise(kind, seconds * kRate, kRate, 1), error)) << error;
    }
    const fs::path cli = InstallCli(folder.Path());
    const fs::path log = scratch / "progress.txt";
    const std::string interrupted =
        "(" + Quote(cli) + " generate --source white --band 2k 2>" + Quote(log) + " & pid=$!; " +
        "until grep -q 'segment 2/' " + Quote(log) + " 2>/dev/null; do sleep 0.05; done; " +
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
    EXPECT_EQ(p.exitCode, 0) << p.err;
    EXPECT_NE(p.err.find("stopped"), std::string::npos) << p.err;
}
