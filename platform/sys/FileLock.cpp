#include "platform/sys/FileLock.h"

#include "platform/sys/Sys.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sys {

FileLock::~FileLock()
{
    Unlock();
}

FileLock::Result FileLock::Take(const std::wstring& path, bool wait)
{
    if (m_fd >= 0)
        return Result::Taken;
    // O_CLOEXEC: a child process (a player, a shell) must not inherit and so prolong the lock.
    const int fd = ::open(WideToUtf8(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Result::Failed;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (r != 0 && errno == EINTR && wait);
    if (r != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::Busy : Result::Failed;
    }
    m_fd = fd;
    return Result::Taken;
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
