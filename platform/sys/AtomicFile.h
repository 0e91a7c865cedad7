// A file that appears complete under its name or not at all.
//
// Every writer of a file another part reads later (cache files, job outputs, the settings, the
// tools' files) goes through this: the bytes are written under a temporary name in the target's
// own folder, flushed to the disk, and renamed over the target only then. A reader therefore sees
// the previous file (or none) until the new one is whole, and a failed or abandoned write leaves
// nothing behind but, after a crash, a hidden temporary.
//
// The temporary name is ".<up to 32 bytes of the target's name>.<pid>.<counter>.tmp": short, so
// a target name of 255 bytes still has a temporary; unique to the process and the call, so two
// processes or threads writing the same target never share one. It is created exclusively; a
// stale one of the same name (a dead process whose pid came back) is stepped over.
//
// Threading: one object belongs to one thread; any number of objects may run in parallel.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace sys {

class AtomicFile {
public:
    AtomicFile() = default;
    // Removes the temporary unless Commit() succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary for `target` (a file-system path, UTF-8). False, with errno set,
    // when the target names a folder (EISDIR), names an existing file of another kind than a
    // regular file (EEXIST: a device, FIFO or socket, or a link to one, is never replaced: a
    // rename over /dev/null would turn it into a plain file for the whole machine), or the
    // temporary cannot be created.
    bool Create(const std::string& target);
    // The temporary, open for binary writing; null before Create() and after Commit()/Abandon().
    std::FILE* file() const { return m_file; }
    bool Write(const void* data, std::size_t bytes);
    // Flushes, syncs and closes the temporary, then renames it over the target. False, with
    // errno set, when any of these fails or the target has become a file of another kind (as
    // for Create); the temporary is removed then. Call once.
    bool Commit();
    // Closes and removes the temporary.
    void Abandon();
    const std::string& TempPath() const { return m_tempPath; }

private:
    std::FILE* m_file = nullptr;
    std::string m_target;
    std::string m_tempPath;
    int m_slot = -1; // the termination handler's entry for the temporary, or -1
};

// The whole of a small file in one call, through an AtomicFile: `bytes` bytes at data (data may
// be null when bytes is 0) become the file `target` (UTF-8), complete or not at all. False, with
// errno set as by Create, Write or Commit, when anything fails; target is then as it was and no
// temporary is left.
bool WriteWholeFile(const std::string& target, const void* data, std::size_t bytes);
inline bool WriteWholeFile(const std::string& target, std::string_view bytes)
{
    return WriteWholeFile(target, bytes.data(), bytes.size());
}

// A copy of the regular file `from` (read through OpenFileForReading: never a FIFO or a device)
// as `to`, through an AtomicFile: complete or not at all. False, with errno set, when `from`
// cannot be read or `to` cannot be written; `to` is then as it was.
bool CopyWholeFile(const std::string& from, const std::string& to);

// The temporary name for `target` with the given process id and counter (see above); exposed so
// that the tests can check its form.
std::string AtomicTempPath(const std::string& target, long pid, unsigned long counter);
// How the name (no folder) of every temporary for a target of this name begins: "." and up to 32
// bytes of the name, then ".". For a clean-up that must tell whose temporaries it sees.
std::string AtomicTempNamePrefix(const std::string& targetName);

// From now on SIGTERM, SIGINT and SIGHUP (those still at their default action) first remove
// the temporaries of this process's unfinished writes, then end the process as before: a tool
// ended by its terminal or by kill leaves no hidden partial file behind. (A process that handles
// these signals itself, as the window does, ends its writes through their destructors instead.)
// Call once, early in main.
void RemoveTemporariesOnTerminationSignals();

// True when `name` (no folder) has the temporary's form ".<stem>.<pid>.<counter>.tmp" and its
// writer, the process pid, is gone: what a writer killed during its write (SIGKILL, a power cut)
// leaves behind, which no later run would otherwise remove.
bool IsOrphanedTemporary(std::string_view name);
// Removes the orphaned temporaries of `folder` (see sys::RemoveOwnFiles: regular files only, and
// nothing in a folder that is a link). Returns how many were removed.
std::size_t RemoveOrphanedTemporaries(const std::wstring& folder);

} // namespace sys
