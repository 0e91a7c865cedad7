// File system, paths, code page 932 and threads, as the program and the libraries use them.
//
// Wide strings are wchar_t (UTF-32 here) and are UTF-8 on the file system. Folder paths end in
// '/' and are joined to file names by plain concatenation. Multi-byte paths that cross to the
// libraries are in code page 932 (Shift_JIS with the vendor extensions); a library that opens
// one converts it back to UTF-8, so a Japanese folder name works end to end.
//
// Threading: every function here may be called from any thread.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// A path whose bytes are not valid UTF-8 cannot be held in a wide string without turning into
// another name (each bad byte becomes U+FFFD), so files would be written to one folder and looked
// for in another. Such a path is refused where it enters: ProgramPath and UserDataFolder then
// return empty and, when `unusable` is given, set it to the path with each bad byte written as
// \xNN, for a message that names it (it stays empty otherwise).

// Full path of the running program file (from /proc/self/exe); empty if it cannot be read or is
// not valid UTF-8 (see above).
std::wstring ProgramPath(std::string* unusable = nullptr);

bool IsValidUtf8(std::string_view bytes);
// The bytes with every one that is not part of valid UTF-8 written as \xNN.
std::string EscapeInvalidUtf8(std::string_view bytes);

std::string WideToUtf8(std::wstring_view text);   // invalid code points become U+FFFD
std::wstring Utf8ToWide(std::string_view text);   // invalid bytes become U+FFFD

// Wide text to code page 932. Returns false, with out empty, when a character has no code page
// 932 form or one that converts back to another character ("¥" to the backslash, "〜" U+301C to
// U+FF5E): the caller then passes the empty path on, so a path never names another file.
bool WideToCp932(std::wstring_view text, std::string& out);
// Code page 932 bytes to UTF-8; false, with out empty, when the bytes are not valid.
bool Cp932ToUtf8(std::string_view text, std::string& out);

// fopen of a wide path (UTF-8 on disk), with the C runtime's mode string ("rb", "wb" ...).
// Every read-only mode goes through OpenFileForReading, so a FIFO, device or socket is refused
// there for every reader of the program and the libraries alike.
std::FILE* OpenFile(const std::wstring& path, const char* mode);
// fopen of a code page 932 path; null when the path cannot be converted or opened.
std::FILE* OpenFileCp932(const char* path, const char* mode);
// Opens a file-system path (bytes, UTF-8 as a rule) for binary reading, only when it is a
// regular file: the open never waits (a FIFO without a writer would block in open(2) for good)
// and the type is checked on the opened descriptor, so no swap after a check can slip a FIFO or
// /dev/zero in. Null with errno set otherwise: EISDIR for a folder, EINVAL for any other kind of
// file (FIFO, socket, device), or the open's own error.
std::FILE* OpenFileForReading(const std::string& path);
// The whole of a small file (a settings or choice file a user may have replaced by anything):
// read through OpenFileForReading and never more than maxBytes + 1 bytes. False, with out empty
// and errno set, when it cannot be opened (see above), a read fails, or it holds more than
// maxBytes (EFBIG).
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& out);

// The per-user data folder of an application, with its trailing '/': $XDG_DATA_HOME/name/, or
// ~/.local/share/name/ when XDG_DATA_HOME is unset, empty or not an absolute path (as the XDG
// base directory rules say). The home folder is $HOME, else the password database's entry;
// empty when neither gives one, or when the folder is not valid UTF-8 (see above: `unusable`
// names it then). Nothing is created.
std::wstring UserDataFolder(std::wstring_view name, std::string* unusable = nullptr);
// True when the calling process may create and delete files in the folder (effective ids, and
// a read-only file system counts as not writable).
bool IsWritableFolder(const std::wstring& path);
// Creates the folder and every missing parent (mode 0700, as the XDG rules ask for data
// folders); true when the folder exists afterwards.
bool CreateFolders(const std::wstring& path);

bool IsExistingFile(const std::wstring& path);   // exists and is not a directory
// A plain file: not a folder, FIFO, socket or device (which could block or lie when read). A
// symbolic link counts by what it points to.
bool IsRegularFile(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
bool CreateFolder(const std::wstring& path);     // one level, like mkdir; false if it fails
bool DeleteFile(const std::wstring& path);       // false if it fails or is a directory
// Replaces `to` by `from` atomically (same folder): rename(2).
bool RenameFile(const std::wstring& from, const std::wstring& to);

// This process's id, for names that must not collide with another process's.
unsigned long ProcessId();
// True while a process of this id exists (one we may not signal counts too). An id that is not
// a process id at all (0, or past what the system can give) counts as running, so a name that
// only looks like ours is never taken for a dead process's leftover.
bool IsProcessRunning(unsigned long pid);

// Removes from `folder` the regular files whose names (no folder) `isOurs` accepts, and nothing
// else: never a folder, a symbolic link or another kind of file, and nothing at all when the
// folder itself is a symbolic link (a link out of the program's folder, to a user's folder or the
// system's temporary folder, is not ours to clean). Names are the file system's bytes. Returns
// how many were removed. For clean-ups of what a killed process of ours left behind.
std::size_t RemoveOwnFiles(const std::wstring& folder, bool (*isOurs)(std::string_view name));

// The decimal number at the start of text, up to the first character that is not a digit;
// false when there is none or it does not fit. Names that carry a process id are read with it.
bool ParseLeadingNumber(std::string_view text, unsigned long& value, std::size_t& digits);

// Starts the program file `path` (a full path) with `arguments` as its argv[1..], as a process
// of its own: no shell sees the arguments, and the process is nobody's child here (nothing is
// left for us to wait for when it ends). False, with errno set, when it could not be executed.
bool StartProgram(const std::wstring& path, const std::vector<std::wstring>& arguments);
// The path of the program file `name` in the running program's own folder (the programs of one
// install stand side by side); empty when the running program's path is unknown.
std::wstring SiblingProgramPath(std::wstring_view name);

// Starts a detached thread running fn(arg). Returns false when no thread could be made.
bool StartDetachedThread(void (*fn)(void*), void* arg);

} // namespace sys
