/*
 * Implements the string's slicing and searching on top of std::wstring, and the printf-style
 * formatter behind Format and AppendFormat. Slicing clamps its arguments to the string, while
 * searching answers -1 for a start outside it. FormatInto walks the format once, gathers each
 * specification in a Field, takes the next FormatArg and passes both to AppendNumber or
 * AppendPadded, which append to the caller's string. The kind stored in the argument, not the
 * conversion letter, decides which of its members is read.
 */
#include "platform/afx/CString.h"

#include "platform/sys/Sys.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

CString::CString(const wchar_t* text, int length)
{
    // Copies exactly length characters without looking for a terminator, so text must hold that
    // many. Null, or a length of 0 or less, leaves the string empty.
    if (text && length > 0)
        m_text.assign(text, static_cast<std::size_t>(length));
}

CString::CString(wchar_t ch, int repeat)
{
    if (repeat > 0)
        m_text.assign(static_cast<std::size_t>(repeat), ch);
}

int CString::Compare(const wchar_t* other) const
{
    // Null compares like the empty string, and operator== with a wide pointer inherits that.
    const int r = m_text.compare(other ? other : L"");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

CString CString::Left(int count) const
{
    const std::size_t n = static_cast<std::size_t>(std::clamp(count, 0, GetLength()));
    return CString(m_text.substr(0, n));
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    const int start = std::clamp(first, 0, GetLength());
    // The count is limited to what remains after start: in a string of 5, Mid(3, 9) gives start 3
    // and n 2. A negative first becomes 0 without shortening count.
    const int n = std::clamp(count, 0, GetLength() - start);
    return CString(m_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(n)));
}

CString CString::Right(int count) const
{
    const int n = std::clamp(count, 0, GetLength());
    return CString(m_text.substr(static_cast<std::size_t>(GetLength() - n)));
}

