#include "platform/sys/AtomicFile.h"

#include "platform/sys/Sys.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

// Bytes of the target's name kept in the temporary's: enough to tell whose temporary it is.
constexpr std::size_t kStemBytes = 32;
// Stale temporaries of a recycled pid stepped over before giving up.
constexpr int kCreateAttempts = 16;

std::atomic<unsigned long> g_counter{0};

// Cuts at most `limit` bytes without splitting a UTF-8 sequence.
std::string Utf8Prefix(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The temporaries of unfinished writes, for the termination handler: a fixed table, since a
// signal handler may neither allocate nor take a lock. A slot is claimed, filled, then published;
// the handler reads published slots only. Writes beyond the table are simply not tracked (the
// folder's next lock holder removes what they leave).
constexpr int kTrackedWrites = 32;
struct TrackedWrite {
    std::atomic<bool> claimed{false};
    std::atomic<bool> published{false};
    char path[PATH_MAX] = {};
};
TrackedWrite g_tracked[kTrackedWrites];

int Track(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kTrackedWrites; ++i) {
        bool expected = false;
        if (!g_tracked[i].claimed.compare_exchange_strong(expected, true))
            continue;
        std::memcpy(g_tracked[i].path, path.c_str(), path.size() + 1);
        g_tracked[i].published.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void Untrack(int& slot)
{
    if (slot < 0)
        return;
    g_tracked[slot].published.store(false, std::memory_order_release);
    g_tracked[slot].claimed.store(false, std::memory_order_release);
    slot = -1;
}

void RemoveTemporariesAndEnd(int signal)
{
    for (TrackedWrite& t : g_tracked)
        if (t.published.load(std::memory_order_acquire))
            ::unlink(t.path);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// 0 when the target may be replaced: missing, or a regular file (a link counts by what it names,
// and only the link is replaced); else the errno that refuses it.
int RefusalOf(const std::string& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return 0;
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
}

} // namespace

std::string AtomicTempNamePrefix(const std::string& targetName)
{
    return "." + Utf8Prefix(targetName, kStemBytes) + ".";
}

bool WriteWholeFile(const std::string& target, const void* data, std::size_t bytes)
{
    AtomicFile file;
    if (!file.Create(target))
        return false;
    if (!file.Write(data, bytes)) {
        const int e = errno; // the clean-up must not hide why the write failed
        file.Abandon();
        errno = e;
        return false;
    }
    return file.Commit();
}

bool CopyWholeFile(const std::string& from, const std::string& to)
{
    std::FILE* in = OpenFileForReading(from);
    if (in == nullptr)
        return false;
    AtomicFile file;
    bool ok = file.Create(to);
    char buffer[1 << 16];
    for (std::size_t n; ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = file.Write(buffer, n);
    int e = errno;
    if (ok && std::ferror(in)) {
        ok = false;
        e = EIO;
    }
    std::fclose(in);
    if (!ok) {
        file.Abandon();
        errno = e;
        return false;
    }
    return file.Commit();
}

std::string AtomicTempPath(const std::string& target, long pid, unsigned long counter)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + AtomicTempNamePrefix(name) + std::to_string(pid) + "." + std::to_string(counter) + ".tmp";
}

bool IsOrphanedTemporary(std::string_view name)
{
    // ".<stem>.<pid>.<counter>.tmp", parsed from the end: the stem may hold dots of its own.
    constexpr std::string_view kSuffix = ".tmp";
    if (name.size() < 1 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix))
        return false;
    std::string_view rest = name.substr(0, name.size() - kSuffix.size());
    unsigned long number = 0;
    std::size_t digits = 0;
    const std::size_t counterDot = rest.rfind('.');
    if (counterDot == std::string_view::npos || counterDot == 0)
        return false;
    const std::string_view counter = rest.substr(counterDot + 1);
    if (!ParseLeadingNumber(counter, number, digits) || digits != counter.size())
        return false;
    rest = rest.substr(0, counterDot);
    const std::size_t pidDot = rest.rfind('.');
    if (pidDot == std::string_view::npos || pidDot < 2) // "." and a stem of one byte at least
        return false;
    const std::string_view pid = rest.substr(pidDot + 1);
    if (!ParseLeadingNumber(pid, number, digits) || digits != pid.size())
        return false;
    return !IsProcessRunning(number);
}

std::size_t RemoveOrphanedTemporaries(const std::wstring& folder)
{
    return RemoveOwnFiles(folder, &IsOrphanedTemporary);
}

void RemoveTemporariesOnTerminationSignals()
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = &RemoveTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        for (int other : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&action.sa_mask, other); // one removal at a time
        ::sigaction(signal, &action, nullptr);
    }
}

AtomicFile::~AtomicFile()
{
    Abandon();
}

bool AtomicFile::Create(const std::string& target)
{
    Abandon();
    if (target.empty() || target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    if (const int refusal = RefusalOf(target); refusal != 0) {
        errno = refusal;
        return false;
    }
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        const std::string temp = AtomicTempPath(target, static_cast<long>(::getpid()), g_counter.fetch_add(1));
        // 0666 before the umask, as fopen would create the final file.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        m_file = ::fdopen(fd, "wb");
        if (!m_file) {
            const int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            errno = e;
            return false;
        }
        m_target = target;
        m_tempPath = temp;
        m_slot = Track(temp);
        return true;
    }
    return false;
}

bool AtomicFile::Write(const void* data, std::size_t bytes)
{
    return m_file && (bytes == 0 || std::fwrite(data, 1, bytes, m_file) == bytes);
}

bool AtomicFile::Commit()
{
    if (!m_file)
        return false;
    std::FILE* f = m_file;
    m_file = nullptr;
    // A full disk may show only when the buffered bytes are flushed, or when they are synced.
    bool ok = std::ferror(f) == 0;
    int e = ok ? 0 : EIO;
    if (ok && (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0)) {
        ok = false;
        e = errno;
    }
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // Checked again: the target may have been replaced by a FIFO or device while we wrote.
    if (ok && (e = RefusalOf(m_target)) != 0)
        ok = false;
    if (ok && std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok)
        ::unlink(m_tempPath.c_str());
    // After the rename: until then a signal must still remove the temporary. Once renamed, the
    // name is gone and an unlink of it by the handler would do nothing.
    Untrack(m_slot);
    m_tempPath.clear();
    m_target.clear();
    errno = e;
    return ok;
}

void AtomicFile::Abandon()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempPath.empty()) {
        const int e = errno;
        ::unlink(m_tempPath.c_str());
        Untrack(m_slot);
        errno = e;
        m_tempPath.clear();
    }
    m_target.clear();
}

} // namespace sys
