// libSiltharrow.so as a program meets it: loaded with dlopen and driven through its exports; its
// rate-conversion jobs report to a real window of the platform layer while the test thread runs
// the message loop.
//
// The oracle of every conversion is computed here, independently of the segment machinery:
// zero insertion by nUp, direct-form convolution with the taps of an identically designed
// FirFilter, each channel's own delay removed, gain nUp, every nDown-th frame, then the file's
// sample conversion.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/FirFilter.h"
#include "platform/sys/Sys.h"
#include "platform/win/WinApi.h"
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"
#include "testsupport/Files.h"
#include "testsupport/JobWindow.h"
#include "testsupport/WavBytes.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WavBytes;
using Bytes = std::vector<std::uint8_t>;

constexpr UINT kEnd = testsupport::kJobEnd;
constexpr UINT kProgress = testsupport::kJobProgress;

// ---- the libraries ----------------------------------------------------------------------------

template <class F>
void Bind(void* lib, F& slot, const char* name)
{
    slot = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// The job functions both libraries export under the same plain names; SetChNum differs.
struct JobApi {
    void* lib = nullptr;
    int (*SethWnd)(HWND) = nullptr;
    int (*SetCondition)(int, int, double, double, double, int) = nullptr;
    int (*SetConditionBand)(int, int, double, int, const double*, int) = nullptr;
    double (*GetdBAmp)(int, double) = nullptr;
    void (*DoStop)() = nullptr;
    short (*GethStatus)() = nullptr;
    int (*WavFileThreadFIRStart)(const char*, const char*) = nullptr;
    int (*CheckFile)(const char*, int*, int*) = nullptr;

    void BindJob()
    {
        Bind(lib, SethWnd, "SethWnd");
        Bind(lib, SetCondition, "SetCondition");
        Bind(lib, SetConditionBand, "SetConditionBand");
        Bind(lib, GetdBAmp, "GetdBAmp");
        Bind(lib, DoStop, "DoStop");
        Bind(lib, GethStatus, "GethStatus");
        Bind(lib, WavFileThreadFIRStart, "WavFileThreadFIRStart");
        Bind(lib, CheckFile, "CheckFile");
    }
};

struct Siltharrow : JobApi {
    int (*SetChNum)(int, double, double, double) = nullptr;
    int (*CheckWaveFile2)(const char*, int*, int*, int*, int*, int*) = nullptr;
    int (*GetWaveFileData)(const char*, void*) = nullptr;
};

const Siltharrow& Lib()
{
    static const Siltharrow api = [] {
        Siltharrow a;
        a.lib = dlopen(SILTHARROW_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        a.BindJob();
        Bind(a.lib, a.SetChNum, "SetChNum");
        Bind(a.lib, a.CheckWaveFile2, "CheckWaveFile2");
        Bind(a.lib, a.GetWaveFileData, "GetWaveFileData");
        return a;
    }();
    return api;
}

TEST(SiltharrowLibrary, ExportsItsNamesAndNoPrefixedOnes)
{
    const auto& s = Lib();
    ASSERT_TRUE(s.lib) << dlerror();
    for (const char* name : {"CheckWaveFile2", "GetWaveFileData", "CheckFile", "SethWnd", "SetChNum", "SetCondition",
                             "SetConditionBand", "GetdBAmp", "DoStop", "GethStatus", "WavFileThreadFIRStart"})
        EXPECT_TRUE(dlsym(s.lib, name)) << name;
    EXPECT_FALSE(dlsym(s.lib, "Cobrine_DLL_SetChNum"));
    EXPECT_FALSE(dlsym(s.lib, "Siltharrow_DLL_SetChNum"));
}

// ---- files ------------------------------------------------------------------------------------

std::string Temp(const std::string& name) { return testsupport::TempPath(name).string(); }

// Interleaves channels into a data chunk in the given coding (values at the file's scale).
Bytes Encode(wavio::SampleCoding coding, const std::vector<std::vector<double>>& channels)
{
    const int w = wavio::BytesPerSample(coding);
    const std::size_t frames = channels[0].size();
    Bytes b(frames * channels.size() * w);
    std::vector<const double*> src;
    for (const auto& c : channels) src.push_back(c.data());
    wavio::EncodeFrames(coding, src.data(), frames, static_cast<int>(channels.size()), b.data());
    return b;
}

std::vector<std::vector<double>> Decode(wavio::SampleCoding coding, const Bytes& bytes, int channels)
{
    const std::size_t frames = bytes.size() / (channels * wavio::BytesPerSample(coding));
    std::vector<std::vector<double>> out(channels, std::vector<double>(frames));
    std::vector<double*> dst;
    for (auto& c : out) dst.push_back(c.data());
    wavio::DecodeFrames(coding, bytes.data(), frames, channels, dst.data());
    return out;
}

// ---- CheckWaveFile2 and GetWaveFileData -----------------------------------------------------

constexpr int kUntouched = -7;

struct ReadCase {
    const char* name;
    Bytes file;
    int check;                  // CheckWaveFile2's result
    std::array<int, 5> fields;  // channels, rate, bits, tag, frames (kUntouched: not stored)
    int get;                    // GetWaveFileData's result
    std::size_t bytesRead;      // bytes GetWaveFileData fills
};

class ReadTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, CheckAndRead)
{
    const auto& c = GetParam();
    const auto& s = Lib();
    ASSERT_TRUE(s.CheckWaveFile2);
    const auto path = testsupport::WriteTemp(std::string(c.name) + ".wav", c.file);

    std::array<int, 5> f;
    f.fill(kUntouched);
    EXPECT_EQ(s.CheckWaveFile2(path.c_str(), &f[0], &f[1], &f[2], &f[3], &f[4]), c.check);
    EXPECT_EQ(f, c.fields);

    // The buffer is larger than needed: bytes past what is read must stay as they were.
    Bytes buffer(c.bytesRead + 64, 0xEE);
    EXPECT_EQ(s.GetWaveFileData(path.c_str(), buffer.data()), c.get);
    const auto sampleStart = std::search(c.file.begin(), c.file.end(), std::begin("data"), std::end("data") - 1);
    if (c.bytesRead) {
        ASSERT_NE(sampleStart, c.file.end());
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.bytesRead, sampleStart + 8));
    }
    EXPECT_TRUE(std::all_of(buffer.begin() + c.bytesRead, buffer.end(), [](auto b) { return b == 0xEE; }));
}

