#include "platform/sys/TerminalText.h"

#include <cstdint>
#include <cstdio>

namespace sys {

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when none starts there (overlong forms,
// surrogates and values above U+10FFFF are not valid).
std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b = byte(i);
    std::size_t n = 0;
    std::uint32_t cp = 0, min = 0;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07; min = 0x10000; }
    else return 0;
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (cp >= 0x80 && cp <= 0x9F) return 0; // C1 controls: escaped like C0
    return n;
}

void AppendHex(std::string& out, std::uint8_t b)
{
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

} // namespace

std::string EscapeForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b == '\\') {
            out += "\\\\";
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            AppendHex(out, b);
            ++i;
        } else if (const std::size_t n = Utf8Length(text, i); n > 0) {
            out.append(text.substr(i, n));
            i += n;
        } else if (b == 0xC2 && i + 1 < text.size()) {
            // A C1 control: both bytes shown, so that the name stays distinguishable.
            AppendHex(out, b);
            AppendHex(out, static_cast<std::uint8_t>(text[i + 1]));
            i += 2;
        } else {
            AppendHex(out, b);
            ++i;
        }
    }
    return out;
}

} // namespace sys
