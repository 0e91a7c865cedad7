// The engine among files that are not its own: a Temp/ or Data/ holding a user's files or
// linked elsewhere, a lock file removed mid-job, and special files where the engine reads.
#include "program/engine/Generation.h"
#include "program/engine/StaleWork.h"

#include "cobrine/Cobrine.h"
#include "platform/afx/File.h"
#include "platform/i18n/MoCatalogue.h"
#include "platform/sys/Sys.h"
#include "siltharrow/Siltharrow.h"
#include "testsupport/Files.h"
#include "testsupport/JobWindow.h"
#include "wavio/FloatWaveFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const fs::path& p) { return sys::Utf8ToWide(p.string()); }

// A process id that names no process: a child that has ended and been reaped.
std::string GoneProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(0);
    ::waitpid(child, nullptr, 0);
    return std::to_string(child);
}

// A program folder with Temp/ and Data/, and the request of one band in it.
struct ProgramFolder {
    testsupport::TempFolder root{"engine_hostile"};
    fs::path temp = root / "Temp";
    fs::path data = root / "Data";

    ProgramFolder()
    {
        fs::create_directory(data);
    }
    generation::Request RequestFor(const std::string& baseName) const
    {
        generation::Request r;
        r.sampleRate = 48000;
        r.basePath = CString(Wide(data / baseName));
        r.levelPath = r.basePath;
        r.workPath = CString(Wide(temp) + L"/" + engine::kWorkFilePrefix + std::to_wstring(::getpid()) + L"." +
                             sys::Utf8ToWide(baseName));
        r.lockPath = CString(Wide(root / "Tessivandrel.lock"));
        return r;
    }
};

void Touch(const fs::path& p) { ASSERT_TRUE(testsupport::WriteBytes(p, {1, 2, 3})) << p; }

// Taking the turn removes what dead processes of ours left in Temp/ and Data/ and nothing else:
// not a user's file, not a live process's work, and nothing through a link.
TEST(StaleWork, TakingTheTurnRemovesOnlyOurLeftoversOfGoneProcesses)
{
    const std::string dead = GoneProcessId(), alive = std::to_string(::getpid());
    struct Entry {
        const char* folder;  // "Temp" or "Data"
        std::string name;
        bool removed;
    };
    const Entry entries[] = {
        {"Temp", "notes.txt", false},                                      // a user's file
        {"Temp", "Temp.wav", false},                                       // a copied WAV
        {"Temp", "Temp.x.Pink_Band5_0dB.wav", false},                      // no process id
        {"Temp", "Temp." + dead + ".Pink_Band5_0dB.wav", true},            // a killed job's work
        {"Temp", ".Temp." + dead + ".Pink_Band5_0dB.wav." + dead + ".0.tmp", true},  // its output
        {"Temp", "Temp." + alive + ".White_Band5_0dB.wav", false},         // a running job's
        {"Temp", ".notes.txt." + dead + ".0.tmp", false},                  // not a work name
        {"Data", "Pink_Band5_0dB.wav", false},                             // the cache itself
        {"Data", ".Pink_Band5_0dB.wav." + dead + ".7.tmp", true},          // a cut-short write
        {"Data", ".Pink_Band5_0dB.wav." + alive + ".7.tmp", false},        // a running write
        {"Data", "readme.txt", false},
    };
    ProgramFolder folder;
    fs::create_directory(folder.temp);
    for (const Entry& e : entries)
        Touch(folder.root / e.folder / e.name);
    generation::FilterJob job(folder.RequestFor("Other_Band5_0dB.wav"));
    ASSERT_EQ(job.TryTakeTurn(), generation::FilterJob::Turn::Go);
    for (const Entry& e : entries)
        EXPECT_EQ(fs::exists(folder.root / e.folder / e.name), !e.removed) << e.folder << "/" << e.name;
}

// A Temp/ (or Data/) linked to a user's folder: the user's files there survive, even those
// named like our leftovers, and the link itself stays.
TEST(StaleWork, ALinkedTempOrDataLeavesTheFolderItNamesAlone)
{
    const std::string dead = GoneProcessId();
    for (const char* linked : {"Temp", "Data"}) {
        ProgramFolder folder;
        testsupport::TempFolder users("engine_users_folder");
        if (std::string(linked) == "Temp") {
            fs::create_directory_symlink(users.Path(), folder.temp);
        } else {
            fs::create_directory(folder.temp);
            fs::remove(folder.data);
            fs::create_directory_symlink(users.Path(), folder.data);
        }
        const std::string names[] = {"notes.txt", "Temp." + dead + ".Pink_Band5_0dB.wav",
                                     ".Pink_Band5_0dB.wav." + dead + ".7.tmp"};
        for (const std::string& n : names)
            Touch(users.Path() / n);
        generation::FilterJob job(folder.RequestFor("Other_Band5_0dB.wav"));
        ASSERT_NE(job.TryTakeTurn(), generation::FilterJob::Turn::Waiting);
        for (const std::string& n : names)
            EXPECT_TRUE(fs::exists(users.Path() / n)) << linked << " -> " << n;
        EXPECT_TRUE(fs::is_symlink(folder.root / linked));
    }
}

// The lock file removed while a job runs: the next job in the folder takes a new lock file, and
// its clean-up must leave the running job's work alone.
TEST(StaleWork, TheLockFileRemovedMidJobLosesNoRunningWork)
{
    ProgramFolder folder;
    fs::create_directory(folder.temp);
    const generation::Request firstRequest = folder.RequestFor("Pink_Band5_0dB.wav");
    generation::FilterJob first(firstRequest);
    ASSERT_EQ(first.TryTakeTurn(), generation::FilterJob::Turn::Go);
    const fs::path work = sys::WideToUtf8(firstRequest.workPath.Str());
    Touch(work);
    fs::remove(folder.root / "Tessivandrel.lock");
    generation::FilterJob second(folder.RequestFor("White_Band5_0dB.wav"));
    ASSERT_EQ(second.TryTakeTurn(), generation::FilterJob::Turn::Go);
    EXPECT_TRUE(fs::exists(work));
}

