// libCobrine.so as the program meets it: loaded with dlopen, driven through its exports, its jobs
// reporting to a real window of the platform layer while the test thread runs the message loop.
//
// The oracle for every filtered output is direct-form convolution of the source with the taps
// of an identically designed FirFilter (from the static dsp library), with the delay of the
// longest filter removed, then the same sample conversion the file format demands.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dsp/FirFilter.h"
#include "platform/sys/Sys.h"
#include "platform/win/WinApi.h"
#include "testsupport/Files.h"
#include "testsupport/JobWindow.h"
#include "testsupport/WavBytes.h"

namespace {

namespace fs = std::filesystem;

constexpr UINT kEnd = testsupport::kJobEnd;
constexpr UINT kProgress = testsupport::kJobProgress;

// ---- the library, under either of its names -------------------------------------------------

struct Api {
    int (*SethWnd)(HWND);
    int (*SetChNum)(int, double);
    int (*SetCondition)(int, int, double, double, double, int);
    int (*SetConditionBand)(int, int, double, int, const double*, int);
    double (*GetdBAmp)(int, double);
    void (*DoStop)();
    short (*GethStatus)();
    int (*WavFileThreadFIRStart)(const char*, const char*);
    int (*CheckFile)(const char*, int*, int*);
};

const char* const kExportNames[] = {"SethWnd",  "SetChNum",  "SetCondition",          "SetConditionBand", "GetdBAmp",
                                    "DoStop",   "GethStatus", "WavFileThreadFIRStart", "CheckFile"};

void* Library()
{
    static void* handle = dlopen(COBRINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class F>
void Bind(F& slot, const std::string& name)
{
    slot = reinterpret_cast<F>(dlsym(Library(), name.c_str()));
}

// prefix "" or "Cobrine_DLL_".
Api LoadApi(const std::string& prefix)
{
    Api api{};
    Bind(api.SethWnd, prefix + "SethWnd");
    Bind(api.SetChNum, prefix + "SetChNum");
    Bind(api.SetCondition, prefix + "SetCondition");
    Bind(api.SetConditionBand, prefix + "SetConditionBand");
    Bind(api.GetdBAmp, prefix + "GetdBAmp");
    Bind(api.DoStop, prefix + "DoStop");
    Bind(api.GethStatus, prefix + "GethStatus");
    Bind(api.WavFileThreadFIRStart, prefix + "WavFileThreadFIRStart");
    Bind(api.CheckFile, prefix + "CheckFile");
    return api;
}

// ---- WAV fixtures ---------------------------------------------------------------------------

struct Format {
    std::uint16_t tag;   // 1 PCM, 3 float
    std::uint16_t bits;
    const char* name;
};
constexpr Format kPcm16{1, 16, "pcm16"};
constexpr Format kPcm24{1, 24, "pcm24"};
constexpr Format kFloat32{3, 32, "float32"};
constexpr Format kFloat64{3, 64, "float64"};

std::vector<std::uint8_t> FmtChunk(const Format& f, int channels, std::uint32_t rate)
{
    return testsupport::WavBytes().fmt(f.tag, static_cast<std::uint16_t>(channels), rate, f.bits).bytes;
}

// One sample value (at the file's integer scale) in the file's coding.
void PutSample(std::vector<std::uint8_t>& b, const Format& f, double v)
{
    if (f.tag == 3 && f.bits == 32) {
        float x = static_cast<float>(v);
        std::uint8_t raw[4];
        std::memcpy(raw, &x, 4);
        b.insert(b.end(), raw, raw + 4);
    } else if (f.tag == 3) {
        std::uint8_t raw[8];
        std::memcpy(raw, &v, 8);
        b.insert(b.end(), raw, raw + 8);
    } else {
        const auto x = static_cast<std::int32_t>(v);
        for (int i = 0; i < f.bits / 8; ++i)
            b.push_back(static_cast<std::uint8_t>((static_cast<std::uint32_t>(x) >> (8 * i)) & 0xFF));
    }
}

std::vector<std::uint8_t> DataChunk(const Format& f, const std::vector<std::vector<double>>& channels)
{
    std::vector<std::uint8_t> samples;
    for (std::size_t k = 0; k < channels[0].size(); ++k)
        for (const auto& ch : channels)
            PutSample(samples, f, ch[k]);
    return testsupport::WavBytes().dataChunk(samples).bytes;
}

std::vector<std::uint8_t> Riff(const std::vector<std::vector<std::uint8_t>>& chunks)
{
    testsupport::WavBytes b;
    b.riff();
    for (const auto& c : chunks)
        b.data(c);
    return b.finish();
}

using testsupport::ReadBytes;
using testsupport::WriteBytes;

double ReadSample(const Format& f, const std::uint8_t* p)
{
    if (f.tag == 3 && f.bits == 32) {
        float x;
        std::memcpy(&x, p, 4);
        return x;
    }
    if (f.tag == 3) {
        double x;
        std::memcpy(&x, p, 8);
        return x;
    }
    std::uint32_t u = 0;
    for (int i = 0; i < f.bits / 8; ++i)
        u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    const int shift = 32 - f.bits;
    return static_cast<double>(static_cast<std::int32_t>(u << shift) >> shift);
}

// What the job must store for a filtered value: PCM clamped, then truncated toward zero.
double StoredValue(const Format& f, double v)
{
    if (f.tag == 3)
        return f.bits == 32 ? static_cast<double>(static_cast<float>(v)) : v;
    const double hi = std::ldexp(1.0, f.bits - 1) - 1, lo = -std::ldexp(1.0, f.bits - 1);
    return std::trunc(std::clamp(v, lo, hi));
}

// Noise at the integer scale of the format, a little below full scale so that the band-pass
// output (gain about 1 in the band) mostly stays in range; clipping is checked all the same.
std::vector<double> Noise(const Format& f, std::size_t frames, unsigned seed)
{
    const double scale = f.tag == 3 ? 0.5 : 0.4 * std::ldexp(1.0, f.bits - 1);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(frames);
    for (auto& v : x) {
        v = scale * u(rng);
        if (f.tag == 1)
            v = std::trunc(v);
        else if (f.bits == 32)
            v = static_cast<float>(v);
    }
    return x;
}

// y[t] = sum over s of x[s] h[t + order/2 - s]: the filter's output with its own delay removed.
std::vector<double> DirectConvolution(const std::vector<double>& x, const std::vector<double>& taps)
{
    const std::int64_t order = static_cast<std::int64_t>(taps.size()) - 1, delay = order / 2;
    const std::int64_t frames = static_cast<std::int64_t>(x.size());
    std::vector<double> y(x.size(), 0.0);
    for (std::int64_t t = 0; t < frames; ++t) {
        const std::int64_t sLo = std::max<std::int64_t>(0, t + delay - order);
        const std::int64_t sHi = std::min<std::int64_t>(frames - 1, t + delay);
        double acc = 0.0;
        for (std::int64_t s = sLo; s <= sHi; ++s)
            acc += x[static_cast<std::size_t>(s)] * taps[static_cast<std::size_t>(t + delay - s)];
        y[static_cast<std::size_t>(t)] = acc;
    }
    return y;
}

// ---- a window with a running loop -----------------------------------------------------------

using Message = testsupport::JobMessage;
using testsupport::JobWindow;

std::vector<Message> ExpectedMessages(int segments, LPARAM result)
{
    std::vector<Message> m;
    for (int s = 1; s <= std::max(segments, 1); ++s)
        m.push_back({kProgress, static_cast<WPARAM>(s), segments});
    m.push_back({kEnd, 0, result});
    return m;
}

class CobrineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(Library(), nullptr) << dlerror(); }
    void SetUp() override
    {
        api = LoadApi("Cobrine_DLL_");
        plain = LoadApi("");
    }

    // Sets up one job and runs it to its end. Returns the end result.
    LPARAM Run(JobWindow& window, const fs::path& src, const fs::path& dst)
    {
        EXPECT_EQ(api.SethWnd(window.hwnd()), 1);
        EXPECT_EQ(api.WavFileThreadFIRStart(src.c_str(), dst.c_str()), 1);
        EXPECT_TRUE(window.WaitForEnd().has_value());
        return window.messages().empty() ? 0 : window.messages().back().lParam;
    }

    // The job's work file (a hidden temporary beside the output) is gone once it ended.
    static bool NoWorkFileIn(const fs::path& folder)
    {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().extension() == ".tmp")  // the job writes through sys::AtomicFile
                return false;
        return true;
    }

