#include "platform/afx/Archive.h"

#include "platform/sys/Sys.h"

#include <algorithm>
#include <cstring>

CArchive::CArchive(CFile* pFile, UINT nMode, int nBufSize, void* /*lpBuf*/)
    : m_file(pFile),
      m_loading((nMode & load) != 0),
      m_noFlushOnDelete((nMode & bNoFlushOnDelete) != 0),
      m_buffer(static_cast<std::size_t>(std::max(nBufSize, 128)))
{
}

CArchive::~CArchive()
{
    if (m_noFlushOnDelete)
        m_file = nullptr;
    Close();
}

UINT CArchive::Read(void* buffer, UINT count)
{
    if (!m_file || !m_loading)
        throw CArchiveException(CArchiveException::writeOnly);
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_pos == m_end) {
            m_pos = 0;
            m_end = m_file->Read(m_buffer.data(), static_cast<UINT>(m_buffer.size()));
            if (m_end == 0)
                break;
        }
        const std::size_t n = std::min<std::size_t>(count - done, m_end - m_pos);
        std::memcpy(out + done, m_buffer.data() + m_pos, n);
        m_pos += n;
        done += static_cast<UINT>(n);
    }
    return done;
}

void CArchive::ReadExact(void* buffer, UINT count)
{
    if (Read(buffer, count) != count)
        throw CArchiveException(CArchiveException::endOfFile);
}

void CArchive::Write(const void* buffer, UINT count)
{
    if (!m_file || m_loading)
        throw CArchiveException(CArchiveException::readOnly);
    const auto* in = static_cast<const BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_pos == m_buffer.size())
            Flush();
        const std::size_t n = std::min<std::size_t>(count - done, m_buffer.size() - m_pos);
        std::memcpy(m_buffer.data() + m_pos, in + done, n);
        m_pos += n;
        done += static_cast<UINT>(n);
    }
}

void CArchive::Flush()
{
    if (!m_file || m_loading || m_pos == 0)
        return;
    const UINT n = static_cast<UINT>(m_pos);
    m_pos = 0;
    m_file->Write(m_buffer.data(), n);
}

void CArchive::Close() noexcept
{
    if (!m_file)
        return;
    if (!m_loading) {
        try {
            Flush();
        } catch (...) {
            // CFile::Write has marked the file failed; its Close() will discard it.
        }
    }
    m_file = nullptr;
}

void CArchive::Abort() noexcept
{
    if (m_file && !m_loading)
        m_file->Abort();
    m_file = nullptr;
    m_pos = m_end = 0;
}

ULONGLONG CArchive::BytesRemaining() const
{
    if (!m_file || !m_loading)
        return 0;
    const ULONGLONG length = m_file->GetLength();
    const ULONGLONG position = m_file->GetPosition();
    return (length > position ? length - position : 0) + (m_end - m_pos);
}

namespace {

template <class T>
T FromLittleEndian(const BYTE* b)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
    return static_cast<T>(v);
}

template <class T>
void ToLittleEndian(T value, BYTE* b)
{
    const auto v = static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
    for (std::size_t i = 0; i < sizeof(T); ++i)
        b[i] = static_cast<BYTE>(v >> (8 * i));
}

} // namespace

CArchive& CArchive::operator<<(BYTE v) { Write(&v, 1); return *this; }
CArchive& CArchive::operator<<(WORD v) { BYTE b[2]; ToLittleEndian(v, b); Write(b, 2); return *this; }
CArchive& CArchive::operator<<(int v) { BYTE b[4]; ToLittleEndian(static_cast<std::int32_t>(v), b); Write(b, 4); return *this; }
CArchive& CArchive::operator<<(DWORD v) { BYTE b[4]; ToLittleEndian(v, b); Write(b, 4); return *this; }

CArchive& CArchive::operator>>(BYTE& v) { ReadExact(&v, 1); return *this; }
CArchive& CArchive::operator>>(WORD& v) { BYTE b[2]; ReadExact(b, 2); v = FromLittleEndian<WORD>(b); return *this; }
CArchive& CArchive::operator>>(int& v) { BYTE b[4]; ReadExact(b, 4); v = FromLittleEndian<std::int32_t>(b); return *this; }
CArchive& CArchive::operator>>(DWORD& v) { BYTE b[4]; ReadExact(b, 4); v = FromLittleEndian<DWORD>(b); return *this; }

CArchive& CArchive::operator<<(const CString& s)
{
    // wchar_t is UTF-32 here; the record counts UTF-16 code units.
    std::vector<BYTE> units;
    units.reserve(static_cast<std::size_t>(s.GetLength()) * 2);
    auto put = [&](unsigned u) {
        units.push_back(static_cast<BYTE>(u & 0xFF));
        units.push_back(static_cast<BYTE>(u >> 8));
    };
    for (wchar_t wc : s.Str()) {
        auto c = static_cast<std::uint32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    const std::uint64_t length = units.size() / 2;
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    if (length < 0xFF) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
    } else if (length < 0xFFFFFFFF) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(length);
    } else {
        throw CArchiveException(CArchiveException::genericException);
    }
    if (!units.empty())
        Write(units.data(), static_cast<UINT>(units.size()));
    return *this;
}

ULONGLONG CArchive::ReadStringLength(bool& wide)
{
    wide = false;
    BYTE b = 0;
    *this >> b;
    if (b < 0xFF)
        return b;
    WORD w = 0;
    *this >> w;
    if (w == 0xFFFE) {
        wide = true;
        *this >> b;
        if (b < 0xFF)
            return b;
        *this >> w;
    }
    if (w < 0xFFFF)
        return w;
    DWORD d = 0;
    *this >> d;
    if (d < 0xFFFFFFFF)
        return d;
    BYTE q[8];
    ReadExact(q, 8);
    return FromLittleEndian<std::uint64_t>(q);
}

CArchive& CArchive::operator>>(CString& s)
{
    bool wide = false;
    const ULONGLONG length = ReadStringLength(wide);
    const ULONGLONG available = BytesRemaining();
    // The length comes from the file: a record that claims more than the file holds is a
    // truncated or forged file, refused before any allocation.
    if (length > available || (wide && length > available / 2))
        throw CArchiveException(CArchiveException::endOfFile);
    const std::size_t bytes = static_cast<std::size_t>(wide ? length * 2 : length);
    std::vector<BYTE> raw(bytes);
    if (bytes)
        ReadExact(raw.data(), static_cast<UINT>(bytes));

    std::wstring text;
    if (wide) {
        text.reserve(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < bytes; i += 2) {
            const unsigned u = raw[i] | (raw[i + 1] << 8);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes) {
                const unsigned low = raw[i + 2] | (raw[i + 3] << 8);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    text += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            text += (u >= 0xD800 && u <= 0xDFFF) ? L'\uFFFD' : static_cast<wchar_t>(u);
        }
    } else {
        // The single-byte form is in the writer's ANSI code page, taken as code page 932.
        std::string utf8;
        if (sys::Cp932ToUtf8(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), utf8))
            text = sys::Utf8ToWide(utf8);
        else
            text.assign(raw.size(), L'\uFFFD');
    }
    s = CString(std::move(text));
    return *this;
}
