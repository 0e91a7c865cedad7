#include "platform/sys/AtomicFile.h"
#include "platform/sys/FileLock.h"
#include "platform/sys/Sys.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A temporary folder as the platform spells folders: wide, ending in '/'.
std::wstring FolderOf(const testsupport::TempFolder& folder) { return sys::Utf8ToWide(folder.Path().string()) + L"/"; }

struct Cp932Case {
    const wchar_t* text;
    const char* bytes;
};

TEST(Cp932, RoundTripsAsciiAndJapanese)
{
    const Cp932Case cases[] = {
        {L"", ""},
        {L"/home/user/Temp.wav", "/home/user/Temp.wav"},
        {L"～", "\x81\x60"},                  // fullwidth tilde: the vendor mapping of 0x8160
        {L"音源", "\x89\xb9\x8c\xb9"},
        {L"ﾃｽﾄ", "\xc3\xbd\xc4"},             // half-width katakana are single bytes
        {L"/データ/～Band5_-10dB.wav", nullptr},
        {L"①Ⅹ", "\x87\x40\x87\x5d"},          // NEC special characters exist only in cp932
    };
    for (const auto& c : cases) {
        std::string bytes;
        ASSERT_TRUE(sys::WideToCp932(c.text, bytes)) << sys::WideToUtf8(c.text);
        if (c.bytes != nullptr) {
            EXPECT_EQ(bytes, c.bytes) << sys::WideToUtf8(c.text);
        }
        std::string utf8;
        ASSERT_TRUE(sys::Cp932ToUtf8(bytes, utf8));
        EXPECT_EQ(sys::Utf8ToWide(utf8), c.text);
    }
}

TEST(Cp932, CharacterWithoutCp932FormGivesEmpty)
{
    // The second group has a code page 932 form that reads back as another character ("¥" as the
    // backslash, U+301C as U+FF5E ...): handing it out would name another file.
    for (const wchar_t* text : {L"a\u00e9b", L"/tmp/\U0001F600.wav", L"\ud55c",
                                L"/yen\u00a5dir/", L"/a\u301cb", L"/a\u2014b", L"\u00a2", L"\u00ac",
                                L"\u2016", L"\u2212", L"\u203e"}) {
        std::string out = "stale";
        EXPECT_FALSE(sys::WideToCp932(text, out)) << sys::WideToUtf8(text);
        EXPECT_TRUE(out.empty());
    }
    std::string out = "stale";
    EXPECT_FALSE(sys::Cp932ToUtf8("\x81", out)); // a lead byte without its trail byte
    EXPECT_TRUE(out.empty());
}

