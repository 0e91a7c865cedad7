#include "platform/sys/AtomicFile.h"

#include <atomic>
#include <cerrno>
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

} // namespace

std::string AtomicTempNamePrefix(const std::string& targetName)
{
    return "." + Utf8Prefix(targetName, kStemBytes) + ".";
}

std::string AtomicTempPath(const std::string& target, long pid, unsigned long counter)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + AtomicTempNamePrefix(name) + std::to_string(pid) + "." + std::to_string(counter) + ".tmp";
}

AtomicFile::~AtomicFile()
{
    Abandon();
}

bool AtomicFile::Create(const std::string& target)
{
    Abandon();
    struct stat st {};
    if (target.empty() || target.back() == '/') {
        errno = EISDIR;
        return false;
    }
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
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
    if (ok && std::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok)
        ::unlink(m_tempPath.c_str());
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
        errno = e;
        m_tempPath.clear();
    }
    m_target.clear();
}

} // namespace sys
