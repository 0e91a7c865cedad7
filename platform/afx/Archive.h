// CArchive: the framework's buffered binary archive over a CFile, in load or store mode.
//
// Values are little-endian: BYTE, WORD, 32-bit int and DWORD. Strings use the framework's string
// record: an optional wide marker (byte FF, word FFFE), then the length in characters (one byte
// below 255; else FF and a word below FFFE; else FF FFFF and a dword; a dword of FFFFFFFF is
// followed by a 64-bit length), then the characters (UTF-16LE after the marker, otherwise single
// bytes in code page 932). Writing always uses the wide form with the shortest length.
//
// Errors are exceptions: CArchiveException(endOfFile) when the file ends early or a string record
// announces more characters than the file still holds (checked before anything is allocated),
// CFileException when the file layer fails. Close() and the destructor never throw: a store whose
// final flush fails leaves the CFile marked failed, so CFile::Close() discards it.
//
// Threading: one object belongs to one thread.
#pragma once

#include "platform/afx/AfxException.h"
#include "platform/afx/CString.h"
#include "platform/afx/File.h"

#include <cstdint>
#include <vector>

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

    // nBufSize: bytes buffered between the archive and the file (at least 128). lpBuf is accepted
    // for the framework's signature and unused: the archive owns its buffer.
    CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsStoring() const { return m_loading ? FALSE : TRUE; }

    // Load: bytes read, fewer only at the end of the file. Store: all bytes or an exception.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(int v);
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(const CString& s);
    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(int& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(CString& s);

    // Store: writes the buffer to the file (may throw). Load: no effect.
    void Flush();
    // Store: flushes, swallowing a failure (the file is then marked failed). Detaches the file.
    void Close() noexcept;
    // Detaches without flushing; a store in progress is discarded through CFile::Abort.
    void Abort() noexcept;

    // Load: bytes still to be read from the buffer and the file.
    ULONGLONG BytesRemaining() const;

private:
    void ReadExact(void* buffer, UINT count);
    ULONGLONG ReadStringLength(bool& wide);

    CFile* m_file = nullptr;
    bool m_loading = false;
    bool m_noFlushOnDelete = false;
    std::vector<BYTE> m_buffer;
    std::size_t m_pos = 0;   // load: next byte to hand out; store: bytes buffered
    std::size_t m_end = 0;   // load: bytes in the buffer
};
