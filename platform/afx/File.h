// CFile: a binary file opened either for reading or for writing a new file.
//
// A file opened with modeCreate | modeWrite is written through sys::AtomicFile (a temporary name in
// the same folder) and renamed over the real name only when Close() finds every write, the flush
// and the close successful. A failed or abandoned write therefore leaves the previous file (or no
// file) under the name, never a truncated one; the cost is one sync and one rename per save and a
// stale hidden temporary if the process dies mid-write.
//
// Threading: one object belongs to one thread.
#pragma once

#include "platform/afx/AfxException.h"
#include "platform/afx/CString.h"
#include "platform/sys/AtomicFile.h"
#include "platform/win/WinApi.h"

#include <cstdio>
#include <memory>
#include <string>

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyWrite = 0x0020,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        typeBinary = 0x8000,
    };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Supported: modeRead (an existing file) and modeCreate | modeWrite (a new or replaced file);
    // share and type flags are accepted and mean nothing here. Returns FALSE, filling *error when
    // given, if the file cannot be opened or the mode is not one of these.
    BOOL Open(const wchar_t* path, UINT flags, CFileException* error = nullptr);

    // Bytes read (fewer only at the end of the file). Throws CFileException on a read error.
    UINT Read(void* buffer, UINT count);
    // Throws CFileException (diskFull or hardIO) when not every byte was written; the file is then
    // marked failed and Close() will not put it in place.
    void Write(const void* buffer, UINT count);

    ULONGLONG GetLength() const;    // bytes in the file (for a file being read)
    ULONGLONG GetPosition() const;

    // Closes the file. For a file being written: TRUE when it is complete under its name; FALSE
    // when any write had failed or the flush, close or rename fails (the partial file is removed).
    // Never throws. Closing a closed file returns TRUE.
    BOOL Close() noexcept;
    // Closes without committing: a file being written is discarded.
    void Abort() noexcept;

private:
    std::FILE* m_file = nullptr;
    bool m_writing = false;
    bool m_failed = false;
    std::wstring m_path;
    std::unique_ptr<sys::AtomicFile> m_output;   // while writing; m_file is its stream
};
