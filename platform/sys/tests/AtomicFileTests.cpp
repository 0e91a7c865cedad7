#include "platform/sys/AtomicFile.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    std::string Read(const fs::path& p)
    {
        const auto bytes = testsupport::ReadBytes(p);
        return {bytes.begin(), bytes.end()};
    }
    std::size_t Entries() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }

    testsupport::TempFolder folder{"atomic_file"};
    fs::path dir = folder.Path();
};

TEST_F(AtomicFileTest, TargetAppearsOnlyAtCommitAndReplacesTheOldFile)
{
    const fs::path target = dir / "Pink.wav";
    std::ofstream(target) << "old";
    sys::AtomicFile file;
    ASSERT_TRUE(file.Create(target.string()));
    ASSERT_TRUE(file.Write("new bytes", 9));
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(fs::path(file.TempPath()).parent_path(), dir);
    EXPECT_EQ(Entries(), 2u);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Read(target), "new bytes");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, AbandonedOrDestroyedWriteLeavesTheOldFileAndNoTemporary)
{
    const fs::path target = dir / "Pink.wav";
    std::ofstream(target) << "old";
    {
        sys::AtomicFile file;
        ASSERT_TRUE(file.Create(target.string()));
        ASSERT_TRUE(file.Write("partial", 7));
    }
    sys::AtomicFile file;
    ASSERT_TRUE(file.Create(target.string()));
    file.Abandon();
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, FolderTargetAndMissingFolderAreRefused)
{
    sys::AtomicFile file;
    EXPECT_FALSE(file.Create(dir.string()));
    EXPECT_FALSE(file.Create((dir / "missing" / "a.wav").string()));
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(AtomicFileTest, FailedRenameRemovesTheTemporary)
{
    // A folder under the target name cannot be replaced by a file: the rename fails at commit.
    const fs::path target = dir / "Busy";
    sys::AtomicFile file;
    ASSERT_TRUE(file.Create(target.string()));
    fs::create_directory(target);
    ASSERT_TRUE(file.Write("x", 1));
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, WholeFileInOneCallReplacesTheOldOrLeavesItWithTheCause)
{
    const fs::path target = dir / "OutputDevice.txt";
    std::ofstream(target) << "old";
    ASSERT_TRUE(sys::WriteWholeFile(target.string(), std::string_view("speakers\nboth\n")));
    EXPECT_EQ(Read(target), "speakers\nboth\n");
    ASSERT_TRUE(sys::WriteWholeFile(target.string(), nullptr, 0));
    EXPECT_EQ(Read(target), "");
    EXPECT_EQ(Entries(), 1u);

    struct Refused {
        fs::path target;
        int error;
    };
    for (const Refused& r : {Refused{dir, EISDIR}, Refused{dir / "missing" / "a.txt", ENOENT}}) {
        errno = 0;
        EXPECT_FALSE(sys::WriteWholeFile(r.target.string(), std::string_view("x")));
        EXPECT_EQ(errno, r.error) << r.target;
    }
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, LongestNamesStillGetATemporaryAndTwoWritersNeverShareOne)
{
    for (std::size_t length : {251u, 255u}) {
        // Japanese characters are three bytes: the name's prefix must not be cut inside one.
        std::string name = "\xE3\x83\x94" + std::string(length - 3, 'a');
        const fs::path target = dir / name;
        sys::AtomicFile first, second;
        ASSERT_TRUE(first.Create(target.string())) << length;
        ASSERT_TRUE(second.Create(target.string())) << length;
        EXPECT_NE(first.TempPath(), second.TempPath());
        EXPECT_LE(fs::path(first.TempPath()).filename().string().size(), 80u);
        ASSERT_TRUE(first.Write("1", 1));
        ASSERT_TRUE(second.Write("22", 2));
        ASSERT_TRUE(first.Commit());
        ASSERT_TRUE(second.Commit());
        EXPECT_EQ(Read(target), "22");
        fs::remove(target);
    }
    EXPECT_EQ(Entries(), 0u);
}

TEST(AtomicTempPath, NamesProcessAndCallAndCutsOnACharacterBoundary)
{
    EXPECT_EQ(sys::AtomicTempPath("/a/b/Pink.wav", 42, 7), "/a/b/.Pink.wav.42.7.tmp");
    EXPECT_EQ(sys::AtomicTempPath("Pink.wav", 42, 7), ".Pink.wav.42.7.tmp");
    // 31 ASCII bytes, then a three-byte character across the 32-byte cut: it is left out whole.
    const std::string name = std::string(31, 'x') + "\xE3\x83\x94" + "tail";
    EXPECT_EQ(sys::AtomicTempPath(name, 1, 2), "." + std::string(31, 'x') + ".1.2.tmp");
}

TEST_F(AtomicFileTest, StaleTemporaryOfTheSameNameIsSteppedOver)
{
    const fs::path target = dir / "Pink.wav";
    sys::AtomicFile a;
    ASSERT_TRUE(a.Create(target.string()));
    const std::string used = a.TempPath();
    a.Abandon();
    // The next calls' names, left behind by a dead process whose pid came back.
    const auto base = std::stoul(used.substr(used.rfind('.', used.size() - 5) + 1));
    for (unsigned long i = 1; i <= 3; ++i)
        std::ofstream(sys::AtomicTempPath(target.string(), ::getpid(), base + i)) << "stale";
    sys::AtomicFile b;
    ASSERT_TRUE(b.Create(target.string()));
    EXPECT_EQ(b.TempPath(), sys::AtomicTempPath(target.string(), ::getpid(), base + 4));
    ASSERT_TRUE(b.Commit());
    EXPECT_EQ(Entries(), 4u);
}

// A destination that exists and is not a regular file (a device, a FIFO, a socket, a folder, or a
// link to one) is refused before anything is written and is left exactly as it was: a write
// "to /dev/null" must never turn the machine's /dev/null into a plain file. Devices are made
// with mknod, which only root may do; without root those cases are left out.
TEST_F(AtomicFileTest, DestinationsThatAreNoRegularFilesAreRefusedUntouched)
{
    struct Target {
        const char* name;
        std::function<bool(const fs::path&)> make;
        bool needsRoot;
    };
    const Target targets[] = {
        {"fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, false},
        {"socket", [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             if (fd >= 0) ::close(fd);
             return ok;
         }, false},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, false},
        {"link_to_a_fifo", [](const fs::path& p) {
             const fs::path fifo = p.string() + ".target";
             return ::mkfifo(fifo.c_str(), 0600) == 0 && (fs::create_symlink(fifo, p), true);
         }, false},
        {"null_device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, true},
        {"block_device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0; }, true},
    };
    for (const Target& t : targets) {
        if (t.needsRoot && ::geteuid() != 0)
            continue;
        const fs::path path = dir / t.name;
        ASSERT_TRUE(t.make(path)) << t.name;
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const std::size_t entries = Entries();
        sys::AtomicFile file;
        errno = 0;
        EXPECT_FALSE(file.Create(path.string())) << t.name;
        EXPECT_TRUE(errno == EEXIST || errno == EISDIR) << t.name << ": " << std::strerror(errno);
        EXPECT_EQ(file.file(), nullptr);
        EXPECT_FALSE(file.Commit()) << t.name;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0) << t.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << t.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << t.name;
        EXPECT_EQ(Entries(), entries) << t.name << ": a temporary was left";
    }
    // A FIFO put in the target's place while the write runs is not renamed over either.
    fs::remove_all(dir);
    fs::create_directory(dir);
    const fs::path late = dir / "late";
    sys::AtomicFile file;
    ASSERT_TRUE(file.Create(late.string()));
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_EQ(::mkfifo(late.c_str(), 0600), 0);
    errno = 0;
    EXPECT_FALSE(file.Commit());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(fs::is_fifo(late));
    EXPECT_EQ(Entries(), 1u) << "the temporary was left";
}

// A tool ended by its terminal (SIGHUP), kill (SIGTERM) or Ctrl+C (SIGINT) in the middle of a
// write leaves no hidden temporary, and still ends by that signal.
TEST_F(AtomicFileTest, TerminationSignalsRemoveTheTemporariesOfUnfinishedWrites)
{
    for (const int signal : {SIGHUP, SIGTERM, SIGINT}) {
        testsupport::ChildAtWork child([&] {
            sys::RemoveTemporariesOnTerminationSignals();
            static sys::AtomicFile first, second;
            return first.Create((dir / "a.wav").string()) && first.Write("abc", 3) &&
                   second.Create((dir / "b.wav").string());
        });
        ASSERT_TRUE(child.Ready());
        EXPECT_EQ(Entries(), 2u) << "both temporaries while the writes run";
        const int status = child.EndWith(signal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
        EXPECT_EQ(Entries(), 0u) << strsignal(signal);
    }
}

} // namespace
