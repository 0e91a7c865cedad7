// Helpers of the engine tests: a fresh program folder per test, file bytes, WAV files built byte
// by byte, the message boxes shown, and an injected write failure.
#pragma once

#include "Main.h"

#include "sys/Sys.h"
#include "headless/Headless.h"
#include "win/WinApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline void PutLe(Bytes& b, std::uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline void PutText(Bytes& b, const char* text)
{
    for (; *text; ++text)
        b.push_back(static_cast<unsigned char>(*text));
}

inline Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const fs::path& p, const Bytes& b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::wstring Wide(const fs::path& p) { return sys::Utf8ToWide(p.string()); }
inline CString WidePath(const fs::path& p) { return CString(Wide(p)); }

// The title every engine message box carries: this test program's file name without extension.
inline std::wstring OwnProgramName() { return Wide(fs::read_symlink("/proc/self/exe").stem()); }

// A WAV file of the layout the readers accept; every header field can be set on its own, so a
// test can build files that lie.
struct WavSpec {
    std::uint16_t formatTag = 3;
    std::uint16_t channels = 1;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 32;
    int blockAlign = -1;           // -1: channels x bits / 8
    std::vector<float> samples;    // float files: the samples (all channels interleaved)
    std::size_t pcmFrames = 0;     // integer files: frames of zero samples
    bool withData = true;
};

inline Bytes MakeWav(const WavSpec& w)
{
    const std::uint16_t align = w.blockAlign >= 0 ? static_cast<std::uint16_t>(w.blockAlign)
                                                  : static_cast<std::uint16_t>(w.channels * w.bits / 8);
    Bytes data;
    if (w.formatTag == 3 && w.bits == 32) {
        for (float s : w.samples) {
            std::uint32_t u;
            std::memcpy(&u, &s, 4);
            PutLe(data, u, 4);
        }
    } else {
        data.assign(w.pcmFrames * w.channels * (w.bits / 8), 0);
    }
    Bytes b;
    PutText(b, "RIFF");
    PutLe(b, 4 + 24 + (w.withData ? 8 + data.size() : 0), 4);
    PutText(b, "WAVE");
    PutText(b, "fmt ");
    PutLe(b, 16, 4);
    PutLe(b, w.formatTag, 2);
    PutLe(b, w.channels, 2);
    PutLe(b, w.rate, 4);
    PutLe(b, static_cast<std::uint64_t>(w.rate) * align, 4);
    PutLe(b, align, 2);
    PutLe(b, w.bits, 2);
    if (w.withData) {
        PutText(b, "data");
        PutLe(b, data.size(), 4);
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

// Float samples of a mono noise with a peak below 1: n frames.
inline std::vector<float> SomeSamples(std::size_t n)
{
    std::vector<float> s(n);
    std::uint32_t x = 12345;
    for (float& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int>(x >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
    }
    return s;
}

struct RecordedBox {
    std::wstring text;
    std::wstring title;
    UINT icon = 0;  // uType & MB_ICONMASK
    bool operator==(const RecordedBox&) const = default;
};

inline void PrintTo(const RecordedBox& b, std::ostream* os)
{
    *os << "{\"" << sys::WideToUtf8(b.text) << "\", \"" << sys::WideToUtf8(b.title) << "\", icon 0x" << std::hex
        << b.icon << std::dec << "}";
}

// The headless renderer of the platform answers every message box with OK and records it.
class MessageBoxRecorder {
public:
    ~MessageBoxRecorder() { EXPECT_TRUE(m_ui.Failures().empty()); }

    // The boxes shown since the last call.
    std::vector<RecordedBox> Take()
    {
        const auto& all = m_ui.MessageBoxes();
        std::vector<RecordedBox> boxes;
        for (std::size_t i = m_seen; i < all.size(); ++i)
            boxes.push_back({all[i].text, all[i].caption, all[i].icon & MB_ICONMASK});
        m_seen = all.size();
        return boxes;
    }

private:
    plat::HeadlessRenderer m_ui;
    std::size_t m_seen = 0;
};

// Every write past `bytes` of any file fails with EFBIG, as on a full disk, while this lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lim = m_saved;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};

// A fresh, empty program folder for each test, removed afterwards; the engine is pointed at a
// program file inside it.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() /
                ("engine_tests_" + std::to_string(::getpid())) / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_title = OwnProgramName();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir.parent_path(), ec);
    }

    const fs::path& Dir() const { return m_dir; }
    std::wstring Folder() const { return Wide(m_dir) + L"/"; }
    void Prepare(CMain& main) { main.PrepareFoldersFor(Wide(m_dir / "Tessivandrel")); }
    RecordedBox Box(const std::wstring& text, UINT icon) const { return {text, m_title, icon}; }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    MessageBoxRecorder m_boxes;

private:
    fs::path m_dir;
    std::wstring m_title;
};

} // namespace enginetest

// Failure messages show the text of a CString.
inline void PrintTo(const CString& s, std::ostream* os) { *os << '"' << sys::WideToUtf8(s.Str()) << '"'; }
