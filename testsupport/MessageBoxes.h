// The message boxes a test saw, as the headless renderer recorded them (header only: a test that
// includes this links `headless`).
#pragma once

#include "platform/headless/Headless.h"
#include "platform/sys/Sys.h"
#include "platform/win/WinApi.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct RecordedBox {
    std::wstring text;
    std::wstring caption;
    UINT icon = 0;  // uType & MB_ICONMASK
    bool operator==(const RecordedBox&) const = default;
};

inline void PrintTo(const RecordedBox& b, std::ostream* os)
{
    *os << "{\"" << sys::WideToUtf8(b.text) << "\", \"" << sys::WideToUtf8(b.caption) << "\", icon 0x" << std::hex
        << b.icon << std::dec << "}";
}

// The boxes the renderer recorded, from the `from`-th on.
inline std::vector<RecordedBox> RecordedBoxes(const plat::HeadlessRenderer& ui, std::size_t from = 0)
{
    const auto& all = ui.MessageBoxes();
    std::vector<RecordedBox> boxes;
    for (std::size_t i = from; i < all.size(); ++i)
        boxes.push_back({all[i].text, all[i].caption, all[i].icon & MB_ICONMASK});
    return boxes;
}

// A headless renderer of its own that answers every message box with OK and records it; fails
// the test if the renderer saw a scripting failure.
class MessageBoxRecorder {
public:
    ~MessageBoxRecorder() { EXPECT_TRUE(m_ui.Failures().empty()); }

    // The boxes shown since the last call.
    std::vector<RecordedBox> Take()
    {
        auto boxes = RecordedBoxes(m_ui, m_seen);
        m_seen = m_ui.MessageBoxes().size();
        return boxes;
    }

private:
    plat::HeadlessRenderer m_ui;
    std::size_t m_seen = 0;
};

} // namespace testsupport