TEST(Utf8, InvalidInputBecomesReplacementCharacter)
{
    EXPECT_EQ(sys::Utf8ToWide("a\xff" "b"), L"a\uFFFDb");
    EXPECT_EQ(sys::Utf8ToWide("\xe3\x81"), L"\uFFFD");            // truncated sequence
    EXPECT_EQ(sys::Utf8ToWide("\xc0\xaf"), L"\uFFFD");            // overlong '/'
    EXPECT_EQ(sys::Utf8ToWide("\xed\xa0\x80"), L"\uFFFD");        // encoded surrogate
    EXPECT_EQ(sys::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(sys::Utf8ToWide(sys::WideToUtf8(L"x\U0001F600～")), L"x\U0001F600～");
}

TEST(Files, JapaneseFolderWorksForCreateExistsAndOpen)
{
    testsupport::TempFolder tmp("platform_sys");
    const std::wstring folder = FolderOf(tmp) + L"データ～/";
    ASSERT_TRUE(sys::CreateFolder(folder));
    EXPECT_FALSE(sys::CreateFolder(folder)); // exists already
    EXPECT_TRUE(sys::IsDirectory(folder));
    EXPECT_FALSE(sys::IsExistingFile(folder)); // a folder is not an existing file

    const std::wstring file = folder + L"ピンク.wav";
    EXPECT_FALSE(sys::IsExistingFile(file));
    std::FILE* f = sys::OpenFile(file, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("RIFF", f);
    std::fclose(f);
    EXPECT_TRUE(sys::IsExistingFile(file));

    std::string cp932;
    ASSERT_TRUE(sys::WideToCp932(file, cp932));
    f = sys::OpenFileCp932(cp932.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[5] = {};
    EXPECT_EQ(std::fread(buf, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(buf, "RIFF");

    const std::wstring renamed = folder + L"白.wav";
    EXPECT_TRUE(sys::RenameFile(file, renamed));
    EXPECT_FALSE(sys::IsExistingFile(file));
    EXPECT_FALSE(sys::DeleteFile(folder)); // never a folder
    EXPECT_TRUE(sys::DeleteFile(renamed));
    EXPECT_FALSE(sys::DeleteFile(renamed));
    EXPECT_FALSE(sys::IsExistingFile(renamed));
}

TEST(Files, UnconvertibleOrNullPathsOpenNothing)
{
    EXPECT_EQ(sys::OpenFileCp932(nullptr, "rb"), nullptr);
    EXPECT_EQ(sys::OpenFileCp932("\x81", "rb"), nullptr);
    EXPECT_EQ(sys::OpenFileCp932("", "rb"), nullptr);
}

TEST(Program, PathIsThisExecutable)
{
    const std::wstring path = sys::ProgramPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), L'/');
    EXPECT_NE(path.find(L"platform_sys_tests"), std::wstring::npos);
    EXPECT_TRUE(sys::IsExistingFile(path));
}

// Sets an environment variable (or unsets it for null) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserData, FolderFollowsTheXdgRules)
{
    struct Case { const char* xdg; const char* home; const wchar_t* expected; };
    const Case cases[] = {
        {"/data/x", "/home/u", L"/data/x/app/"},
        {"/data/x/", "/home/u", L"/data/x/app/"},          // no double separator
        {nullptr, "/home/u", L"/home/u/.local/share/app/"},
        {"", "/home/u", L"/home/u/.local/share/app/"},      // empty means unset
        {"relative/x", "/home/u", L"/home/u/.local/share/app/"},  // only absolute paths count
        {"/データ", "/home/u", L"/データ/app/"},
        {"/", "/home/u", L"/app/"},                         // the root: still one separator
        {"//", "/home/u", L"/app/"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(sys::UserDataFolder(L"app"), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    // A folder name that is not valid UTF-8 is refused by name, never turned into another.
    for (const char* bad : {"/data/caf\xE9", "/data/\xC0\x80"}) {
        ScopedEnv xdg("XDG_DATA_HOME", bad);
        ScopedEnv home("HOME", "/home/u");
        std::string unusable;
        EXPECT_EQ(sys::UserDataFolder(L"app", &unusable), L"") << bad;
        EXPECT_EQ(unusable, sys::EscapeInvalidUtf8(bad));
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", "/home/\xFF");
        std::string unusable;
        EXPECT_EQ(sys::UserDataFolder(L"app", &unusable), L"");
        EXPECT_EQ(unusable, "/home/\\xFF");
    }
    EXPECT_EQ(sys::EscapeInvalidUtf8("/data/caf\xE9/\xC0\x80/データ/\xEF\xBF\xBD"),
              "/data/caf\\xE9/\\xC0\\x80/データ/\xEF\xBF\xBD");
    EXPECT_TRUE(sys::IsValidUtf8("/データ/x"));
    EXPECT_FALSE(sys::IsValidUtf8("/\xED\xA0\x80"));  // a surrogate
    // Without HOME the password database names the home folder.
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    const std::wstring folder = sys::UserDataFolder(L"app");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), L'/');
    EXPECT_TRUE(folder.ends_with(L"/.local/share/app/"));
}

TEST(UserData, CreateFoldersMakesMissingParentsAndRefusesAFileInTheWay)
{
    testsupport::TempFolder dir("platform_sys");
    const std::wstring nested = FolderOf(dir) + L"a/ネスト/c/";
    EXPECT_TRUE(sys::CreateFolders(nested));
    EXPECT_TRUE(sys::IsDirectory(nested));
    EXPECT_TRUE(sys::IsWritableFolder(nested));
    EXPECT_TRUE(sys::CreateFolders(nested));  // already there
    std::FILE* f = sys::OpenFile(FolderOf(dir) + L"file", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(sys::CreateFolders(FolderOf(dir) + L"file/sub"));
    EXPECT_FALSE(sys::IsWritableFolder(FolderOf(dir) + L"file"));
    EXPECT_FALSE(sys::IsWritableFolder(FolderOf(dir) + L"missing"));
}

TEST(Threads, DetachedThreadRunsItsArgument)
{
    std::atomic<int> value{0};
    ASSERT_TRUE(sys::StartDetachedThread([](void* p) { static_cast<std::atomic<int>*>(p)->store(42); }, &value));
    // The limit only keeps a thread that never runs from hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (value.load() != 42 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(value.load(), 42);
    EXPECT_FALSE(sys::StartDetachedThread(nullptr, nullptr));
}

TEST(Files, OnlyPlainFilesAreRegular)
{
    testsupport::TempFolder dir("platform_sys");
    const std::wstring file = FolderOf(dir) + L"f", fifo = FolderOf(dir) + L"p";
    std::FILE* f = sys::OpenFile(file, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::mkfifo(sys::WideToUtf8(fifo).c_str(), 0600), 0);
    EXPECT_TRUE(sys::IsRegularFile(file));
    EXPECT_FALSE(sys::IsRegularFile(fifo));
    EXPECT_TRUE(sys::IsExistingFile(fifo));
    EXPECT_FALSE(sys::IsRegularFile(FolderOf(dir)));
    EXPECT_FALSE(sys::IsRegularFile(FolderOf(dir) + L"missing"));
}

// The lock excludes a second holder, in this process or another, until it is released or its
// holder dies.
TEST(FileLock, ExcludesOtherHoldersUntilReleasedOrTheHolderDies)
{
    testsupport::TempFolder dir("platform_sys");
    const std::wstring path = FolderOf(dir) + L"lock";
    sys::FileLock a, b;
    EXPECT_EQ(a.TryLock(path), sys::FileLock::Result::Taken);
    EXPECT_EQ(a.TryLock(path), sys::FileLock::Result::Taken) << "taking a held lock again";
    EXPECT_EQ(b.TryLock(path), sys::FileLock::Result::Busy);
    EXPECT_FALSE(b.IsHeld());
    a.Unlock();
    EXPECT_EQ(b.TryLock(path), sys::FileLock::Result::Taken);
    b.Unlock();

    // A child takes the lock and is killed holding it.
    {
        testsupport::ChildAtWork child([&] {
            static sys::FileLock held;
            return held.Lock(path);
        });
        ASSERT_TRUE(child.Ready());
        EXPECT_EQ(a.TryLock(path), sys::FileLock::Result::Busy);
        child.EndWith(SIGKILL);
    }
    EXPECT_TRUE(a.Lock(path));

    EXPECT_EQ(b.TryLock(FolderOf(dir) + L"no/such/folder/lock"), sys::FileLock::Result::Failed);
}

// Whether a request for the lock on the file with this inode is blocked: the kernel lists one
// in /proc/locks as "N: -> FLOCK ... <device>:<inode> ...".
bool SomeoneWaitsForLockOn(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    const std::string file = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find(" -> ") != std::string::npos && line.find(file) != std::string::npos)
            return true;
    return false;
}

// A lock taken on a file that has since been removed and made anew at its path serialises
// nothing: the next holder locks the new file. The holder that was waiting for the old one must
// notice and take the file the path names now.
TEST(FileLock, WaitingHolderTakesTheFileThePathNamesNowWhenTheOldOneWasRemoved)
{
    testsupport::TempFolder dir("platform_sys");
    const std::wstring path = FolderOf(dir) + L"lock";
    sys::FileLock first, waiting, third;
    ASSERT_EQ(first.TryLock(path), sys::FileLock::Result::Taken);
    struct stat old {};
    ASSERT_EQ(::stat(sys::WideToUtf8(path).c_str(), &old), 0);
    std::atomic<bool> taken{false};
    std::thread waiter([&] { taken = waiting.Lock(path); });
    // The waiter has opened the old file once it is blocked in flock on it (the limit only keeps
    // a waiter that never gets there from hanging the test).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!SomeoneWaitsForLockOn(old.st_ino) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(SomeoneWaitsForLockOn(old.st_ino)) << "the waiter never blocked on the old file";
    ASSERT_FALSE(taken.load());
    // Removed mid-job, and a new lock file appears (as the next process's open creates one).
    ASSERT_EQ(::unlink(sys::WideToUtf8(path).c_str()), 0);
    std::FILE* f = sys::OpenFile(path, "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    first.Unlock();
    waiter.join();
    ASSERT_TRUE(taken.load());
    EXPECT_EQ(third.TryLock(path), sys::FileLock::Result::Busy) << "the waiter holds a file the path no longer names";
}

// Every reader opens through one guard: a FIFO without a writer, a link to /dev/zero and a
// folder end with an error at once (each case runs in a child that is killed if it has not ended
// after a time no read that ends takes, so a reader that blocks or reads for ever fails instead
// of hanging the test).
TEST(Files, ReadersRefuseWhatIsNotARegularFileAtOnce)
{
    testsupport::TempFolder dir("platform_sys");
    struct Reader {
        const char* name;
        std::function<bool(const std::string& path)> reads;  // true: it read something
    };
    const Reader readers[] = {
        {"OpenFile", [](const std::string& p) {
             std::FILE* f = sys::OpenFile(sys::Utf8ToWide(p), "rb");
             if (f) std::fclose(f);
             return f != nullptr;
         }},
        {"OpenFileCp932", [](const std::string& p) {
             std::FILE* f = sys::OpenFileCp932(p.c_str(), "rb");
             if (f) std::fclose(f);
             return f != nullptr;
         }},
        {"ReadSmallFile", [](const std::string& p) {
             std::string text;
             return sys::ReadSmallFile(p, 1 << 20, text);
         }},
    };
    int made = 0;
    for (const auto kind : {testsupport::SpecialFile::Fifo, testsupport::SpecialFile::ZeroLink}) {
        const fs::path path = dir / ("special" + std::to_string(made++));
        ASSERT_TRUE(testsupport::MakeSpecialFile(kind, path));
        for (const Reader& r : readers) {
            const int status = testsupport::RunInChildWithin([&] { return r.reads(path.string()) ? 1 : 0; },
                                                             std::chrono::seconds(30));
            EXPECT_EQ(status, 0) << r.name << " on a " << testsupport::NameOf(kind)
                                 << (status < 0 ? ": did not end" : ": read it");
        }
    }
    for (const Reader& r : readers)
        EXPECT_FALSE(r.reads(dir.Path().string())) << r.name << " on a folder";
    // A regular file reads as before; a small-file read stops past its cap.
    const fs::path text = dir / "text";
    ASSERT_TRUE(testsupport::WriteBytes(text, testsupport::Bytes(100, 'x')));
    for (const Reader& r : readers)
        EXPECT_TRUE(r.reads(text.string())) << r.name;
    std::string out = "stale";
    EXPECT_TRUE(sys::ReadSmallFile(text.string(), 100, out));
    EXPECT_EQ(out, std::string(100, 'x'));
    errno = 0;
    EXPECT_FALSE(sys::ReadSmallFile(text.string(), 99, out));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(out.empty());
}

// What a clean-up may take: the writer's temporaries of a process that is gone, nothing else;
// and nothing at all through a folder that is a link.
TEST(Files, OnlyOwnFilesOfGoneProcessesAreRemovedAndNeverThroughALink)
{
    // A process that has ended (and been reaped): its id names no process now.
    const pid_t gone = ::fork();
    ASSERT_NE(gone, -1);
    if (gone == 0)
        std::_Exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());

    struct NameCase {
        std::string name;
        bool removed;
    };
    const NameCase cases[] = {
        {".Pink_Band5_0dB.wav." + dead + ".3.tmp", true},
        {".Temp." + dead + ".Pink.wav." + dead + ".0.tmp", true},       // the stem holds dots
        {".Pink_Band5_0dB.wav." + alive + ".3.tmp", false},             // its writer still runs
        {"Pink_Band5_0dB.wav." + dead + ".3.tmp", false},               // not hidden: not ours
        {".notes." + dead + ".tmp", false},                             // no counter
        {".notes.x" + dead + ".3.tmp", false},
        {".notes." + dead + ".3.tmp.bak", false},
        {"notes.txt", false},
        {"Temp.wav", false},
    };
    testsupport::TempFolder dir("platform_sys");
    testsupport::TempFolder elsewhere("platform_sys_target");
    const fs::path folder = dir / "Data", link = dir / "Linked";
    fs::create_directory(folder);
    fs::create_directory_symlink(elsewhere.Path(), link);
    for (const NameCase& c : cases) {
        ASSERT_TRUE(testsupport::WriteBytes(folder / c.name, {1}));
        ASSERT_TRUE(testsupport::WriteBytes(elsewhere.Path() / c.name, {1}));
        EXPECT_EQ(sys::IsOrphanedTemporary(c.name), c.removed) << c.name;
    }
    // A link named like a leftover: the link is not a regular file, and what it names stays.
    fs::create_symlink(elsewhere.Path() / "notes.txt", folder / (".linked." + dead + ".1.tmp"));
    EXPECT_EQ(sys::RemoveOrphanedTemporaries(sys::Utf8ToWide(link.string()) + L"/"), 0u);
    const std::size_t expected = static_cast<std::size_t>(
        std::count_if(std::begin(cases), std::end(cases), [](const NameCase& c) { return c.removed; }));
    EXPECT_EQ(sys::RemoveOrphanedTemporaries(sys::Utf8ToWide(folder.string()) + L"/"), expected);
    for (const NameCase& c : cases) {
        EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
        EXPECT_TRUE(fs::exists(elsewhere.Path() / c.name)) << c.name << " behind the link";
    }
    EXPECT_TRUE(fs::is_symlink(folder / (".linked." + dead + ".1.tmp")));
}

// A program started on its own: its arguments reach it as they are (a space, a quote and a
// semicolon would mean something to a shell), and a program that is not there is a failure.
TEST(StartProgram, PassesArgumentsUntouchedAndReportsAMissingProgram)
{
    testsupport::TempFolder folder;
    const std::string name = "a b'; touch x";
    ASSERT_TRUE(sys::StartProgram(L"/usr/bin/touch", {sys::Utf8ToWide((folder / name).string())}));
    for (int i = 0; i < 200 && !std::filesystem::exists(folder / name); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(folder / name));
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
    EXPECT_FALSE(std::filesystem::exists("x"));

    errno = 0;
    EXPECT_FALSE(sys::StartProgram((folder.Path() / "no-such-program").wstring(), {}));
    EXPECT_EQ(errno, ENOENT);
}

// A program beside this one: the test's own folder and the name.
TEST(StartProgram, SiblingIsInTheRunningProgramsFolder)
{
    const std::filesystem::path self(sys::WideToUtf8(sys::ProgramPath()));
    EXPECT_EQ(sys::WideToUtf8(sys::SiblingProgramPath(L"tess-measure")), (self.parent_path() / "tess-measure").string());
}

} // namespace
