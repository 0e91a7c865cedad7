#include "platform/sys/TerminalText.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeForTerminal, ControlsAndBrokenBytesBecomeVisibleEscapesAndTextStays)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo"},
        {"スピーカー (USB)", "スピーカー (USB)"},
        {"evil\x1b]0;owned\x07name", "evil\\x1B]0;owned\\x07name"},
        {"two\nlines\r", "two\\x0Alines\\x0D"},
        {"del\x7f", "del\\x7F"},
        {"c1 \xc2\x9b" "2J", "c1 \\xC2\\x9B2J"},      // CSI as a C1 control
        {"lone \x9b byte", "lone \\x9B byte"},        // not UTF-8 at all
        {"cut \xe3\x81", "cut \\xE3\\x81"},           // a sequence cut short
        {"back\\slash", "back\\\\slash"},             // so that an escape cannot be faked
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys::EscapeForTerminal(c.in), c.out) << c.in;
}

} // namespace