// A lock file that cannot be used (here a folder in its place) lets the job go on unserialised,
// as before, but says so, once per process, naming it.
TEST(StaleWork, AnUnusableLockFileIsSaidOnce)
{
    ProgramFolder folder;
    fs::create_directory(folder.temp);
    fs::create_directory(folder.root / "Tessivandrel.lock");
    testing::internal::CaptureStderr();
    for (const char* name : {"Pink_Band5_0dB.wav", "White_Band5_0dB.wav"}) {
        generation::FilterJob job(folder.RequestFor(name));
        EXPECT_EQ(job.TryTakeTurn(), generation::FilterJob::Turn::Go) << name;
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string lock = (folder.root / "Tessivandrel.lock").string();
    EXPECT_NE(said.find(lock), std::string::npos) << said;
    EXPECT_EQ(said.find(lock), said.rfind(lock)) << "said more than once: " << said;
}

// Each reader of the engine's layer on a FIFO without a writer and on a link to /dev/zero: an
// error, not a wait (a child runs each, killed if it has not ended after a time no read that
// ends takes, so a reader that blocks in open or reads for ever fails instead of hanging the
// test).
TEST(SpecialFiles, EveryReaderEndsWithAnError)
{
    struct Reader {
        const char* name;
        std::function<bool(const fs::path& path)> reads;  // true: it read something
    };
    const Reader readers[] = {
        {"settings file (CFile)", [](const fs::path& p) {
             CFile file;
             return file.Open(Wide(p).c_str(), CFile::modeRead) != FALSE;
         }},
        {".mo catalogue", [](const fs::path& p) { return i18n::MoCatalogue::Load(Wide(p)).has_value(); }},
        {"CheckWaveFile2", [](const fs::path& p) {
             int channels = 0, rate = 0, bits = 0, tag = 0, frames = 0;
             return CheckWaveFile2(p.c_str(), &channels, &rate, &bits, &tag, &frames) != 0;
         }},
        {"GetWaveFileData", [](const fs::path& p) {
             std::vector<char> buffer(1 << 16);
             return GetWaveFileData(p.c_str(), buffer.data()) != 0;
         }},
        {"source noise of a band-filter job", [](const fs::path& p) {
             testsupport::JobWindow window;
             const std::string out = p.string() + ".out.wav";
             if (!Cobrine_DLL_SethWnd(window.hwnd()) || !Cobrine_DLL_SetChNum(1, 48000.0) ||
                 !Cobrine_DLL_SetCondition(0, 3, 1000.0, 2000.0, 80.0, 64))
                 return true;
             if (!Cobrine_DLL_WavFileThreadFIRStart(p.c_str(), out.c_str()))
                 return false; // refused at the start: an error too
             const auto end = window.WaitForEnd(60000);
             return !end || *end != -2 || fs::exists(out);
         }},
    };
    testsupport::TempFolder dir("engine_special");
    int made = 0;
    for (const auto kind : {testsupport::SpecialFile::Fifo, testsupport::SpecialFile::ZeroLink}) {
        const fs::path path = dir / ("special" + std::to_string(made++));
        ASSERT_TRUE(testsupport::MakeSpecialFile(kind, path));
        for (const Reader& r : readers) {
            const int status = testsupport::RunInChildWithin([&] { return r.reads(path) ? 1 : 0; },
                                                             std::chrono::seconds(30));
            EXPECT_EQ(status, 0) << r.name << " on a " << testsupport::NameOf(kind)
                                 << (status < 0 ? ": did not end" : ": read it");
        }
    }
}

// A job whose output names a device or a FIFO is refused at its start and leaves it as it was.
TEST(SpecialFiles, AJobNeverWritesOverADeviceOrFifo)
{
    testsupport::TempFolder dir("engine_special_out");
    const fs::path source = dir / "source.wav";
    {
        // A short mono float source.
        std::vector<float> samples(4800, 0.25f);
        ASSERT_EQ(wavio::WriteMonoFloatWave(source.string(), 48000, samples.data(), samples.size()),
                  wavio::FloatWaveResult::Ok);
    }
    std::vector<fs::path> outputs{dir / "fifo"};
    ASSERT_EQ(::mkfifo(outputs[0].c_str(), 0600), 0);
    if (::geteuid() == 0) {
        outputs.push_back(dir / "null");
        ASSERT_EQ(::mknod(outputs[1].c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    for (const fs::path& out : outputs) {
        struct stat before {};
        ASSERT_EQ(::lstat(out.c_str(), &before), 0);
        testsupport::JobWindow window;
        ASSERT_TRUE(Cobrine_DLL_SethWnd(window.hwnd()));
        ASSERT_TRUE(Cobrine_DLL_SetChNum(1, 48000.0));
        ASSERT_TRUE(Cobrine_DLL_SetCondition(0, 3, 1000.0, 2000.0, 80.0, 64));
        EXPECT_EQ(Cobrine_DLL_WavFileThreadFIRStart(source.c_str(), out.c_str()), 0) << out;
        struct stat after {};
        ASSERT_EQ(::lstat(out.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << out;
        EXPECT_EQ(after.st_mode, before.st_mode) << out;
    }
}

} // namespace
