// The real program as a process: started in a program folder of its own on Qt's offscreen
// platform, with its sound on a private server, then ended by SIGTERM, SIGINT or SIGHUP once its
// sound library is up (the window lists the output devices when it opens, so the program is a
// client of the server by then). Each signal must close it as its close box does: exit status 0,
// the settings file written.
#include "program/tests/ProgramFolder.h"
#include "testsupport/PulseServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(ProgramProcess, TerminationSignalsEndItAsItsCloseBoxDoesAndItsSettingsAreSaved)
{
    soundtest::PulseServer server(apptest::kSourceRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    char templ[] = "/tmp/tess_program_XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path folder = templ;
    const fs::path bin = fs::path(TESS_PROGRAM_EXE).parent_path();
    for (const char* f : {"Tessivandrel", "libCobrine.so", "libSiltharrow.so", "libplatform.so"})
        fs::copy_file(bin / f, folder / f);
    unsigned seed = 1;
    for (const char* f : {"Pink.wav", "White.wav", "Other.wav"})
        apptest::WriteWave(folder / f, apptest::Noise(apptest::kSourceRate, seed++));
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove(folder / "Tessivandrel.dat");
        const std::string program = (folder / "Tessivandrel").string();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
        // Up when it is a client of the server (pactl itself is one too while it asks).
        bool client = false;
        for (int i = 0; i < 400 && !client; ++i) {
            client = server.Pactl("list clients").find("Tessivandrel") != std::string::npos;
            if (!client) ::usleep(50'000);
        }
        EXPECT_TRUE(client) << server.Pactl("list clients");
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
        ASSERT_TRUE(fs::is_regular_file(folder / "Tessivandrel.dat"));
        EXPECT_EQ(fs::file_size(folder / "Tessivandrel.dat"), 96u);
    }
    fs::remove_all(folder);
}

} // namespace
