// Whether a text holds a character a reader of the English UI could not read (header only).
#pragma once

#include <string_view>

namespace testsupport {

// Hiragana, katakana, CJK punctuation and ideographs, and the full-width forms ("～" among them).
inline bool HasJapanese(std::wstring_view text)
{
    for (wchar_t c : text)
        if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF))
            return true;
    return false;
}

} // namespace testsupport