int CString::Find(wchar_t ch, int start) const
{
    if (start < 0 || start > GetLength())
        return -1;
    const auto at = m_text.find(ch, static_cast<std::size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const wchar_t* sub, int start) const
{
    // A start equal to the length is allowed; an empty sub then matches there and the length is
    // returned.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const auto at = m_text.find(sub, static_cast<std::size_t>(start));
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(wchar_t ch) const
{
    const auto at = m_text.rfind(ch);
    return at == std::wstring::npos ? -1 : static_cast<int>(at);
}

namespace afx_detail {
namespace {

struct Field {
    std::string flags;   // any of "-+ #0"
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
};

void AppendNarrowAscii(std::wstring& out, const char* text, int length)
{
    // Going through unsigned char keeps a byte above 127 from becoming negative where char is
    // signed.
    for (int i = 0; i < length; ++i)
        out += static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
}

// Numbers go through the C library's narrow printf: its output is ASCII only.
template <class T>
void AppendNumber(std::wstring& out, const Field& field, const char* lengthAndConv, T value)
{
    // Rebuilds a narrow specification from the parsed parts, such as %-8.3f from flag '-', width
    // 8, precision 3 and "f". T must be the type that lengthAndConv names, because snprintf
    // receives value as an unchecked vararg.
    std::string fmt = "%" + field.flags;
    if (field.width >= 0)
        fmt += std::to_string(field.width);
    if (field.precision >= 0)
        fmt += "." + std::to_string(field.precision);
    fmt += lengthAndConv;
    char small[128];
    const int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    if (n < 0)
        return;
    // snprintf returns the full length without the terminator even when it had to cut. So 127
    // characters fit in small, and 128 need the second pass with a buffer of 129.
    if (static_cast<std::size_t>(n) < sizeof small) {
        AppendNarrowAscii(out, small, n);
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
    AppendNarrowAscii(out, big.data(), n);
}

void AppendPadded(std::wstring& out, const Field& field, std::wstring_view text)
{
    // Precision cuts before width pads: %-6.3s with "abcdef" keeps "abc" and adds three blanks
    // after it. Of the flags, only '-' has an effect here.
    if (field.precision >= 0 && text.size() > static_cast<std::size_t>(field.precision))
        text = text.substr(0, static_cast<std::size_t>(field.precision));
    const std::size_t width = field.width > 0 ? static_cast<std::size_t>(field.width) : 0;
    const std::size_t pad = width > text.size() ? width - text.size() : 0;
    const bool left = field.flags.find('-') != std::string::npos;
    if (!left)
        out.append(pad, L' ');
    out.append(text);
    if (left)
        out.append(pad, L' ');
}

long long AsSigned(const FormatArg& a)
{
    // Text and pointer arguments reach the default and count as 0, so %d prints 0 for them.
    switch (a.kind) {
    case FormatArg::Kind::Signed: return a.s;
    case FormatArg::Kind::Unsigned: return static_cast<long long>(a.u);
    case FormatArg::Kind::Floating: return static_cast<long long>(a.d);
    default: return 0;
    }
}

// An int argument printed with %x or %u shows its 32-bit pattern, as it would through varargs.
unsigned long long AsUnsigned(const FormatArg& a)
{
    switch (a.kind) {
    case FormatArg::Kind::Signed:
        // FormatArg does not record how wide the original integer was, so a negative value that
        // fits in 32 bits is shown in 32 bits: -1 with %x gives ffffffff. Anything lower keeps its
        // 64-bit pattern.
        if (a.s < 0 && a.s >= -2147483648LL)
            return static_cast<unsigned int>(static_cast<int>(a.s));
        return static_cast<unsigned long long>(a.s);
    case FormatArg::Kind::Unsigned: return a.u;
    case FormatArg::Kind::Floating: return static_cast<unsigned long long>(a.d);
    default: return 0;
    }
}

} // namespace

void FormatInto(std::wstring& out, const wchar_t* format, const FormatArg* args, std::size_t count)
{
    if (!format)
        return;
    std::size_t next = 0;
    // Hands out the arguments in order, '*' widths and precisions included, and null once they run
    // out, so each caller must check.
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        Field field;
        // The test for the terminator is needed: wcschr also finds the null at the end of its set,
        // and the loop would run past the format.
        while (*p && std::wcschr(L"-+ #0", *p)) {
            field.flags += static_cast<char>(*p);
            ++p;
        }
        if (*p == L'*') {
            const FormatArg* a = take();
            int w = a ? static_cast<int>(AsSigned(*a)) : 0;
            // A negative '*' width means left alignment with the positive width, as in printf.
            if (w < 0) {
                field.flags += '-';
                w = -w;
            }
            field.width = w;
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9') {
                // max turns the "none" value -1 into 0 before the first digit, so "12" goes from
                // -1 to 1 to 12. The cap keeps a long run of digits from overflowing int.
                field.width = std::max(field.width, 0) * 10 + (*p - L'0');
                if (field.width > 100000) field.width = 100000;
                ++p;
            }
        }
        if (*p == L'.') {
            ++p;
            // A '.' without digits means precision 0, not none: %.s prints no text, only the
            // padding.
            field.precision = 0;
            if (*p == L'*') {
                const FormatArg* a = take();
                const int pr = a ? static_cast<int>(AsSigned(*a)) : 0;
                field.precision = pr < 0 ? -1 : pr;
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9') {
                    field.precision = field.precision * 10 + (*p - L'0');
                    if (field.precision > 100000) field.precision = 100000;
                    ++p;
                }
            }
        }
        // Length modifiers only select narrow/wide for strings; numbers take the argument's type.
        bool narrowText = false;
        bool wideText = false;
        // Each test reads the next character only after the previous one matched, so a format that
        // ends inside I64 is not read past its terminator.
        for (;;) {
            if (*p == L'h') { narrowText = true; ++p; }
            else if (*p == L'l' || *p == L'w') { wideText = true; ++p; }
            else if (*p == L'L' || *p == L'z' || *p == L'j' || *p == L't' || *p == L'q') { ++p; }
            else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') { p += 3; }
            else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') { p += 3; }
            else break;
        }
        (void)wideText;
        const wchar_t conv = *p;
        // The format ended inside a specification. Leaving here prints nothing for it and stops
        // the loop's ++p from stepping over the terminator.
        if (!conv)
            break;

        switch (conv) {
        case L'd':
        case L'i': {
            if (const FormatArg* a = take())
                AppendNumber(out, field, "lld", AsSigned(*a));
            break;
        }
        case L'u': case L'x': case L'X': case L'o': {
            if (const FormatArg* a = take()) {
                const char* c = conv == L'u' ? "llu" : conv == L'x' ? "llx" : conv == L'X' ? "llX" : "llo";
                AppendNumber(out, field, c, AsUnsigned(*a));
            }
            break;
        }
        case L'e': case L'E': case L'f': case L'F': case L'g': case L'G': case L'a': case L'A': {
            if (const FormatArg* a = take()) {
                // Integers are accepted too and converted first, since the conversions below need
                // a double: 3 with %f prints 3.000000.
                const double v = a->kind == FormatArg::Kind::Floating ? a->d
                               : a->kind == FormatArg::Kind::Unsigned ? static_cast<double>(a->u)
                               : static_cast<double>(AsSigned(*a));
                const char c[2] = {static_cast<char>(conv), '\0'};
                AppendNumber(out, field, c, v);
            }
            break;
        }
        case L'c':
        case L'C': {
            if (const FormatArg* a = take()) {
                const wchar_t ch = static_cast<wchar_t>(AsUnsigned(*a));
                // Precision is dropped so that it cannot cut the single character away.
                AppendPadded(out, Field{field.flags, field.width, -1}, std::wstring_view(&ch, 1));
            }
            break;
        }
        case L's':
        case L'S': {
            const FormatArg* a = take();
            if (!a)
                break;
            (void)narrowText;
            // The argument's own kind selects the branch, so %s and %S both print wide and narrow
            // text. Other kinds print nothing, yet the argument is used up.
            if (a->kind == FormatArg::Kind::Wide) {
                AppendPadded(out, field, a->wide ? std::wstring_view(a->wide) : std::wstring_view(L"(null)"));
            } else if (a->kind == FormatArg::Kind::Narrow) {
                // Converted before padding so that width and precision count wide characters, not
                // UTF-8 bytes.
                const std::wstring w = a->narrow ? sys::Utf8ToWide(a->narrow) : std::wstring(L"(null)");
                AppendPadded(out, field, w);
            }
            break;
        }
        case L'p': {
            if (const FormatArg* a = take())
                AppendNumber(out, field, "p", a->kind == FormatArg::Kind::Pointer ? a->pointer : nullptr);
            break;
        }
        default:
            // Unknown conversion (including %n): printed as it stands, consuming nothing.
            out += L'%';
            // Flags, width and precision already parsed are not repeated: %5y comes out as %y.
            out += conv;
            break;
        }
    }
}

} // namespace afx_detail