    Api api{};
    Api plain{};
    testsupport::TempFolder folder{"cobrine-tests"};
    fs::path dir = folder.Path();
};

// ---- the exports themselves -----------------------------------------------------------------

TEST_F(CobrineTest, BothNamesOfEveryExportAreOneFunction)
{
    for (const char* name : kExportNames) {
        void* a = dlsym(Library(), name);
        void* b = dlsym(Library(), (std::string("Cobrine_DLL_") + name).c_str());
        ASSERT_NE(a, nullptr) << name;
        EXPECT_EQ(a, b) << name;
    }
}

TEST_F(CobrineTest, ExportsExactlyTheEighteenNames)
{
    std::set<std::string> expected;
    for (const char* name : kExportNames) {
        expected.insert(name);
        expected.insert(std::string("Cobrine_DLL_") + name);
    }
    FILE* nm = popen("nm -D --defined-only " COBRINE_LIBRARY_PATH, "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> found;
    char line[1024];
    while (std::fgets(line, sizeof line, nm)) {
        char address[64], type[8], name[512];
        if (std::sscanf(line, "%63s %7s %511s", address, type, name) == 3)
            found.insert(name);
    }
    ASSERT_EQ(pclose(nm), 0);
    EXPECT_EQ(found, expected);
}

TEST_F(CobrineTest, SetupRefusalsBlockTheJob)
{
    JobWindow window;
    ASSERT_EQ(plain.SethWnd(window.hwnd()), 1);

    EXPECT_EQ(plain.SetChNum(1, 0.0), 0);
    EXPECT_EQ(api.SetCondition(0, BandPass, 100, 200, 80, 100), 0);
    EXPECT_EQ(api.GetdBAmp(0, 150.0), -100.0);
    EXPECT_EQ(api.WavFileThreadFIRStart("a.wav", "b.wav"), 0);
    EXPECT_EQ(api.GethStatus(), -3);

    ASSERT_EQ(plain.SetChNum(2, 44100.0), 1);
    EXPECT_EQ(api.GetdBAmp(0, 150.0), -100.0) << "no design yet";
    EXPECT_EQ(api.SetCondition(2, BandPass, 100, 200, 80, 100), 0);
    EXPECT_EQ(api.SetCondition(-1, BandPass, 100, 200, 80, 100), 0);
    EXPECT_EQ(api.GetdBAmp(2, 150.0), -100.0);
    EXPECT_EQ(plain.SetCondition(1, BandPass, 1000, 2000, 80, 2000), 1);
    EXPECT_NEAR(plain.GetdBAmp(1, 1500.0), 0.0, 0.1);
    EXPECT_NEAR(api.GetdBAmp(1, 1000.0), -6.02, 0.1);

    const std::vector<double> gains(45, 0.0);
    EXPECT_EQ(api.SetConditionBand(0, 2, 80, 2000, nullptr, 0), 0) << "null gain table";
    EXPECT_EQ(api.SetConditionBand(0, 2, 80, 2000, gains.data(), 0), 1);
    EXPECT_EQ(plain.SetConditionBand(5, 1, 80, 2000, gains.data(), 0), 0);

    EXPECT_EQ(api.SetChNum(0, 44100.0), 0);
    EXPECT_EQ(api.SetCondition(0, BandPass, 100, 200, 80, 100), 0) << "the old filters are gone";
    EXPECT_EQ(api.WavFileThreadFIRStart("a.wav", "b.wav"), 0);

    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    ASSERT_EQ(api.SethWnd(nullptr), 1);
    EXPECT_EQ(plain.WavFileThreadFIRStart("a.wav", "b.wav"), 0);
    EXPECT_EQ(plain.GethStatus(), -3);
}

// ---- filtered output against the direct-form oracle -----------------------------------------

struct FilterCase {
    const char* name;
    Format format;
    std::vector<int> orders;   // per channel; 0 = no design (passed through)
    std::size_t frames;
    int segments;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilteredOutput : public CobrineTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilteredOutput, EqualsDirectConvolutionFrameForFrame)
{
    const FilterCase& c = GetParam();
    const int channels = static_cast<int>(c.orders.size());
    const double fs = 44100.0, f1 = 1000.0, f2 = 2000.0, atten = 80.0;

    std::vector<std::vector<double>> source;
    for (int j = 0; j < channels; ++j)
        source.push_back(Noise(c.format, c.frames, 17u + j));
    const fs::path src = dir / "source.wav", dst = dir / "out.wav";
    WriteBytes(src, Riff({FmtChunk(c.format, channels, 44100), DataChunk(c.format, source)}));

    ASSERT_EQ(api.SetChNum(channels, fs), 1);
    std::vector<std::vector<double>> expected;
    for (int j = 0; j < channels; ++j) {
        if (c.orders[j] == 0) {
            expected.push_back(source[j]);
            continue;
        }
        ASSERT_EQ(api.SetCondition(j, BandPass, f1, f2, atten, c.orders[j]), 1);
        FirFilter oracle;
        ASSERT_EQ(oracle.DesignWindowed(BandPass, fs, f1, f2, atten, c.orders[j]), 1);
        expected.push_back(DirectConvolution(
            source[j], std::vector<double>(oracle.m_pdTaps, oracle.m_pdTaps + c.orders[j] + 1)));
    }

    JobWindow window;
    EXPECT_EQ(Run(window, src, dst), 2);
    EXPECT_EQ(window.messages(), ExpectedMessages(c.segments, 2));
    EXPECT_EQ(api.GethStatus(), 2);
    EXPECT_TRUE(NoWorkFileIn(dir));

    const auto out = ReadBytes(dst);
    const std::size_t align = channels * (c.format.bits / 8);
    ASSERT_EQ(out.size(), 44 + c.frames * align);
    // The header: the source's own, with a 16-byte format chunk.
    const auto header = Riff({FmtChunk(c.format, channels, 44100), DataChunk(c.format, source)});
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 44, header.begin()));

    // FFT convolution against direct summation: the error grows with the transform length and
    // with the signal's size; PCM may land one step apart where truncation meets an integer.
    for (int j = 0; j < channels; ++j) {
        const double peak = *std::max_element(source[j].begin(), source[j].end(),
                                              [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        // Rounding of the FFT grows with log2 of the transform length (2n, n >= the order).
        const double log2Length = std::log2(2.0 * std::max(32768, c.orders[j]));
        const double tolerance = c.format.tag == 1     ? 1.0
                                 : c.format.bits == 32 ? 4 * std::numeric_limits<float>::epsilon() * std::fabs(peak)
                                                       : 1e3 * std::numeric_limits<double>::epsilon() * log2Length *
                                                             std::fabs(peak);
        int bad = 0;
        for (std::size_t t = 0; t < c.frames && bad < 5; ++t) {
            const double got = ReadSample(c.format, out.data() + 44 + t * align + j * (c.format.bits / 8));
            const double want = StoredValue(c.format, expected[j][t]);
            if (std::fabs(got - want) > tolerance) {
                ++bad;
                ADD_FAILURE() << "channel " << j << " frame " << t << ": got " << got << ", expected " << want;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilteredOutput,
    ::testing::Values(
        FilterCase{"order2_pcm16_mono", kPcm16, {2}, 100, 1},
        // A segment is 2 x (32768 - the longest order) frames below an order of 16384.
        FilterCase{"two_full_segments_pcm16", kPcm16, {100}, 2 * 65336, 2},
        FilterCase{"orders100and60_pcm24_stereo", kPcm24, {100, 60}, 5000, 1},
        FilterCase{"three_segments_float64_stereo", kFloat64, {2000, 1200}, 2 * 61536 + 7000, 3},
        FilterCase{"undesigned_channel_passes_through_float32", kFloat32, {500, 0}, 70000, 2},
        // A segment of 2 x (65536 - 17000) frames leaves through the queues in two pieces, the
        // channels 4000 frames of delay apart.
        FilterCase{"two_pieces_per_segment_float32_stereo", kFloat32, {17000, 9000}, 40000, 1},
        FilterCase{"shorter_than_delay_pcm16", kPcm16, {8000}, 1000, 1},
        FilterCase{"order_6x44100_float32", kFloat32, {6 * 44100}, 3000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CobrineTest, ClampsAndTruncatesPcmOutput)
{
    // A full-scale tone at half the sampling rate through a high-pass near it: the gain there is
    // 1 and the start and end transients overshoot, so some values must be clamped to 16 bits.
    const fs::path src = dir / "loud.wav", dst = dir / "loud_out.wav";
    std::vector<double> x(4000, 32767.0);
    for (std::size_t i = 0; i < x.size(); i += 2)
        x[i] = -32768.0;
    WriteBytes(src, Riff({FmtChunk(kPcm16, 1, 44100), DataChunk(kPcm16, {x})}));
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    ASSERT_EQ(api.SetCondition(0, HighPass, 20000.0, 0, 20.0, 40), 1);
    JobWindow window;
    ASSERT_EQ(Run(window, src, dst), 2);
    const auto out = ReadBytes(dst);
    ASSERT_EQ(out.size(), 44 + 2 * x.size());
    FirFilter oracle;
    ASSERT_EQ(oracle.DesignWindowed(HighPass, 44100.0, 20000.0, 0, 20.0, 40), 1);
    const auto y = DirectConvolution(x, std::vector<double>(oracle.m_pdTaps, oracle.m_pdTaps + 41));
    ASSERT_GT(*std::max_element(y.begin(), y.end()), 32767.0) << "the fixture must overshoot";
    for (std::size_t t = 0; t < x.size(); ++t)
        ASSERT_NEAR(ReadSample(kPcm16, out.data() + 44 + 2 * t), StoredValue(kPcm16, y[t]), 1.0) << t;
}

// ---- stop, refusals and failures ------------------------------------------------------------

TEST_F(CobrineTest, StopDuringFirstSegmentEndsWithMinusOneAndNoOutput)
{
    const fs::path src = dir / "long.wav", dst = dir / "stopped.wav";
    // Three segments of 2 x (32768 - 1000) frames.
    WriteBytes(src, Riff({FmtChunk(kFloat32, 1, 44100), DataChunk(kFloat32, {Noise(kFloat32, 3 * 63536, 3)})}));
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    ASSERT_EQ(api.SetCondition(0, BandPass, 1000, 2000, 80, 1000), 1);
    JobWindow window;
    window.onMessage = [&](const Message& m) {
        if (m.msg != kProgress || m.wParam != 1)
            return;
        // The worker waits in this send, so the job is surely running: setup and a second start
        // are refused, and the stop is seen after this segment.
        EXPECT_EQ(api.GethStatus(), 0);
        EXPECT_EQ(api.SetChNum(1, 44100.0), 0);
        EXPECT_EQ(api.SetCondition(0, BandPass, 1000, 2000, 80, 100), 0);
        EXPECT_EQ(api.WavFileThreadFIRStart(src.c_str(), (dir / "second.wav").c_str()), 0);
        // The window is stored also now (the same one here, so the end still reaches it).
        EXPECT_EQ(api.SethWnd(window.hwnd()), 1);
        plain.DoStop();
    };
    EXPECT_EQ(Run(window, src, dst), -1);
    EXPECT_EQ(window.messages(), (std::vector<Message>{{kProgress, 1, 3}, {kEnd, 0, -1}}));
    EXPECT_EQ(api.GethStatus(), -1);
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_TRUE(NoWorkFileIn(dir));
    EXPECT_FALSE(fs::exists(dir / "second.wav"));
    EXPECT_NEAR(api.GetdBAmp(0, 1500.0), 0.0, 0.1) << "the setup survives the job";
}

// A Cancel can come before the worker thread has even begun (the user is quick, or the machine is
// busy). The request must survive until the worker's first check, not be wiped when it starts.
TEST_F(CobrineTest, StopRequestedBeforeTheWorkerBeginsIsNotLost)
{
    const fs::path src = dir / "long.wav", dst = dir / "stopped.wav";
    WriteBytes(src, Riff({FmtChunk(kFloat32, 1, 44100), DataChunk(kFloat32, {Noise(kFloat32, 3 * 32768, 5)})}));
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    ASSERT_EQ(api.SetCondition(0, BandPass, 1000, 2000, 80, 1000), 1);
    JobWindow window;
    ASSERT_EQ(api.SethWnd(window.hwnd()), 1);
    ASSERT_EQ(api.WavFileThreadFIRStart(src.c_str(), dst.c_str()), 1);
    api.DoStop();
    ASSERT_TRUE(window.WaitForEnd());
    EXPECT_EQ(window.messages().back(), (Message{kEnd, 0, -1}));
    EXPECT_EQ(api.GethStatus(), -1);
    EXPECT_FALSE(fs::exists(dst));
}

struct FailureCase {
    const char* name;
    std::vector<std::uint8_t> file;   // empty: no source file at all
    bool outputInMissingFolder;
    std::vector<Message> messages;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedJob : public CobrineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedJob, EndsWithMinusTwoAndNoOutput)
{
    const FailureCase& c = GetParam();
    const fs::path src = dir / "source.wav";
    const fs::path dst = c.outputInMissingFolder ? dir / "missing" / "out.wav" : dir / "out.wav";
    if (!c.file.empty())
        WriteBytes(src, c.file);
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    ASSERT_EQ(api.SetCondition(0, BandPass, 1000, 2000, 80, 100), 1);
    JobWindow window;
    EXPECT_EQ(Run(window, src, dst), -2);
    EXPECT_EQ(window.messages(), c.messages);
    EXPECT_EQ(api.GethStatus(), -2);
    EXPECT_FALSE(fs::exists(dst));
    EXPECT_TRUE(NoWorkFileIn(dir));
}

std::vector<FailureCase> FailureCases()
{
    const auto mono = std::vector<std::vector<double>>{Noise(kPcm16, 500, 5)};
    const auto stereo = std::vector<std::vector<double>>{mono[0], mono[0]};
    const std::vector<Message> endOnly{{kEnd, 0, -2}};
    return {
        {"missing_source", {}, false, endOnly},
        {"wrong_channel_count", Riff({FmtChunk(kPcm16, 2, 44100), DataChunk(kPcm16, stereo)}), false, endOnly},
        {"wrong_rate", Riff({FmtChunk(kPcm16, 1, 48000), DataChunk(kPcm16, mono)}), false, endOnly},
        {"data_before_format", Riff({DataChunk(kPcm16, mono), FmtChunk(kPcm16, 1, 44100)}), false, endOnly},
        {"no_data_chunk", Riff({FmtChunk(kPcm16, 1, 44100)}), false, endOnly},
        // The header walk stops 8 bytes short of the RIFF size, so a data chunk without samples is
        // only reached when another chunk follows it. No segment to run: no "segment 1 of 0".
        {"empty_data_chunk",
         Riff({FmtChunk(kPcm16, 1, 44100), DataChunk(kPcm16, std::vector<std::vector<double>>(1)),
               {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'}}),
         false,
         endOnly},
        {"unwritable_output", Riff({FmtChunk(kPcm16, 1, 44100), DataChunk(kPcm16, mono)}), true, endOnly},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedJob, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CobrineTest, StaleWindowHandleStillRunsTheJobToItsEnd)
{
    const fs::path src = dir / "source.wav", dst = dir / "out.wav";
    WriteBytes(src, Riff({FmtChunk(kPcm16, 1, 44100), DataChunk(kPcm16, {Noise(kPcm16, 2000, 9)})}));
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    ASSERT_EQ(api.SetCondition(0, BandPass, 1000, 2000, 80, 100), 1);
    HWND stale = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_TRUE(DestroyWindow(stale));
    ASSERT_EQ(api.SethWnd(stale), 1);
    ASSERT_EQ(api.WavFileThreadFIRStart(src.c_str(), dst.c_str()), 1);
    // The platform refuses every send to the dead handle, so nothing needs a message loop here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (api.GethStatus() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(api.GethStatus(), 2);
    EXPECT_EQ(ReadBytes(dst).size(), 44u + 2 * 2000);
}

// The output's name may be as long as the file system allows (255 bytes): the work file has a
// short name of its own, not the output's name with ".part" appended.
TEST_F(CobrineTest, OutputNamesUpTo255BytesWork)
{
    const fs::path src = dir / "source.wav";
    WriteBytes(src, Riff({FmtChunk(kFloat32, 1, 44100), DataChunk(kFloat32, {Noise(kFloat32, 300, 4)})}));
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    for (std::size_t length : {251u, 255u}) {
        const fs::path dst = dir / (std::string(length - 4, 'n') + ".wav");
        JobWindow window;
        EXPECT_EQ(Run(window, src, dst), 2) << length;
        EXPECT_EQ(ReadBytes(dst).size(), 44u + 4 * 300) << length;
        EXPECT_TRUE(NoWorkFileIn(dir));
    }
}

// A folder can never become the output: the start refuses it (status -3, no thread, no
// message) instead of a job that fails after all its work.
TEST_F(CobrineTest, FolderAsOutputIsRefusedAtTheStart)
{
    const fs::path src = dir / "source.wav";
    WriteBytes(src, Riff({FmtChunk(kFloat32, 1, 44100), DataChunk(kFloat32, {Noise(kFloat32, 300, 4)})}));
    fs::create_directory(dir / "folder.wav");
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    JobWindow window;
    ASSERT_EQ(api.SethWnd(window.hwnd()), 1);
    for (const fs::path& folder : {dir / "folder.wav", dir}) {
        EXPECT_EQ(api.WavFileThreadFIRStart(src.c_str(), folder.c_str()), 0) << folder;
        EXPECT_EQ(api.GethStatus(), -3) << folder;
    }
    EXPECT_TRUE(window.messages().empty());
    EXPECT_TRUE(fs::is_directory(dir / "folder.wav"));
    // The job is not blocked by it: a file output starts at once.
    EXPECT_EQ(Run(window, src, dir / "out.wav"), 2);
}

TEST_F(CobrineTest, JapaneseFolderNameWorksEndToEnd)
{
    const fs::path folder = dir / sys::WideToUtf8(L"テスト");
    fs::create_directory(folder);
    const fs::path src = folder / "source.wav", dst = folder / "out.wav";
    WriteBytes(src, Riff({FmtChunk(kFloat32, 1, 44100), DataChunk(kFloat32, {Noise(kFloat32, 300, 4)})}));
    std::string srcCp932, dstCp932;
    ASSERT_TRUE(sys::WideToCp932(sys::Utf8ToWide(src.string()), srcCp932));
    ASSERT_TRUE(sys::WideToCp932(sys::Utf8ToWide(dst.string()), dstCp932));
    ASSERT_EQ(api.SetChNum(1, 44100.0), 1);
    int channels = 0, rate = 0;
    EXPECT_EQ(api.CheckFile(srcCp932.c_str(), &channels, &rate), 1);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 44100);
    JobWindow window;
    ASSERT_EQ(api.SethWnd(window.hwnd()), 1);
    ASSERT_EQ(api.WavFileThreadFIRStart(srcCp932.c_str(), dstCp932.c_str()), 1);
    ASSERT_TRUE(window.WaitForEnd());
    EXPECT_EQ(window.messages().back(), (Message{kEnd, 0, 2}));
    EXPECT_EQ(ReadBytes(dst).size(), 44u + 4 * 300);
}

} // namespace
