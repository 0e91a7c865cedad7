// An exclusive advisory lock on a file (flock), for serialising work between processes that
// share a folder. The kernel drops the lock when the holder's descriptor is closed, so a process
// that dies, however it dies, never leaves the lock taken.
//
// Two FileLock objects conflict even inside one process (each opens the file anew), so the lock
// also serialises work within a process.
//
// Threading: one object is used by one thread at a time; different objects may be used from any
// threads.
#pragma once

#include <string>

namespace sys {

class FileLock {
public:
    enum class Result { Taken, Busy, Failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock on path (created when missing) without waiting. Busy while another holder
    // has it; Failed when the file cannot be opened or locked. Taking a held lock again is Taken.
    Result TryLock(const std::wstring& path);
    // Takes the lock on path, waiting as long as another holder has it. False on failure.
    bool Lock(const std::wstring& path);
    void Unlock();
    bool IsHeld() const { return m_fd >= 0; }

private:
    Result Take(const std::wstring& path, bool wait);
    int m_fd = -1;
};

} // namespace sys