Bytes Ramp(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return b;
}

const auto W = [] { return WavBytes().riff(); };
constexpr int U = kUntouched;

INSTANTIATE_TEST_SUITE_P(
    Siltharrow, ReadTable,
    ::testing::Values(
        ReadCase{"mono_float_one_second", W().fmt(3, 1, 44100, 32).dataChunk(Ramp(44100 * 4)).finish(), 1,
                 {1, 44100, 32, 3, 44100}, 1, 44100 * 4},
        ReadCase{"LIST_between", W().fmt(1, 2, 22050, 16).chunk("LIST", 26).dataChunk(Ramp(40)).finish(), 1,
                 {2, 22050, 16, 1, 10}, 1, 40},
        ReadCase{"fmt_of_18_bytes", W().fmt(3, 1, 44100, 32, 18).dataChunk(Ramp(8)).finish(), 1, {1, 44100, 32, 3, 2}, 1, 8},
        ReadCase{"odd_chunk_without_pad", W().chunk("junk", 3).fmt(1, 1, 8000, 8).dataChunk(Ramp(5)).finish(), 1,
                 {1, 8000, 8, 1, 5}, 1, 5},
        ReadCase{"100_channels", W().fmt(1, 100, 8000, 16).dataChunk(Ramp(400)).finish(), 1, {100, 8000, 16, 1, 2}, 1, 400},
        ReadCase{"101_channels", W().fmt(1, 101, 8000, 16).dataChunk(Ramp(202)).finish(), 0, {U, U, U, U, U}, 0, 0},
        ReadCase{"data_size_6_align_4", W().fmt(3, 1, 44100, 32).dataChunk(Ramp(6)).finish(), 1, {1, 44100, 32, 3, 1}, 1, 4},
        ReadCase{"data_before_fmt", W().dataChunk(Ramp(8)).fmt(3, 1, 44100, 32).finish(), 0, {U, U, U, U, U}, 0, 0},
        // The check succeeds with the format only; reading finds nothing and says so.
        ReadCase{"no_data_chunk", W().fmt(3, 1, 44100, 32).chunk("LIST", 4).finish(), 1, {1, 44100, 32, 3, U}, 0, 0},
        ReadCase{"data_size_0", W().fmt(3, 1, 44100, 32).dataChunk({}).finish(), 1, {1, 44100, 32, 3, 0}, 0, 0},
        ReadCase{"riff_size_4", WavBytes().riff(4).fmt(3, 1, 44100, 32).dataChunk(Ramp(8)).finish(), 1, {U, U, U, U, U}, 0, 0},
        ReadCase{"not_WAVE", WavBytes().raw("RIFF").u32(40).raw("WAVX").fmt(3, 1, 44100, 32).finish(), 0, {U, U, U, U, U}, 0, 0},
        ReadCase{"pcm_12_bits", W().fmt(1, 1, 44100, 12, 16, 2).dataChunk(Ramp(8)).finish(), 0, {U, U, U, U, U}, 0, 0},
        ReadCase{"float_16_bits", W().fmt(3, 1, 44100, 16).dataChunk(Ramp(8)).finish(), 0, {U, U, U, U, U}, 0, 0},
        ReadCase{"fmt_size_14", W().fmt(3, 1, 44100, 32, 14).finish(), 0, {U, U, U, U, U}, 0, 0},
        // A block align of 8 for mono float would make a caller's frames x 4 buffer overflow.
        ReadCase{"block_align_lies", W().fmt(3, 1, 44100, 32, 16, 8).dataChunk(Ramp(64)).finish(), 0, {U, U, U, U, U}, 0, 0},
        ReadCase{"block_align_zero", W().fmt(3, 1, 44100, 32, 16, 0).dataChunk(Ramp(64)).finish(), 0, {U, U, U, U, U}, 0, 0},
        // Sizes the file cannot back: refused before anyone allocates on them.
        ReadCase{"data_size_beyond_file", W().fmt(3, 1, 44100, 32).raw("data").u32(0x7FFFFFF0u).zeros(16).finish(), 0,
                 {1, 44100, 32, 3, U}, 0, 0},
        ReadCase{"chunk_size_beyond_file", W().fmt(3, 1, 44100, 32).raw("LIST").u32(0xFFFFFFF0u).zeros(8).finish(), 0,
                 {1, 44100, 32, 3, U}, 0, 0},
        ReadCase{"truncated_fmt", [] { auto b = W().fmt(3, 1, 44100, 32).finish(); b.resize(28); return b; }(), 0,
                 {U, U, U, U, U}, 0, 0},
        ReadCase{"empty_file", Bytes{}, 0, {U, U, U, U, U}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SiltharrowRead, RefusesBadArgumentsAndReadsJapanesePaths)
{
    const auto& s = Lib();
    ASSERT_TRUE(s.CheckWaveFile2);
    Bytes buffer(64);
    EXPECT_EQ(s.CheckWaveFile2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(s.GetWaveFileData(nullptr, buffer.data()), 0);
    EXPECT_EQ(s.CheckWaveFile2(Temp("missing.wav").c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // A folder name in Japanese, handed over in code page 932 as the program does.
    const fs::path dir = testsupport::TempPath("") / fs::path(u8"データ");
    fs::create_directories(dir);
    const auto file = W().fmt(3, 1, 44100, 32).dataChunk(Ramp(16)).finish();
    testsupport::WriteTemp((fs::path(u8"データ") / "a.wav").string(), file);
    std::string cp932;
    ASSERT_TRUE(sys::WideToCp932(sys::Utf8ToWide((dir / "a.wav").string()), cp932));
    int frames = 0, channels = 0, rate = 0;
    // Null outputs are skipped, the others stored.
    EXPECT_EQ(s.CheckWaveFile2(cp932.c_str(), nullptr, nullptr, nullptr, nullptr, &frames), 1);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(s.GetWaveFileData(cp932.c_str(), buffer.data()), 1);
    EXPECT_EQ(s.GetWaveFileData(cp932.c_str(), nullptr), 0);
    EXPECT_EQ(s.CheckFile(cp932.c_str(), &channels, &rate), 1);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 44100);
}

// Files written by sox are read back byte for byte as sox itself renders their samples.
TEST(SiltharrowRead, SoxWrittenFilesReadWithSoxValues)
{
    if (!testsupport::RunQuietly("command -v sox")) GTEST_SKIP() << "sox is not installed";
    const auto& s = Lib();
    struct Sox {
        const char* args;
        int channels, bits, tag;
    };
    for (const auto& c : {Sox{"-c 1 -b 8 -e unsigned-integer", 1, 8, 1}, Sox{"-c 2 -b 16 -e signed-integer", 2, 16, 1},
                          Sox{"-c 2 -b 24 -e signed-integer", 2, 24, 1}, Sox{"-c 1 -b 32 -e floating-point", 1, 32, 3}}) {
        const auto wav = Temp("sox.wav"), raw = Temp("sox.raw");
        ASSERT_TRUE(testsupport::RunQuietly("sox -n -r 11025 " + std::string(c.args) + " -t wavpcm '" + wav +
                                 "' synth 0.05 sine 300 sine 700 vol 0.8"));
        // Raw output in the same encoding: sox's own rendering of the stored samples.
        ASSERT_TRUE(testsupport::RunQuietly("sox '" + wav + "' " + c.args + " -t raw '" + raw + "'"));
        const auto expected = testsupport::ReadBytes(raw);
        int f[5] = {};
        ASSERT_EQ(s.CheckWaveFile2(wav.c_str(), &f[0], &f[1], &f[2], &f[3], &f[4]), 1) << c.args;
        EXPECT_EQ(f[0], c.channels);
        EXPECT_EQ(f[1], 11025);
        EXPECT_EQ(f[2], c.bits);
        EXPECT_EQ(f[3], c.tag);
        ASSERT_EQ(static_cast<std::size_t>(f[4]) * c.channels * (c.bits / 8), expected.size()) << c.args;
        Bytes got(expected.size());
        ASSERT_EQ(s.GetWaveFileData(wav.c_str(), got.data()), 1);
        EXPECT_EQ(got, expected) << c.args;
    }
}

// ---- the job: setup --------------------------------------------------------------------------

TEST(SiltharrowSetup, RefusedRatesBlockTheJobUntilASetupSucceeds)
{
    const auto& s = Lib();
    ASSERT_TRUE(s.SetChNum);
    struct Rates {
        int ch;
        double in, filter, out;
    };
    // The last three: the filter rate is not a whole multiple of the output rate, so the output's
    // samples would not be at the rate its header names.
    for (const auto& r : {Rates{1, 44100.0, 0.0, 44100.0}, Rates{1, 0.0, 44100.0, 44100.0}, Rates{1, 44100.0, 44100.0, -1.0},
                          Rates{1, 44100.0, 44100.0, std::nan("")}, Rates{0, 44100.0, 44100.0, 44100.0},
                          Rates{-3, 44100.0, 44100.0, 44100.0}, Rates{1, 48000.0, 96000.0, 44100.0},
                          Rates{1, 44100.0, 44100.0, 48000.0}, Rates{1, 44100.0, 44100.0, 44099.5},
                          // Whole multiples, but the header could only hold 187 and 0 Hz.
                          Rates{1, 44100.0, 375.0, 187.5}, Rates{1, 44100.0, 1.0, 0.5},
                          // More channels than a WAV file can have.
                          Rates{65536, 44100.0, 44100.0, 44100.0}, Rates{100000000, 44100.0, 44100.0, 44100.0}}) {
        ASSERT_EQ(s.SetChNum(1, 44100.0, 44100.0, 44100.0), 1);
        EXPECT_EQ(s.SetCondition(0, 1, 1000.0, 0.0, 60.0, 20), 1);
        EXPECT_EQ(s.SetChNum(r.ch, r.in, r.filter, r.out), 0);
        EXPECT_EQ(s.SetCondition(0, 1, 1000.0, 0.0, 60.0, 20), 0);
        EXPECT_EQ(s.GetdBAmp(0, 100.0), -100.0);
        s.SethWnd(reinterpret_cast<HWND>(1));
        EXPECT_EQ(s.WavFileThreadFIRStart("a.wav", "b.wav"), 0);
        EXPECT_EQ(s.GethStatus(), -3);
    }
    ASSERT_EQ(s.SetChNum(2, 44100.0, 88200.0, 44100.0), 1);
    EXPECT_EQ(s.SetCondition(1, 1, 1000.0, 0.0, 60.0, 20), 1);
    EXPECT_EQ(s.SetCondition(2, 1, 1000.0, 0.0, 60.0, 20), 0);
    EXPECT_EQ(s.SetCondition(-1, 1, 1000.0, 0.0, 60.0, 20), 0);
    EXPECT_EQ(s.GetdBAmp(0, 1000.0), -100.0) << "channel without a design";
    s.SethWnd(nullptr);
    EXPECT_EQ(s.WavFileThreadFIRStart("a.wav", "b.wav"), 0);
    EXPECT_EQ(s.GethStatus(), -3);
}

// Designs happen at the raised rate; code 8 is a window-method code here; the response is the
// zero-phase cosine sum.
TEST(SiltharrowSetup, DesignsAtTheRaisedRateWithTheLibrarysOwnChoices)
{
    const auto& s = Lib();
    ASSERT_EQ(s.SetChNum(1, 8000.0, 48000.0, 16000.0), 1);
    struct Design {
        int type;
        double f1, f2;
        int order;
    };
    for (const auto& d : {Design{1, 3000.0, 0.0, 64}, Design{3, 2000.0, 6000.0, 128}, Design{8, 1000.0, 5000.0, 40},
                          Design{12, 1000.0, 5000.0, 40}}) {
        ASSERT_EQ(s.SetCondition(0, d.type, d.f1, d.f2, 70.0, d.order), 1) << d.type;
        FirFilter oracle;
        ASSERT_EQ(oracle.DesignWindowed(d.type, 48000.0, d.f1, d.f2, 70.0, d.order), 1);
        for (double f : {50.0, 900.0, 2500.0, 4000.0, 11000.0, 20000.0})
            EXPECT_DOUBLE_EQ(s.GetdBAmp(0, f), oracle.ResponseDbZeroPhase(f)) << "type " << d.type << " at " << f;
    }
    FirFilter integrator;
    ASSERT_EQ(integrator.DesignIntegrator(48000.0, 70.0, 40), 1);
    ASSERT_EQ(s.SetCondition(0, 8, 1000.0, 5000.0, 70.0, 40), 1);
    EXPECT_GT(std::abs(s.GetdBAmp(0, 100.0) - integrator.ResponseDbZeroPhase(100.0)), 1.0)
        << "code 8 must not be the integrating curve";
}

// ---- the job: conversions ---------------------------------------------------------------------

using Message = testsupport::JobMessage;
using testsupport::JobWindow;

// Starts a job of `api` on src -> dst and runs the loop until it ends.
template <class Api>
std::optional<LPARAM> RunJob(const Api& api, JobWindow& window, const std::string& src, const std::string& dst)
{
    api.SethWnd(window.hwnd());
    if (api.WavFileThreadFIRStart(src.c_str(), dst.c_str()) != 1) return std::nullopt;
    return window.WaitForEnd();
}

struct Channel {
    int designType;   // 0: no design
    double f1, f2;
    int order;
};

// What the conversion must produce, computed without the segment machinery.
std::vector<std::vector<double>> Oracle(const std::vector<std::vector<double>>& source, const std::vector<Channel>& channels,
                                        double fsFilter, int nUp, int nDown)
{
    int maxOrder = 0;
    for (const auto& c : channels) maxOrder = std::max(maxOrder, c.designType ? c.order : 0);
    const std::size_t raised = source[0].size() * nUp;
    const std::size_t outFrames = raised / nDown;
    std::vector<std::vector<double>> out;
    for (std::size_t j = 0; j < channels.size(); ++j) {
        std::vector<double> u(raised, 0.0);
        for (std::size_t k = 0; k < source[j].size(); ++k) u[k * nUp] = source[j][k];
        std::vector<double> taps{1.0};
        int order = 0;
        if (channels[j].designType) {
            FirFilter f;
            EXPECT_EQ(f.DesignWindowed(channels[j].designType, fsFilter, channels[j].f1, channels[j].f2, 80.0, channels[j].order), 1);
            order = f.m_nOrder;
            taps.assign(f.m_pdTaps, f.m_pdTaps + order + 1);
        }
        // Output t is the convolution at t + order / 2: each channel's own delay removed.
        std::vector<double> y(outFrames);
        for (std::size_t o = 0; o < outFrames; ++o) {
            const std::int64_t t = static_cast<std::int64_t>(o) * nDown + order / 2;
            double acc = 0.0;
            for (int i = 0; i <= order; ++i) {
                const std::int64_t n = t - i;
                if (n >= 0 && n < static_cast<std::int64_t>(raised)) acc += taps[i] * u[static_cast<std::size_t>(n)];
            }
            y[o] = acc * nUp;
        }
        out.push_back(std::move(y));
    }
    return out;
}

struct ConversionCase {
    const char* name;
    std::uint16_t tag, bits;
    double fsIn;
    int nUp, nDown;
    std::size_t frames;
    std::vector<Channel> channels;
    double tolerance;   // at the file's scale
};

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversions, MatchTheDirectComputation)
{
    const auto& c = GetParam();
    const auto& s = Lib();
    ASSERT_TRUE(s.SetChNum);
    const auto coding = *wavio::CodingOf(c.tag, c.bits);
    const int nch = static_cast<int>(c.channels.size());
    const double fsFilter = c.fsIn * c.nUp, fsOut = fsFilter / c.nDown;

    std::mt19937 rng(42);
    const double scale = c.tag == 1 ? std::ldexp(1.0, c.bits - 2) : 0.5;
    std::vector<std::vector<double>> source(nch, std::vector<double>(c.frames));
    for (auto& ch : source)
        for (auto& v : ch) v = std::uniform_real_distribution<double>(-scale, scale)(rng);
    source = Decode(coding, Encode(coding, source), nch);   // what the file really holds

    const auto src = Temp(std::string(c.name) + "_src.wav"), dst = Temp(std::string(c.name) + "_dst.wav");
    testsupport::WriteTemp(std::string(c.name) + "_src.wav",
                       WavBytes().riff().fmt(c.tag, nch, static_cast<std::uint32_t>(c.fsIn), c.bits).dataChunk(Encode(coding, source)).finish());

    ASSERT_EQ(s.SetChNum(nch, c.fsIn, fsFilter, fsOut), 1);
    for (int j = 0; j < nch; ++j) {
        const auto& ch = c.channels[j];
        if (ch.designType) {
            ASSERT_EQ(s.SetCondition(j, ch.designType, ch.f1, ch.f2, 80.0, ch.order), 1);
        }
    }

    JobWindow window;
    ASSERT_EQ(RunJob(s, window, src, dst), 2);
    EXPECT_EQ(s.GethStatus(), 2);

    // One progress message per segment of raised-rate frames, then the end.
    int maxOrder = 0;
    for (const auto& ch : c.channels) maxOrder = std::max(maxOrder, ch.designType ? ch.order : 0);
    // A segment is two halves of the transform (at least 32768, at least twice the order) less
    // the order.
    const std::size_t transform = std::max<std::size_t>(32768, std::bit_ceil(2 * static_cast<std::size_t>(maxOrder)));
    const std::size_t n = 2 * (transform - static_cast<std::size_t>(maxOrder));
    const std::size_t raised = c.frames * c.nUp;
    const LPARAM segments = static_cast<LPARAM>((raised + n - 1) / n);
    std::vector<Message> expected;
    for (LPARAM k = 1; k <= segments; ++k) expected.push_back({kProgress, static_cast<WPARAM>(k), segments});
    expected.push_back({kEnd, 0, 2});
    EXPECT_EQ(window.messages(), expected);

    // The header and the data agree: exactly nUp x frames / nDown frames.
    const auto file = testsupport::ReadBytes(dst);
    const std::size_t outFrames = raised / c.nDown;
    const std::uint32_t blockAlign = nch * (c.bits / 8);
    ASSERT_EQ(file.size(), 44 + outFrames * blockAlign);
    const auto header = wavio::MakeOutputHeader(
        {c.tag, static_cast<std::uint16_t>(nch), static_cast<std::uint32_t>(fsOut),
         static_cast<std::uint32_t>(c.fsIn * blockAlign * c.nUp / c.nDown), static_cast<std::uint16_t>(blockAlign), c.bits},
        outFrames);
    EXPECT_TRUE(std::equal(header->begin(), header->end(), file.begin()));

    const auto got = Decode(coding, Bytes(file.begin() + 44, file.end()), nch);
    const auto want = Oracle(source, c.channels, fsFilter, c.nUp, c.nDown);
    for (int j = 0; j < nch; ++j)
        for (std::size_t o = 0; o < outFrames; ++o) {
            std::uint8_t one[8];
            wavio::EncodeSample(coding, want[j][o], one);
            ASSERT_NEAR(got[j][o], wavio::DecodeSample(coding, one), c.tolerance) << "channel " << j << " frame " << o;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Siltharrow, Conversions,
    ::testing::Values(
        // Up by 2 without a design: 2 x each source value, then 0.
        ConversionCase{"up2_no_design", 3, 32, 44100.0, 2, 1, 100, {{0, 0, 0, 0}}, 0.0},
        ConversionCase{"down3_lowpass", 3, 32, 44100.0, 1, 3, 300, {{1, 5000.0, 0.0, 40}}, 1e-6},
        // 100 x 1 / 3 = 33 frames announced and written (keeping every 3rd would give 34).
        ConversionCase{"down3_not_a_multiple", 3, 64, 44100.0, 1, 3, 100, {{0, 0, 0, 0}}, 0.0},
        // Two segments with the insertion phase crossing the boundary (2 x (32768 - 30) mod 3
        // = 1), two channels with different delays.
        ConversionCase{"up3_down2_two_segments", 3, 64, 8000.0, 3, 2, 25000,
                       {{1, 3500.0, 0.0, 30}, {3, 500.0, 3000.0, 10}}, 1e-9},
        // PCM: gain nUp, clamping and truncation on the way out.
        ConversionCase{"pcm16_up2", 1, 16, 22050.0, 2, 1, 3000, {{1, 10000.0, 0.0, 16}}, 1.0},
        ConversionCase{"pcm8_up4_down3", 1, 8, 11025.0, 4, 3, 500, {{1, 5000.0, 0.0, 24}}, 1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SiltharrowJob, UpByTwoWithoutDesignInterleavesZeros)
{
    const auto& s = Lib();
    std::vector<double> x(100);
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = 0.01 * static_cast<double>(k) - 0.3;
    const auto src = testsupport::WriteTemp("up2.wav", WavBytes().riff().fmt(3, 1, 44100, 32).dataChunk(Encode(wavio::SampleCoding::Float32, {x})).finish());
    const auto dst = Temp("up2_out.wav");
    ASSERT_EQ(s.SetChNum(1, 44100.0, 88200.0, 88200.0), 1);
    JobWindow window;
    ASSERT_EQ(RunJob(s, window, src, dst), 2);
    int f[5] = {};
    ASSERT_EQ(s.CheckWaveFile2(dst.c_str(), &f[0], &f[1], &f[2], &f[3], &f[4]), 1);
    EXPECT_EQ(f[1], 88200);
    EXPECT_EQ(f[4], 200);
    std::vector<float> y(200);
    ASSERT_EQ(s.GetWaveFileData(dst.c_str(), y.data()), 1);
    for (std::size_t k = 0; k < 100; ++k) {
        EXPECT_EQ(y[2 * k], 2.0f * static_cast<float>(x[k])) << k;
        EXPECT_EQ(y[2 * k + 1], 0.0f) << k;
    }
}

// 44100 -> 88200 -> 44100 with a low-pass at the raised rate: each step matches the direct
// computation, and a tone well inside the pass band comes back as it went in.
TEST(SiltharrowJob, RoundTripThroughTheDoubleRate)
{
    const auto& s = Lib();
    const std::size_t frames = 4000;
    std::vector<double> x(frames);
    for (std::size_t k = 0; k < frames; ++k)
        x[k] = 0.5 * std::sin(2 * M_PI * 1000.0 * k / 44100.0) + 0.25 * std::sin(2 * M_PI * 5000.0 * k / 44100.0 + 1.0);
    const Channel lowPass{1, 20000.0, 0.0, 200};
    const auto src = testsupport::WriteTemp("rt_src.wav", WavBytes().riff().fmt(3, 1, 44100, 64).dataChunk(Encode(wavio::SampleCoding::Float64, {x})).finish());
    const auto mid = Temp("rt_mid.wav"), back = Temp("rt_back.wav");

    auto convert = [&](const std::string& from, const std::string& to, double in, double filter, double out) {
        ASSERT_EQ(s.SetChNum(1, in, filter, out), 1);
        ASSERT_EQ(s.SetCondition(0, lowPass.designType, lowPass.f1, 0.0, 80.0, lowPass.order), 1);
        JobWindow window;
        ASSERT_EQ(RunJob(s, window, from, to), 2);
    };
    convert(src, mid, 44100.0, 88200.0, 88200.0);
    convert(mid, back, 88200.0, 88200.0, 44100.0);

    const auto midBytes = testsupport::ReadBytes(mid);
    ASSERT_GE(midBytes.size(), 44u);
    const auto midSamples = Decode(wavio::SampleCoding::Float64, Bytes(midBytes.begin() + 44, midBytes.end()), 1);
    const auto wantMid = Oracle({x}, {lowPass}, 88200.0, 2, 1);
    ASSERT_EQ(midSamples[0].size(), 2 * frames);
    for (std::size_t k = 0; k < 2 * frames; ++k) ASSERT_NEAR(midSamples[0][k], wantMid[0][k], 1e-9) << k;

    const auto backBytes = testsupport::ReadBytes(back);
    ASSERT_GE(backBytes.size(), 44u);
    const auto backSamples = Decode(wavio::SampleCoding::Float64, Bytes(backBytes.begin() + 44, backBytes.end()), 1);
    const auto wantBack = Oracle(wantMid, {lowPass}, 88200.0, 1, 2);
    ASSERT_EQ(backSamples[0].size(), frames);
    double worst = 0.0;
    for (std::size_t k = 0; k < frames; ++k) {
        ASSERT_NEAR(backSamples[0][k], wantBack[0][k], 1e-9) << k;
        // Away from the filters' start and end transients the tones are unchanged to within the
        // pass-band ripple of an 80 dB design (1e-4 per pass, two passes).
        if (k >= 200 && k < frames - 200) worst = std::max(worst, std::abs(backSamples[0][k] - x[k]));
    }
    EXPECT_LT(worst, 1e-3);
}

struct RefusedCase {
    const char* name;
    int channels;
    std::uint32_t sourceRate;
    double in, filter, out;
};

class RefusedJobs : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedJobs, EndWithFailureAndNoOutput)
{
    const auto& c = GetParam();
    const auto& s = Lib();
    const auto src = testsupport::WriteTemp(std::string(c.name) + ".wav",
                                        WavBytes().riff().fmt(3, static_cast<std::uint16_t>(c.channels), c.sourceRate, 32)
                                            .dataChunk(Bytes(64 * 4 * c.channels, 0)).finish());
    const auto dst = Temp(std::string(c.name) + "_out.wav");
    ASSERT_EQ(s.SetChNum(c.channels > 100 ? c.channels : 1, c.in, c.filter, c.out), 1);
    JobWindow window;
    EXPECT_EQ(RunJob(s, window, src, dst), -2);
    EXPECT_EQ(s.GethStatus(), -2);
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_EQ(window.messages(), (std::vector<Message>{{kEnd, 0, -2}})) << "refused before the first segment";
}

INSTANTIATE_TEST_SUITE_P(Siltharrow, RefusedJobs,
                         ::testing::Values(RefusedCase{"source_above_filter_rate", 1, 48000, 44100.0, 44100.0, 44100.0},
                                           RefusedCase{"filter_rate_not_a_multiple_of_source", 1, 44100, 44100.0, 96000.0, 48000.0},
                                           RefusedCase{"channels_differ", 2, 44100, 44100.0, 44100.0, 44100.0},
                                           // 64 frames of 1 Hz raised to 2^31 - 1 Hz: beyond the 2^32 frames a
                                           // WAV can count, and millions of segments of work.
                                           RefusedCase{"raised_signal_beyond_2_to_32_frames", 1, 1, 1.0, 2147483647.0, 2147483647.0},
                                           RefusedCase{"over_100_channels", 101, 44100, 44100.0, 44100.0, 44100.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SiltharrowJob, StopDuringTheFirstSegmentEndsWithMinusOne)
{
    const auto& s = Lib();
    const std::size_t frames = 100000;   // 200000 raised frames: 4 segments of 65536
    const auto src = testsupport::WriteTemp("long.wav", WavBytes().riff().fmt(3, 1, 8000, 32).dataChunk(Bytes(frames * 4, 0)).finish());
    const auto dst = Temp("long_out.wav");
    ASSERT_EQ(s.SetChNum(1, 8000.0, 16000.0, 16000.0), 1);
    JobWindow window;
    // Asked while the first segment's progress message is handled: the worker is waiting for it.
    window.onMessage = [&](const Message& m) {
        if (m.msg == kProgress && m.wParam == 1) s.DoStop();
    };
    ASSERT_EQ(RunJob(s, window, src, dst), -1);
    EXPECT_EQ(s.GethStatus(), -1);
    EXPECT_EQ(window.messages(), (std::vector<Message>{{kProgress, 1, 4}, {kEnd, 0, -1}}));
    EXPECT_FALSE(fs::exists(dst));
}

// ---- both libraries in one process --------------------------------------------------------------

#ifdef COBRINE_LIBRARY_PATH
TEST(BothLibraries, EachSetChNumAndJobWorksOnItsOwnJob)
{
    const auto& s = Lib();
    struct Cobrine : JobApi {
        int (*SetChNum)(int, double) = nullptr;
    } c;
    c.lib = dlopen(COBRINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(c.lib) << dlerror();
    c.BindJob();
    Bind(c.lib, c.SetChNum, "SetChNum");
    ASSERT_TRUE(c.SetChNum && s.SetChNum);
    ASSERT_NE(reinterpret_cast<void*>(c.SetChNum), reinterpret_cast<void*>(s.SetChNum));

    // Siltharrow gets two channels, Cobrine one: channel 1 exists only in Siltharrow's job.
    ASSERT_EQ(s.SetChNum(2, 44100.0, 44100.0, 44100.0), 1);
    ASSERT_EQ(c.SetChNum(1, 44100.0), 1);
    EXPECT_EQ(s.SetCondition(1, 1, 2000.0, 0.0, 80.0, 50), 1);
    EXPECT_EQ(c.SetCondition(1, 1, 2000.0, 0.0, 80.0, 50), 0);
    EXPECT_EQ(c.SetCondition(0, 1, 8000.0, 0.0, 80.0, 50), 1);
    EXPECT_EQ(s.GetdBAmp(0, 1000.0), -100.0) << "Siltharrow's channel 0 has no design";
    EXPECT_GT(c.GetdBAmp(0, 1000.0), -1.0);

    // Blocking one job leaves the other alone.
    c.SethWnd(nullptr);
    EXPECT_EQ(c.WavFileThreadFIRStart("x.wav", "y.wav"), 0);
    EXPECT_EQ(c.GethStatus(), -3);
    EXPECT_NE(s.GethStatus(), -3);

    // Each runs its own job: Siltharrow's two-channel conversion, Cobrine's mono filter.
    const auto stereo = testsupport::WriteTemp("both2.wav", WavBytes().riff().fmt(3, 2, 44100, 32).dataChunk(Bytes(1000 * 8, 0)).finish());
    const auto mono = testsupport::WriteTemp("both1.wav", WavBytes().riff().fmt(3, 1, 44100, 32).dataChunk(Bytes(1000 * 4, 0)).finish());
    JobWindow ws, wc;
    EXPECT_EQ(RunJob(s, ws, stereo, Temp("both2_out.wav")), 2);
    EXPECT_EQ(c.GethStatus(), -3) << "Cobrine's status is its own";
    EXPECT_EQ(RunJob(c, wc, mono, Temp("both1_out.wav")), 2);
    EXPECT_EQ(s.GethStatus(), 2);
    // Each job refuses the other's channel count.
    JobWindow wx;
    EXPECT_EQ(RunJob(c, wx, stereo, Temp("both_x.wav")), -2);
}

// ---- hostile inputs, both libraries -------------------------------------------------------------

// Designs whose taps would not all be finite are refused by both libraries, and the filter keeps
// the design it had (the same response before and after).
TEST(BothLibraries, RefuseDesignsWithoutFiniteTapsAndKeepTheFilter)
{
    const auto& s = Lib();
    struct Cobrine : JobApi {
        int (*SetChNum)(int, double) = nullptr;
    } c;
    c.lib = dlopen(COBRINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(c.lib) << dlerror();
    c.BindJob();
    Bind(c.lib, c.SetChNum, "SetChNum");

    const double inf = INFINITY, nan = std::nan("");
    struct Bad {
        const char* name;
        int type;           // SetCondition kind; 0 with band set: SetConditionBand
        double f1, f2, atten;
        double gain;        // every band's gain for SetConditionBand
        bool band;
    };
    const Bad cases[] = {
        {"attenuation_1e20", 3, 1000.0, 2000.0, 1e20, 0, false},
        {"attenuation_1e300", 1, 1000.0, 0.0, 1e300, 0, false},
        {"vibration_attenuation_1e300", 5, 0.0, 0.0, 1e300, 0, false},
        {"kind_0_nan_second_frequency", 0, 1000.0, nan, 60.0, 0, false},
        {"kind_0_infinite_second_frequency", 0, 1000.0, inf, 60.0, 0, false},
        {"kind_minus_7_nan_second_frequency", -7, 1000.0, nan, 60.0, 0, false},
        {"kind_minus_7_infinite_second_frequency", -7, 1000.0, -inf, 60.0, 0, false},
        {"band_gains_nan", 1, 0, 0, 60.0, nan, true},
        {"band_gains_infinite", 1, 0, 0, 60.0, inf, true},
        {"band_gains_1e308_dB", 3, 0, 0, 60.0, 1e308, true},
    };
    const JobApi* libs[] = {&c, &s};
    for (const JobApi* api : libs) {
        const bool cobrine = api == &c;
        ASSERT_EQ(cobrine ? c.SetChNum(1, 44100.0) : s.SetChNum(1, 44100.0, 44100.0, 44100.0), 1);
        ASSERT_EQ(api->SetCondition(0, 1, 3000.0, 0.0, 60.0, 64), 1);
        const double before[] = {api->GetdBAmp(0, 500.0), api->GetdBAmp(0, 8000.0)};
        for (const Bad& b : cases) {
            const std::vector<double> gains(45, b.gain);
            const int got = b.band ? api->SetConditionBand(0, b.type, b.atten, 64, gains.data(), 1)
                                   : api->SetCondition(0, b.type, b.f1, b.f2, b.atten, 64);
            EXPECT_EQ(got, 0) << (cobrine ? "Cobrine " : "Siltharrow ") << b.name;
            EXPECT_EQ(api->GetdBAmp(0, 500.0), before[0]) << b.name;
            EXPECT_EQ(api->GetdBAmp(0, 8000.0), before[1]) << b.name;
        }
    }
}
#endif

// A read fills exactly what the same path's check reported, from the file the check saw: a file
// replaced or grown in between (as a concurrent job's rename does) is a failed read, never a
// write past the caller's buffer.
TEST(SiltharrowRead, ReadsOnlyWhatTheCheckReported)
{
    const auto& s = Lib();
    const auto small = W().fmt(3, 1, 44100, 32).dataChunk(Ramp(1000 * 4)).finish();
    const auto large = W().fmt(3, 1, 44100, 32).dataChunk(Ramp(1024 * 4)).finish();
    const auto sameSize = W().fmt(3, 1, 44100, 32).dataChunk(Bytes(1000 * 4, 3)).finish();
    const auto path = Temp("changing.wav");
    struct Change {
        const char* name;
        std::function<void()> between;   // what happens to the file between check and read
        int read;
    };
    const Change cases[] = {
        {"unchanged", [] {}, 1},
        {"replaced_by_a_longer_file", [&] { testsupport::WriteTemp("changing.tmp", large); fs::rename(Temp("changing.tmp"), path); }, 0},
        {"replaced_by_a_file_of_the_same_size", [&] { testsupport::WriteTemp("changing.tmp", sameSize); fs::rename(Temp("changing.tmp"), path); }, 0},
        {"rewritten_in_place_longer", [&] { testsupport::WriteTemp("changing.wav", large); }, 0},
        {"removed", [&] { fs::remove(path); }, 0},
    };
    for (const Change& c : cases) {
        testsupport::WriteTemp("changing.wav", small);
        int frames = 0;
        ASSERT_EQ(s.CheckWaveFile2(path.c_str(), nullptr, nullptr, nullptr, nullptr, &frames), 1);
        ASSERT_EQ(frames, 1000);
        c.between();
        // The buffer the check asked for, and a guard behind it.
        Bytes buffer(1000 * 4 + 64, 0xEE);
        EXPECT_EQ(s.GetWaveFileData(path.c_str(), buffer.data()), c.read) << c.name;
        EXPECT_TRUE(std::all_of(buffer.begin() + 1000 * 4, buffer.end(), [](auto b) { return b == 0xEE; })) << c.name;
    }
    // No check at all: the whole data chunk, as the read always did.
    testsupport::WriteTemp("unchecked.wav", small);
    Bytes buffer(1000 * 4);
    EXPECT_EQ(s.GetWaveFileData(Temp("unchecked.wav").c_str(), buffer.data()), 1);
    EXPECT_EQ(buffer, Ramp(1000 * 4));
    // A failed check forgets an earlier one of the same path.
    testsupport::WriteTemp("changing.wav", small);
    ASSERT_EQ(s.CheckWaveFile2(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    testsupport::WriteTemp("changing.wav", Bytes{});
    EXPECT_EQ(s.CheckWaveFile2(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    testsupport::WriteTemp("changing.wav", small);
    EXPECT_EQ(s.GetWaveFileData(path.c_str(), buffer.data()), 0);
}

// The exports are reentrant: a check on one thread bounds a read on another, and the last check
// of a path by any thread is the one that counts.
TEST(SiltharrowRead, AReadOnAnotherThreadFollowsTheLastCheckOfThePath)
{
    const auto& s = Lib();
    const auto small = W().fmt(3, 1, 44100, 32).dataChunk(Ramp(1000 * 4)).finish();
    const auto large = W().fmt(3, 1, 44100, 32).dataChunk(Ramp(1024 * 4)).finish();
    const auto path = Temp("threads.wav");
    testsupport::WriteTemp("threads.wav", small);
    int frames = 0;
    ASSERT_EQ(s.CheckWaveFile2(path.c_str(), nullptr, nullptr, nullptr, nullptr, &frames), 1);
    Bytes buffer(1000 * 4 + 64, 0xEE);
    int read = -1;
    std::thread([&] { read = s.GetWaveFileData(path.c_str(), buffer.data()); }).join();
    EXPECT_EQ(read, 1);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1000 * 4, Ramp(1000 * 4).begin()));
    // Grown after the check: the check's size still bounds the read, on any thread.
    testsupport::WriteTemp("threads.wav", large);
    std::thread([&] { read = s.GetWaveFileData(path.c_str(), buffer.data()); }).join();
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(std::all_of(buffer.begin() + 1000 * 4, buffer.end(), [](auto b) { return b == 0xEE; }));
    // Checked anew on another thread: the new size counts here.
    std::thread([&] { s.CheckWaveFile2(path.c_str(), nullptr, nullptr, nullptr, nullptr, &frames); }).join();
    EXPECT_EQ(frames, 1024);
    Bytes larger(1024 * 4);
    EXPECT_EQ(s.GetWaveFileData(path.c_str(), larger.data()), 1);
}

// A 0 Hz file has no playing time: the check refuses it as it refuses an unknown format.
TEST(SiltharrowRead, ZeroHertzIsRefused)
{
    const auto& s = Lib();
    testsupport::WriteTemp("zero-hz.wav", W().fmt(3, 1, 0, 32).dataChunk(Ramp(100 * 4)).finish());
    int rate = -1;
    EXPECT_EQ(s.CheckWaveFile2(Temp("zero-hz.wav").c_str(), nullptr, &rate, nullptr, nullptr, nullptr), 0);
}

// Orders whose job could never get its memory are refused when they are set, at once, by both
// libraries' SetCondition and SetConditionBand; a design that fits still succeeds.
TEST(BothLibraries, RefuseOrdersBeyondTheJobsMemory)
{
    const auto& s = Lib();
    void* cobrine = dlopen(COBRINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(cobrine) << dlerror();
    JobApi c;
    c.lib = cobrine;
    c.BindJob();
    int (*cobrineSetChNum)(int, double) = nullptr;
    Bind(cobrine, cobrineSetChNum, "SetChNum");
    ASSERT_TRUE(cobrineSetChNum);
    const std::vector<double> gains(45, 0.0);
    for (const JobApi* api : {static_cast<const JobApi*>(&c), static_cast<const JobApi*>(&s)}) {
        const char* name = api == &c ? "Cobrine" : "Siltharrow";
        auto setChannels = [&](int n) {
            return api == &c ? cobrineSetChNum(n, 48000.0) : s.SetChNum(n, 48000.0, 48000.0, 48000.0);
        };
        ASSERT_EQ(setChannels(1), 1) << name;
        EXPECT_EQ(api->SetCondition(0, 1, 1000.0, 0.0, 60.0, 1 << 30), 0) << name;
        EXPECT_EQ(api->SetCondition(0, 1, 1000.0, 0.0, 60.0, 1 << 26), 0) << name;
        EXPECT_EQ(api->SetConditionBand(0, 1, 60.0, 1 << 30, gains.data(), 1), 0) << name;
        EXPECT_EQ(api->SetCondition(0, 1, 1000.0, 0.0, 60.0, 1 << 16), 1) << name;
        // The memory is the job's, over all its channels.
        ASSERT_EQ(setChannels(1000), 1) << name;
        EXPECT_EQ(api->SetCondition(999, 1, 1000.0, 0.0, 60.0, 64), 1) << name;
        EXPECT_EQ(api->SetCondition(999, 1, 1000.0, 0.0, 60.0, 1 << 16), 0) << name;
        EXPECT_EQ(setChannels(65535), 1) << name;
    }
}

} // namespace
