#include "platform/sys/FileLock.h"

#include "platform/sys/Sys.h"

#include <cerrno>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

FileLock::~FileLock()
{
    Unlock();
}

namespace {

// A lock taken on a file that has since been removed or replaced serialises nothing: the next
// process opens the new file under the path and locks that one. Tried again this often before
// the path counts as unusable (each retry means another process replaced the file meanwhile).
constexpr int kLockAttempts = 16;

// True when path still names the very file open as fd (same device and inode).
bool PathNamesFile(const std::string& path, int fd)
{
    struct stat atPath {}, open {};
    return ::stat(path.c_str(), &atPath) == 0 && ::fstat(fd, &open) == 0 && atPath.st_dev == open.st_dev &&
           atPath.st_ino == open.st_ino;
}

} // namespace

FileLock::Result FileLock::Take(const std::wstring& path, bool wait)
{
    if (m_fd >= 0)
        return Result::Taken;
    const std::string utf8 = WideToUtf8(path);
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // O_CLOEXEC: a child process (a player, a shell) must not inherit and so prolong the
        // lock. O_NONBLOCK: a FIFO put in the lock file's place must not hold the open for good.
        const int fd = ::open(utf8.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
        if (fd < 0)
            return Result::Failed;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Result::Failed;
        }
        int r;
        do {
            r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (r != 0 && errno == EINTR && wait);
        if (r != 0) {
            const bool busy = errno == EWOULDBLOCK;
            ::close(fd);
            return busy ? Result::Busy : Result::Failed;
        }
        if (PathNamesFile(utf8, fd)) {
            m_fd = fd;
            return Result::Taken;
        }
        ::close(fd); // the file was removed or replaced while we waited for it: lock the new one
    }
    return Result::Failed;
}

FileLock::Result FileLock::TryLock(const std::wstring& path)
{
    return Take(path, false);
}

bool FileLock::Lock(const std::wstring& path)
{
    return Take(path, true) == Result::Taken;
}

void FileLock::Unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing the only descriptor releases the lock
        m_fd = -1;
    }
}

} // namespace sys
