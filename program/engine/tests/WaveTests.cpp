// The source checks and LoadWave through the real libSiltharrow.so, on WAV files built byte by
// byte in a fresh program folder.
#include "program/engine/tests/TestSupport.h"

#include "siltharrow/Siltharrow.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace enginetest;

namespace {

constexpr UINT kNoIcon = MB_ICONWARNING;
const std::wstring kReadError = L"Waveファイル読み込みエラー発生\n%s\n";
const std::wstring kNotFloatMono = L"WaveファイルはIEEE float形式モノラルでなければなりません.\n%s\n";
const std::wstring kRateTooLow = L"Waveファイルのサンプリング周波数は44.1kHz以上でなければなりません.\n%s\n";
const std::wstring kTooShort = L"Waveファイルの時間長を1秒以上にしてください.\n%s\n";
const std::wstring kNoData = L"Waveファイルのデータが読み込めませんでした.\n%s\n";

std::wstring WithPath(const std::wstring& format, const std::wstring& path)
{
    const auto at = format.find(L"%s");
    return format.substr(0, at) + path + format.substr(at + 2);
}

WavSpec FloatSource(std::uint32_t rate, std::size_t frames)
{
    WavSpec w;
    w.rate = rate;
    w.samples = SomeSamples(frames);
    return w;
}

} // namespace

using Sources = EngineFixture;

TEST_F(Sources, MissingSourcesAreEachReportedInOrder)
{
    CMain m;
    Prepare(m);
    m.m_dSampleRate = 12345.0;
    EXPECT_FALSE(m.CheckSourceFiles());
    EXPECT_EQ(m_boxes.Take(), (std::vector{Box(WithPath(kReadError, Folder() + L"Pink.wav"), MB_ICONERROR),
                                           Box(WithPath(kReadError, Folder() + L"White.wav"), MB_ICONERROR),
                                           Box(WithPath(kReadError, Folder() + L"Other.wav"), MB_ICONERROR)}));
    EXPECT_EQ(m.m_dSampleRate, 12345.0);
}

TEST_F(Sources, SetsOfSources)
{
    const std::wstring differ = L"Pink.wav, White.wav, Other.wavのサンプリング周波数が異なります";
    WavSpec stereo = FloatSource(44100, 88200);
    stereo.channels = 2;
    WavSpec pcm16;
    pcm16.formatTag = 1;
    pcm16.bits = 16;
    pcm16.pcmFrames = 44100;
    WavSpec noData = FloatSource(44100, 0);
    noData.withData = false;

    struct Case {
        const char* what;
        WavSpec pink, white, other;
        BOOL result;
        double rate;  // m_dSampleRate afterwards (12345 = unchanged)
        std::vector<std::pair<std::wstring, const char*>> boxes;  // format, file (null: no path)
    };
    const std::vector<Case> cases = {
        {"one rate above 44100", FloatSource(48000, 48000), FloatSource(48000, 48000), FloatSource(48000, 48001),
         TRUE, 48000.0, {}},
        {"exactly one second", FloatSource(44100, 44100), FloatSource(44100, 44100), FloatSource(44100, 44100),
         TRUE, 44100.0, {}},
        {"unequal rates", FloatSource(44100, 44100), FloatSource(44100, 44100), FloatSource(48000, 48000),
         FALSE, 12345.0, {{differ, nullptr}}},
        {"32000 Hz", FloatSource(44100, 44100), FloatSource(44100, 44100), FloatSource(32000, 64000),
         FALSE, 12345.0, {{kRateTooLow, "Other.wav"}}},
        {"44099 frames", FloatSource(44100, 44099), FloatSource(44100, 44100), FloatSource(44100, 44100),
         FALSE, 12345.0, {{kTooShort, "Pink.wav"}}},
        {"stereo and 16-bit", FloatSource(44100, 44100), stereo, pcm16,
         FALSE, 12345.0, {{kNotFloatMono, "White.wav"}, {kNotFloatMono, "Other.wav"}}},
        {"no data chunk", noData, FloatSource(44100, 44100), FloatSource(44100, 44100),
         FALSE, 12345.0, {{kTooShort, "Pink.wav"}}},
    };
    for (const Case& c : cases) {
        WriteAll(Dir() / "Pink.wav", MakeWav(c.pink));
        WriteAll(Dir() / "White.wav", MakeWav(c.white));
        WriteAll(Dir() / "Other.wav", MakeWav(c.other));
        CMain m;
        Prepare(m);
        m.m_dSampleRate = 12345.0;
        EXPECT_EQ(m.CheckSourceFiles(), c.result) << c.what;
        EXPECT_EQ(m.m_dSampleRate, c.rate) << c.what;
        std::vector<RecordedBox> expected;
        for (const auto& [format, file] : c.boxes) {
            if (file)
                expected.push_back(Box(WithPath(format, Folder() + sys::Utf8ToWide(file)), MB_ICONERROR));
            else
                expected.push_back(Box(format, kNoIcon));
        }
        EXPECT_EQ(m_boxes.Take(), expected) << c.what;
    }
}

