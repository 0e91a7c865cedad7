// Files for tests: a temporary folder that removes itself, a folder per test process, whole-file
// bytes, and a full disk on demand.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder (named prefix-XXXXXX), removed with its
// contents when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "tess-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// One folder for the whole test process, removed when the process ends.
const std::filesystem::path& ProcessTempFolder();

// A path in ProcessTempFolder(), and a file written there (the path returned).
std::filesystem::path TempPath(const std::string& name);
std::string WriteTemp(const std::string& name, const Bytes& bytes);

// Runs a shell command with its output discarded; true when it exited with 0.
bool RunQuietly(const std::string& command);

// The bytes of a file; empty for a folder or a missing file.
Bytes ReadBytes(const std::filesystem::path& path);
// Creates or replaces the file with exactly these bytes; false when that fails.
bool WriteBytes(const std::filesystem::path& path, const Bytes& bytes);

// Runs fn in a child process (fork) and waits at most `limit` for it to end: the child's exit
// status (fn's result, 0..255), or -1 when it had not ended by then (it is killed then). For a
// test that a call ends instead of blocking: a call blocked in the test process itself would
// hang the whole test program.
int RunInChildWithin(const std::function<int()>& fn, std::chrono::milliseconds limit);

// A child process (fork) that runs setUp, tells the parent whether it succeeded and then waits to
// be ended by a signal: for a test of what a process holds, or leaves behind, when a signal ends
// it in the middle of its work. The constructor returns once setUp has run in the child; the
// destructor kills (SIGKILL) and reaps a child still running.
class ChildAtWork {
public:
    explicit ChildAtWork(const std::function<bool()>& setUp);
    ~ChildAtWork();
    ChildAtWork(const ChildAtWork&) = delete;
    ChildAtWork& operator=(const ChildAtWork&) = delete;
    // setUp returned true in the child.
    bool Ready() const { return m_ready; }
    // Sends the signal and waits for the child to end: its wait status, or -1 when there is none.
    int EndWith(int signal);

private:
    int m_pid = -1;
    bool m_ready = false;
};

// Files that are no regular files, which every reader must refuse at once and every writer must
// leave as they are.
enum class SpecialFile {
    Fifo,      // a FIFO nobody writes to: open(2) for reading waits for a writer
    ZeroLink,  // a symbolic link to /dev/zero: reads never end
};
const char* NameOf(SpecialFile kind);
// Makes one at path; false when that fails.
bool MakeSpecialFile(SpecialFile kind, const std::filesystem::path& path);

// Every write past `bytes` of any file of this process fails with EFBIG, as on a full disk,
// while the object lives (RLIMIT_FSIZE; SIGXFSZ is ignored so the write returns the error).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

} // namespace testsupport
