// Helpers of the engine tests: a fresh program folder per test and WAV files of the layout the
// engine reads (built on the shared test-support helpers).
#pragma once

#include "program/engine/Main.h"

#include "platform/headless/Headless.h"
#include "platform/sys/Sys.h"
#include "platform/win/WinApi.h"
#include "testsupport/Files.h"
#include "testsupport/MessageBoxes.h"
#include "testsupport/WavBytes.h"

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
using Bytes = testsupport::Bytes;

using testsupport::FileSizeLimit;
using testsupport::MessageBoxRecorder;
using testsupport::RecordedBox;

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

inline Bytes ReadAll(const fs::path& p) { return testsupport::ReadBytes(p); }
inline void WriteAll(const fs::path& p, const Bytes& b) { testsupport::WriteBytes(p, b); }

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
    testsupport::WavBytes b;
    b.riff().fmt(w.formatTag, w.channels, w.rate, w.bits, 16, align);
    if (w.withData) {
        Bytes data;
        if (w.formatTag == 3 && w.bits == 32) {
            data.resize(w.samples.size() * 4);
            if (!data.empty()) // an empty vector's data() may be null, which memcpy must not get
                std::memcpy(data.data(), w.samples.data(), data.size());
        } else {
            data.assign(w.pcmFrames * w.channels * (w.bits / 8), 0);
        }
        b.dataChunk(data);
    }
    return b.finish();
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