TEST_F(Sources, CheckSourceWaveReportsTheRateOfARefusedFile)
{
    WriteAll(Dir() / "low.wav", MakeWav(FloatSource(32000, 32000)));
    double rate = 0.0;
    EXPECT_FALSE(CMain::CheckSourceWave(WidePath(Dir() / "low.wav"), &rate));
    EXPECT_EQ(rate, 32000.0);
    EXPECT_EQ(m_boxes.Take().size(), 1u);
}

using Loading = EngineFixture;

TEST_F(Loading, NormalisesToAPeakOfOne)
{
    struct Case { std::vector<float> in, out; };
    const Case cases[] = {
        {{0.25f, -0.5f, 0.125f}, {0.5f, -1.0f, 0.25f}},
        {{-0.8f, 0.3f, 0.8f}, {-1.0f, 0.3f / 0.8f, 1.0f}},
        {{0.001f}, {1.0f}},
        {{-3.0f, 1.5f}, {-1.0f, 0.5f}},
    };
    for (const Case& c : cases) {
        WavSpec w;
        w.rate = 96000;
        w.samples = c.in;
        WriteAll(Dir() / "Temp.wav", MakeWav(w));
        CMain m;
        ASSERT_TRUE(m.LoadWave(WidePath(Dir() / "Temp.wav")));
        EXPECT_EQ(m.m_vSamples, c.out);
        EXPECT_EQ(m.m_dSampleRate, 96000.0);
    }
    EXPECT_TRUE(m_boxes.Take().empty());
}

TEST_F(Loading, WrittenFilesReadBackAndANormalisedFileLoadsUnchanged)
{
    // Also through a folder whose name only code page 932 paths can carry to the library.
    fs::create_directory(Dir() / "データ");
    WavSpec w;
    w.samples = SomeSamples(1000);
    WriteAll(Dir() / "データ" / "Temp.wav", MakeWav(w));
    CMain m;
    ASSERT_TRUE(m.LoadWave(WidePath(Dir() / "データ" / "Temp.wav")));
    const fs::path zeroDb = Dir() / "データ" / "Pink_AP.wav";
    ASSERT_TRUE(m.WriteLeveledWave(WidePath(zeroDb), 0));
    const std::vector<float> normalised = m.m_vSamples;

    char* path = nullptr;
    ASSERT_TRUE(ToMultiByte(WidePath(zeroDb), &path));
    int channels = 0, rate = 0, bits = 0, tag = 0, frames = 0;
    EXPECT_EQ(CheckWaveFile2(path, &channels, &rate, &bits, &tag, &frames), 1);
    delete[] path;
    EXPECT_EQ(std::vector({channels, rate, bits, tag, frames}), std::vector({1, 44100, 32, 3, 1000}));

    CMain again;
    ASSERT_TRUE(again.LoadWave(WidePath(zeroDb)));
    EXPECT_EQ(again.m_vSamples, normalised);
    EXPECT_TRUE(m_boxes.Take().empty());
}

TEST_F(Loading, RefusalsShowOneMessageAndLeaveNothingLoaded)
{
    WavSpec stereo = FloatSource(44100, 8);
    stereo.channels = 2;
    WavSpec pcm16;
    pcm16.formatTag = 1;
    pcm16.bits = 16;
    pcm16.pcmFrames = 8;
    WavSpec noData = FloatSource(44100, 0);
    noData.withData = false;
    WavSpec emptyData = FloatSource(44100, 0);
    WavSpec silent;
    silent.samples = std::vector<float>(16, 0.0f);
    WavSpec nan = FloatSource(44100, 8);
    nan.samples[3] = std::numeric_limits<float>::quiet_NaN();
    WavSpec inf = FloatSource(44100, 8);
    inf.samples[5] = -std::numeric_limits<float>::infinity();
    // Claims 8-byte frames for mono 32-bit: 4 frames by its header, which a reader trusting the
    // block align would copy as 32 bytes into the program's 16-byte buffer.
    WavSpec lyingAlign = FloatSource(44100, 8);
    lyingAlign.blockAlign = 8;

    struct Case { const char* what; std::optional<Bytes> file; std::wstring message; };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, kReadError},
        {"not a WAV file", Bytes{'h', 'e', 'l', 'l', 'o'}, kReadError},
        {"block align lies", MakeWav(lyingAlign), kReadError},
        {"stereo", MakeWav(stereo), kNotFloatMono},
        {"16-bit", MakeWav(pcm16), kNotFloatMono},
        {"no data chunk", MakeWav(noData), kNoData},
        {"empty data chunk", MakeWav(emptyData), kNoData},
        {"silence", MakeWav(silent), kNoData},
        {"NaN sample", MakeWav(nan), kNoData},
        {"infinite sample", MakeWav(inf), kNoData},
    };
    for (const Case& c : cases) {
        const fs::path p = Dir() / "Temp.wav";
        fs::remove(p);
        if (c.file)
            WriteAll(p, *c.file);
        CMain m;
        m.m_vSamples = {0.5f, 0.25f};
        m.m_dSampleRate = 12345.0;
        EXPECT_FALSE(m.LoadWave(WidePath(p))) << c.what;
        EXPECT_TRUE(m.m_vSamples.empty()) << c.what;
        EXPECT_EQ(m.m_dSampleRate, 12345.0) << c.what;
        EXPECT_EQ(m_boxes.Take(), std::vector{Box(WithPath(c.message, Wide(p)), MB_ICONERROR)}) << c.what;
    }
}
