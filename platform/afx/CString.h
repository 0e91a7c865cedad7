// CString: the framework's wide string, with the formatting the program's messages and file
// names use.
//
// Format takes printf-style specifications whose arguments are type-checked at compile time
// (a variadic template, not C varargs): %s and %ls take a wide string (CString, const wchar_t*,
// std::wstring), %S and %hs a narrow UTF-8 string, %d/%i/%u/%x/%X/%o an integer, %c a character,
// %f/%e/%g a floating value; flags, width and precision ('*' included) work as in printf. A
// conversion without an argument, or with an argument of the wrong kind, prints nothing rather
// than reading memory that is not there.
//
// Threading: a CString is a value; distinct objects may be used from any thread.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace afx_detail {

struct FormatArg {
    enum class Kind { Signed, Unsigned, Floating, Wide, Narrow, Pointer };
    Kind kind = Kind::Signed;
    long long s = 0;
    unsigned long long u = 0;
    double d = 0.0;
    const wchar_t* wide = nullptr;
    const char* narrow = nullptr;
    const void* pointer = nullptr;
};

template <class T>
FormatArg MakeFormatArg(const T& value)
{
    FormatArg a;
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        a.kind = FormatArg::Kind::Signed;
        a.s = value ? 1 : 0;
    } else if constexpr (std::is_enum_v<U>) {
        a.kind = FormatArg::Kind::Signed;
        a.s = static_cast<long long>(value);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        a.kind = FormatArg::Kind::Signed;
        a.s = value;
    } else if constexpr (std::is_integral_v<U>) {
        a.kind = FormatArg::Kind::Unsigned;
        a.u = value;
    } else if constexpr (std::is_floating_point_v<U>) {
        a.kind = FormatArg::Kind::Floating;
        a.d = static_cast<double>(value);
    } else if constexpr (std::is_same_v<U, std::wstring>) {
        a.kind = FormatArg::Kind::Wide;
        a.wide = value.c_str();
    } else if constexpr (std::is_same_v<U, std::string>) {
        a.kind = FormatArg::Kind::Narrow;
        a.narrow = value.c_str();
    } else if constexpr (std::is_convertible_v<const T&, const wchar_t*>) {
        a.kind = FormatArg::Kind::Wide;
        a.wide = value;
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        a.kind = FormatArg::Kind::Narrow;
        a.narrow = value;
    } else if constexpr (std::is_pointer_v<U>) {
        a.kind = FormatArg::Kind::Pointer;
        a.pointer = value;
    } else {
        static_assert(std::is_pointer_v<U>, "CString::Format: argument type not supported");
    }
    return a;
}

// Appends the formatted text to out.
void FormatInto(std::wstring& out, const wchar_t* format, const FormatArg* args, std::size_t count);

} // namespace afx_detail

class CString {
public:
    CString() = default;
    CString(const wchar_t* text) : m_text(text ? text : L"") {}  // null gives the empty string
    CString(const wchar_t* text, int length);
    CString(std::wstring text) : m_text(std::move(text)) {}
    CString(std::wstring_view text) : m_text(text) {}
    CString(wchar_t ch, int repeat = 1);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const wchar_t* GetString() const { return m_text.c_str(); }
    operator const wchar_t*() const { return m_text.c_str(); }
    const std::wstring& Str() const { return m_text; }

    wchar_t GetAt(int index) const { return m_text.at(static_cast<std::size_t>(index)); }
    wchar_t operator[](int index) const { return GetAt(index); }

    // Negative, 0 or positive, by code point (exact, case-sensitive).
    int Compare(const wchar_t* other) const;

    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    int Find(wchar_t ch, int start = 0) const;       // -1 when absent
    int Find(const wchar_t* sub, int start = 0) const;
    int ReverseFind(wchar_t ch) const;

    CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
    CString& operator+=(const wchar_t* other) { if (other) m_text += other; return *this; }
    CString& operator+=(wchar_t ch) { m_text += ch; return *this; }

    template <class... Args>
    void Format(const wchar_t* format, const Args&... args)
    {
        // Built aside so that formatting a string with itself as an argument reads the old text.
        std::wstring result;
        Run(result, format, args...);
        m_text = std::move(result);
    }
    template <class... Args>
    void AppendFormat(const wchar_t* format, const Args&... args)
    {
        std::wstring result;
        Run(result, format, args...);
        m_text += result;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_text + b.m_text); }
    friend CString operator+(const CString& a, const wchar_t* b) { CString r(a); r += b; return r; }
    friend CString operator+(const wchar_t* a, const CString& b) { CString r(a); r += b; return r; }
    friend CString operator+(const CString& a, wchar_t b) { CString r(a); r += b; return r; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.Compare(b) == 0; }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_text <=> b.m_text; }

private:
    template <class... Args>
    static void Run(std::wstring& out, const wchar_t* format, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            afx_detail::FormatInto(out, format, nullptr, 0);
        } else {
            const afx_detail::FormatArg list[] = {afx_detail::MakeFormatArg(args)...};
            afx_detail::FormatInto(out, format, list, sizeof...(Args));
        }
    }

    std::wstring m_text;
};
