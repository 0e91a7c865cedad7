#include "platform/afx/File.h"

#include "platform/sys/AtomicFile.h"
#include "platform/sys/Sys.h"

#include <cerrno>
#include <sys/stat.h>

CFile::~CFile()
{
    // A file still open here was neither closed nor abandoned by its user; a written one is kept
    // only if it is complete, as Close() would.
    Close();
}

BOOL CFile::Open(const wchar_t* path, UINT flags, CFileException* error)
{
    auto fail = [&](int cause, int osError) {
        if (error)
            *error = CFileException(cause, osError, CString(path));
        return FALSE;
    };
    if (m_file)
        Close();
    m_failed = false;
    m_writing = false;
    if (!path || !*path)
        return fail(CFileException::badPath, 0);

    const UINT access = flags & 0x3;
    const std::wstring target(path);
    if (access == modeRead && !(flags & modeCreate)) {
        // fopen opens a directory for reading here; its first read then fails. A folder is not
        // a file to read, so it is refused like a missing one would be, before anything reads.
        if (sys::IsDirectory(target))
            return fail(CFileException::accessDenied, EISDIR);
        errno = 0;
        m_file = sys::OpenFile(target, "rb");
        if (!m_file)
            return fail(errno == ENOENT ? CFileException::fileNotFound : CFileException::genericException, errno);
        m_path = target;
        return TRUE;
    }
    if (access == modeWrite && (flags & modeCreate)) {
        if (sys::IsDirectory(target))
            return fail(CFileException::accessDenied, EISDIR);
        errno = 0;
        m_output = std::make_unique<sys::AtomicFile>();
        if (!m_output->Create(sys::WideToUtf8(target))) {
            const int e = errno;
            m_output.reset();
            return fail(e == ENOENT ? CFileException::badPath : CFileException::accessDenied, e);
        }
        m_file = m_output->file();
        m_path = target;
        m_writing = true;
        return TRUE;
    }
    return fail(CFileException::genericException, 0);
}

UINT CFile::Read(void* buffer, UINT count)
{
    if (!m_file || m_writing)
        throw CFileException(CFileException::genericException, 0, CString(m_path));
    if (count == 0)
        return 0;
    const std::size_t got = std::fread(buffer, 1, count, m_file);
    if (got < count && std::ferror(m_file))
        throw CFileException(CFileException::hardIO, errno, CString(m_path));
    return static_cast<UINT>(got);
}

void CFile::Write(const void* buffer, UINT count)
{
    if (!m_file || !m_writing)
        throw CFileException(CFileException::genericException, 0, CString(m_path));
    if (count == 0)
        return;
    errno = 0;
    if (std::fwrite(buffer, 1, count, m_file) != count) {
        m_failed = true;
        const int e = errno;
        throw CFileException(e == ENOSPC || e == EFBIG ? CFileException::diskFull : CFileException::hardIO, e,
                             CString(m_path));
    }
}

ULONGLONG CFile::GetLength() const
{
    struct stat st {};
    if (!m_file || fstat(fileno(m_file), &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<ULONGLONG>(st.st_size);
}

ULONGLONG CFile::GetPosition() const
{
    if (!m_file)
        return 0;
    const long at = std::ftell(m_file);
    return at < 0 ? 0 : static_cast<ULONGLONG>(at);
}

BOOL CFile::Close() noexcept
{
    if (!m_file)
        return TRUE;
    std::FILE* f = m_file;
    m_file = nullptr;
    if (!m_writing) {
        std::fclose(f);
        return TRUE;
    }
    m_writing = false;
    // Buffered bytes meet the disk only in the commit, so a full disk may first show there.
    std::unique_ptr<sys::AtomicFile> output = std::move(m_output);
    const bool ok = !m_failed && output->Commit();
    return ok ? TRUE : FALSE;
}

void CFile::Abort() noexcept
{
    if (!m_file)
        return;
    m_failed = true;
    Close();
}
