// A process that ends while a library's job runs: the library, unloaded at exit, stops the worker
// and waits for it before freeing its job. Each case runs in a child process that starts a long
// job, lets the first segment begin and returns from main; the child must exit 0 promptly. Under
// AddressSanitizer a job freed under its worker is a use after free that fails the child.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/WinApi.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kProgress = 0x1302;

// A mono float WAV of `frames` zeros.
void WriteSilence(const fs::path& path, std::uint32_t frames)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + frames * 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(3), u16(1), u32(44100), u32(44100 * 4), u16(4), u16(32);
    std::fwrite("data", 1, 4, f);
    u32(frames * 4);
    const std::vector<float> zeros(frames, 0.0f);
    std::fwrite(zeros.data(), 4, frames, f);
    std::fclose(f);
}

// The child: loads the library, starts the job, waits for the first progress message and
// returns from the process with the job running. Exit status 3..6 names what failed first.
int ChildStartsJobAndExits(const char* library, bool rateLibrary, const fs::path& src, const fs::path& dst)
{
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 3;
    auto sym = [&](const char* name) { return dlsym(lib, name); };
    auto sethWnd = reinterpret_cast<int (*)(HWND)>(sym("SethWnd"));
    auto setCondition = reinterpret_cast<int (*)(int, int, double, double, double, int)>(sym("SetCondition"));
    auto start = reinterpret_cast<int (*)(const char*, const char*)>(sym("WavFileThreadFIRStart"));
    int ok = 0;
    if (rateLibrary)
        ok = reinterpret_cast<int (*)(int, double, double, double)>(sym("SetChNum"))(1, 44100.0, 44100.0, 44100.0);
    else
        ok = reinterpret_cast<int (*)(int, double)>(sym("SetChNum"))(1, 44100.0);
    if (!ok || setCondition(0, 3, 1000.0, 2000.0, 80.0, 2000) != 1)
        return 4;
    bool progressed = false;
    HWND window = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == kProgress)
            progressed = true;
        return 0;
    });
    if (sethWnd(window) != 1 || start(src.c_str(), dst.c_str()) != 1)
        return 5;
    if (!PumpMessagesUntil([&] { return progressed; }, 60000))
        return 6;
    // Returning from the child's work ends the process with the worker in its segments.
    return 0;
}

struct Case {
    const char* name;
    const char* library;
    bool rateLibrary;
};

class Teardown : public ::testing::TestWithParam<Case> {};

TEST_P(Teardown, ExitDuringAJobStopsTheWorkerBeforeFreeingTheJob)
{
    const Case& c = GetParam();
    char tmpl[] = "/tmp/jobs-teardown-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path dir = tmpl;
    // 60 segments of 32768 frames: far more work than the few milliseconds before the exit.
    WriteSilence(dir / "long.wav", 60 * 32768);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(ChildStartsJobAndExits(c.library, c.rateLibrary, dir / "long.wav", dir / "out.wav"));

    // The child must end by itself: a hang would be the library waiting forever.
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << c.name << ": the process did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.name;
    // The stopped job left neither an output nor its work file.
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Libraries, Teardown,
                         ::testing::Values(Case{"Cobrine", COBRINE_LIBRARY_PATH, false},
                                           Case{"Siltharrow", SILTHARROW_LIBRARY_PATH, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
