// The real program under a real window manager: openbox on a private Xvfb display, driven with
// xdotool as a user would. Every dialog of ours takes the window manager's close, by its close
// box and by Alt+F4, as its Cancel: the about box, the band filter's progress dialog (waiting for
// the folder's turn; nothing cached) and the playback dialog.
#include "program/tests/ProgramFolder.h"
#include "program/engine/Generation.h"
#include "program/engine/Main.h"
#include "platform/sys/FileLock.h"
#include "platform/sys/Sys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A command's standard output, its last line end removed.
std::string Output(const std::string& command)
{
    std::string out;
    if (std::FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

pid_t Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void End(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Xvfb and openbox on a display of their own, DISPLAY pointed at it for this process.
class Desktop {
public:
    Desktop()
    {
        // A display number another server took between the look at its lock file and our start
        // ends our Xvfb at once ("already active"): then the next number is tried, so the test
        // never drives someone else's display.
        for (int n = 40; n < 100 && m_xvfb < 0; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            m_display = ":" + std::to_string(n);
            m_xvfb = Spawn({"Xvfb", m_display, "-screen", "0", "800x500x24", "-nolisten", "tcp"});
            ::setenv("DISPLAY", m_display.c_str(), 1);
            bool ended = false;
            const bool up = WaitUntil([&] {
                int status = 0;
                ended = ::waitpid(m_xvfb, &status, WNOHANG) == m_xvfb;
                return ended || !Output("xdotool getdisplaygeometry").empty();
            });
            if (ended || !up) {
                if (!ended) End(m_xvfb);
                m_xvfb = -1;
            }
        }
        // A window mapped before openbox manages the screen stays unframed (or, seen on a busy
        // machine, never shows): the programs start only once openbox has announced itself on
        // the root window.
        if (m_xvfb > 0) {
            m_openbox = Spawn({"openbox"});
            if (!WaitUntil([] { return Output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 30s))
                End(m_openbox);
        }
    }
    ~Desktop()
    {
        End(m_openbox);
        End(m_xvfb);
    }
    bool Up() const { return m_openbox > 0; }

private:
    std::string m_display;
    pid_t m_xvfb = -1, m_openbox = -1;
};

// The newest visible window of exactly this title, or "".
std::string WindowOf(const std::string& title)
{
    const std::string ids = Output("xdotool search --onlyvisible --name '^" + title + "$'");
    const auto last = ids.rfind('\n');
    return last == std::string::npos ? ids : ids.substr(last + 1);
}

struct Geometry {
    int x = 0, y = 0, width = 0;
};
Geometry GeometryOf(const std::string& window)
{
    Geometry g;
    const std::string shell = Output("xdotool getwindowgeometry --shell " + window);
    std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d", &g.x, &g.y, &g.width);
    return g;
}

// The program copied into a folder of its own with its source noises, run on the display.
class Program {
public:
    explicit Program(const fs::path& folder) : m_folder(folder)
    {
        const fs::path bin = fs::path(TESS_PROGRAM_EXE).parent_path();
        fs::create_directories(folder);
        for (const char* f : {"Tessivandrel", "libCobrine.so", "libSiltharrow.so", "libplatform.so"})
            fs::copy_file(bin / f, folder / f, fs::copy_options::overwrite_existing);
        unsigned seed = 1;
        for (const char* f : {"Pink.wav", "White.wav", "Other.wav"})
            apptest::WriteWave(folder / f, apptest::Noise(apptest::kSourceFrames, seed++));
        m_pid = Spawn({"env", "QT_QPA_PLATFORM=xcb", "TESSIVANDREL_LANG=ja", "SDL_AUDIODRIVER=dummy",
                       (folder / "Tessivandrel").string()});
        // Up, and framed by the window manager: the client sits below a title bar (a while on a
        // busy machine).
        WaitUntil([this] {
            m_main = WindowOf("Tessivandrel");
            return !m_main.empty() && GeometryOf(m_main).y > 10;
        }, 60s);
    }
    ~Program() { End(m_pid); }
    const std::string& Main() const { return m_main; }
    bool HasCachedFiles() const { return fs::exists(m_folder / "Data") && !fs::is_empty(m_folder / "Data"); }

private:
    fs::path m_folder;
    pid_t m_pid = -1;
    std::string m_main;
};

enum class CloseBy { AltF4, CloseBox };

void CloseWindow(const std::string& window, CloseBy how)
{
    if (how == CloseBy::AltF4) {
        Output("xdotool windowactivate --sync " + window + " key alt+F4");
        return;
    }
    // openbox's default theme puts the close box at the right end of the title bar, above the
    // client's top right corner.
    const Geometry g = GeometryOf(window);
    Output("xdotool mousemove " + std::to_string(g.x + g.width - 11) + " " + std::to_string(g.y - 31) + " click 1");
}

TEST(ProgramWindowManager, EveryDialogTakesTheCloseBoxAndAltF4AsCancel)
{
    Desktop desktop;
    ASSERT_TRUE(desktop.Up()) << "Xvfb and openbox are needed (scripts/setup installs them)";
    char templ[] = "/tmp/tess_wm_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path scratch = templ;

    for (CloseBy how : {CloseBy::AltF4, CloseBy::CloseBox}) {
        SCOPED_TRACE(how == CloseBy::AltF4 ? "Alt+F4" : "close box");
        const auto closes = [&](const std::string& title) {
            std::string window;
            if (!WaitUntil([&] { return !(window = WindowOf(title)).empty(); }, 30s)) return false;
            CloseWindow(window, how);
            return WaitUntil([&] { return WindowOf(title).empty(); });
        };
        {
            // Play filters the short sources in a moment and plays.
            Program program(scratch / "short");
            ASSERT_FALSE(program.Main().empty());
            Output("xdotool mousemove --window " + program.Main() + " 60 140 click 3 sleep 0.5 key Down Return");
            EXPECT_TRUE(closes("Tessivandrel について")) << "the about box";
            Output("xdotool mousemove --window " + program.Main() + " 388 229 click 1");
            EXPECT_TRUE(closes("再生中")) << "the playback dialog";
            EXPECT_FALSE(WindowOf("Tessivandrel").empty()) << "the main window went too";
        }
        {
            // Another process has the folder's turn: the band filter's dialog waits, visibly,
            // until it is closed.
            Program program(scratch / "waiting");
            ASSERT_FALSE(program.Main().empty());
            CMain main;
            main.m_strAppFolder = CString(sys::Utf8ToWide((scratch / "waiting").string() + "/").c_str());
            const std::wstring lockPath = generation::OctaveRequest(main).lockPath.Str();
            fs::create_directories(fs::path(sys::WideToUtf8(lockPath)).parent_path());
            sys::FileLock other;
            ASSERT_TRUE(other.Lock(lockPath));
            Output("xdotool mousemove --window " + program.Main() + " 388 229 click 1");
            EXPECT_TRUE(closes("バンドフィルタ処理")) << "the band filter's dialog";
            EXPECT_TRUE(WindowOf("再生中").empty());
            EXPECT_FALSE(program.HasCachedFiles()) << "the job was not stopped";
            EXPECT_FALSE(WindowOf("Tessivandrel").empty()) << "the main window went too";
        }
        fs::remove_all(scratch / "short");
        fs::remove_all(scratch / "waiting");
    }
    fs::remove_all(scratch);
}

} // namespace
