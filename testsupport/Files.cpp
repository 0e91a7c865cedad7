/*
 * Gives tests real files, child processes and resource limits, with cleanup tied to object
 * lifetime. Temporary paths all hang from one lazily made process folder, which WriteTemp reaches
 * through TempPath before handing the bytes to WriteBytes. The two fork helpers flush stdio before
 * forking, and their children never return into the test program: one leaves through _Exit, the
 * other waits for a signal.
 */
#include "testsupport/Files.h"

#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

TempFolder::TempFolder(const std::string& prefix)
{
    // mkdtemp overwrites the six X's in place, so the pattern needs a writable buffer and becomes
    // the path only afterwards.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // A test without its folder would write elsewhere: stop here instead.
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

const fs::path& ProcessTempFolder()
{
    // Created on the first call and removed by static destruction; a forked child that ends
    // through _Exit or SIGKILL skips that, so the parent keeps its folder.
    static const TempFolder folder("tess-test-" + std::to_string(::getpid()));
    return folder.Path();
}

fs::path TempPath(const std::string& name)
{
    return ProcessTempFolder() / name;
}

std::string WriteTemp(const std::string& name, const Bytes& bytes)
{
    const fs::path path = TempPath(name);
    WriteBytes(path, bytes);
    return path.string();
}

bool RunQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes ReadBytes(const fs::path& path)
{
    std::error_code ec;
    // Checked before opening: a FIFO would block the open and a link to /dev/zero would never
    // reach its end.
    if (!fs::is_regular_file(path, ec))
        return {};
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool WriteBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the last buffered bytes, so a write that fails only then still makes the
    // result false.
    out.close();
    return static_cast<bool>(out);
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_saved);
    rlimit lim = m_saved;
    // Only the soft limit drops; the hard limit stays, so the destructor may raise it again
    // without privileges.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &m_saved);
}

int RunInChildWithin(const std::function<int()>& fn, std::chrono::milliseconds limit)
{
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0)
        return -2;
    if (child == 0) {
        int result = 1;
        try {
            result = fn();
        } catch (...) {
        }
        // The parent sees only the low 8 bits: a result of 300 arrives as 44. An exception leaves
        // 1.
        std::_Exit(result);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
}

ChildAtWork::ChildAtWork(const std::function<bool()>& setUp)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        bool ok = false;
        try {
            ok = setUp();
        } catch (...) {
        }
        const char c = ok ? 'y' : 'n';
        (void)!::write(fds[1], &c, 1);
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    m_pid = child;
    char c = 0;
    // The parent's write end is already closed, so a child that dies in setUp yields end of file
    // here instead of a hang.
    m_ready = child > 0 && ::read(fds[0], &c, 1) == 1 && c == 'y';
    ::close(fds[0]);
}

ChildAtWork::~ChildAtWork()
{
    if (m_pid > 0)
        EndWith(SIGKILL);
}

int ChildAtWork::EndWith(int signal)
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, signal);
    int status = 0;
    const bool reaped = ::waitpid(m_pid, &status, 0) == m_pid;
    // Forgetting the pid keeps the destructor from signalling a reaped process.
    m_pid = -1;
    return reaped ? status : -1;
}

const char* NameOf(SpecialFile kind)
{
    return kind == SpecialFile::Fifo ? "FIFO" : "link to /dev/zero";
}

bool MakeSpecialFile(SpecialFile kind, const fs::path& path)
{
    if (kind == SpecialFile::Fifo)
        return ::mkfifo(path.c_str(), 0600) == 0;
    std::error_code ec;
    fs::create_symlink("/dev/zero", path, ec);
    return !ec;
}

} // namespace testsupport
