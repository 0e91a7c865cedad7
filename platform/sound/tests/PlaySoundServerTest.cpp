// PlaySoundW through a real sound server: SDL's pulseaudio driver plays to a private server whose
// pipe sink records, sample for sample, what reaches it.
#include "platform/sound/PlaySound.h"
#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

constexpr DWORD kLoopAsync = SND_FILENAME | SND_LOOP | SND_ASYNC;

class PlaySoundServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("tess_sound_server_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        snd::ReleaseSoundDevice();
        fs::remove_all(m_dir);
    }
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    std::wstring WPath(const char* name) const { return (m_dir / name).wstring(); }

    fs::path m_dir;
};

double LargestStep(const std::vector<float>& s, std::size_t begin, std::size_t end)
{
    double largest = 0;
    for (std::size_t i = begin + 1; i < end; ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(s[i]) - s[i - 1]));
    return largest;
}

// The first index from `from` on where the capture holds the file's first 64 samples.
std::size_t FindStart(const std::vector<float>& capture, const std::vector<float>& file, std::size_t from)
{
    for (std::size_t i = from; i + 64 <= capture.size(); ++i) {
        std::size_t k = 0;
        while (k < 64 && std::fabs(capture[i + k] - file[k]) <= 1e-6f) ++k;
        if (k == 64) return i;
    }
    return capture.size();
}

TEST_F(PlaySoundServerTest, PlaysTheFileExactlyLoopsWithoutAClickAndIsSilentAfterAStop)
{
    constexpr int kRate = 44100;
    PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    // 0.4 s of noise: never zero, so that silence and sound are told apart by exact zeros.
    const std::vector<float> file = Noise(kRate * 2 / 5, 7);
    ASSERT_TRUE(WriteFloatWav(Path("noise.wav"), file, kRate));

    ASSERT_EQ(TRUE, PlaySoundW(WPath("noise.wav").c_str(), nullptr, kLoopAsync));
    std::size_t first = 0;
    ASSERT_TRUE(server.WaitFor([&](const std::vector<float>& c) {
        for (; first < c.size(); ++first)
            if (c[first] != 0.0f) return c.size() >= first + 3 * file.size();
        return false;
    })) << "no sound reached the server";
    ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));
    ASSERT_TRUE(server.WaitForMore(kRate / 2));
    const std::vector<float> capture = server.Capture();

    const std::vector<Stretch> runs = MergeDropouts(SplitStretches(capture), kRate / 5);
    ASSERT_GE(runs.size(), 3u);
    ASSERT_FALSE(runs[0].sound);
    ASSERT_TRUE(runs[1].sound);
    const std::vector<float> heard = Heard(capture, runs[1]);
    const Stretch sound{true, 0, heard.size()};
    EXPECT_GE(sound.length, 3 * file.size());
    EXPECT_EQ(sound.length, FirstMismatchAgainstLoop(heard, sound, file, kRate))
        << "the capture is not the file looped from its first sample";
    EXPECT_LE(LargestStep(heard, 0, heard.size()), LargestStep(file, 0, file.size()))
        << "a step at a wrap larger than any in the file";
    // After the stop (and what the server had buffered), nothing but silence.
    ASSERT_EQ(3u, runs.size()) << "sound after the stop";
    EXPECT_GE(runs[2].length, static_cast<std::size_t>(kRate / 4));
}

TEST_F(PlaySoundServerTest, AFileAtAnotherRateAfterAFirstPlaysAtItsOwnRate)
{
    // The sink runs at the second file's rate: its samples arrive unconverted only when the
    // stream carries them at that rate, not in the first file's.
    constexpr int kFirstRate = 44100, kSecondRate = 22050;
    PulseServer server(kSecondRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    const std::vector<float> a = Noise(kFirstRate / 5, 1);
    const std::vector<float> b = Noise(kSecondRate / 2, 2);
    ASSERT_TRUE(WriteFloatWav(Path("a.wav"), a, kFirstRate));
    ASSERT_TRUE(WriteFloatWav(Path("b.wav"), b, kSecondRate));

    ASSERT_EQ(TRUE, PlaySoundW(WPath("a.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(server.WaitFor([](const std::vector<float>& c) {
        return std::any_of(c.begin(), c.end(), [](float v) { return v != 0.0f; });
    }));
    const std::size_t switchedAt = server.Size();
    ASSERT_EQ(TRUE, PlaySoundW(WPath("b.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(server.WaitForMore(2 * b.size()));
    const std::string inputs = server.Pactl("list sink-inputs");
    ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));

    EXPECT_NE(std::string::npos, inputs.find("float32le 1ch 22050Hz")) << inputs;
    const std::vector<float> capture = server.Capture();
    const std::size_t start = FindStart(capture, b, switchedAt > kSecondRate ? switchedAt - kSecondRate : 0);
    ASSERT_LT(start, capture.size()) << "the second file's samples never arrived unconverted";
    std::vector<float> heard = Heard(capture, Stretch{true, start, capture.size() - start});
    heard.resize(std::min(heard.size(), b.size() + b.size() / 2));
    const Stretch run{true, 0, heard.size()};
    EXPECT_GT(heard.size(), b.size());
    EXPECT_EQ(heard.size(), FirstMismatchAgainstLoop(heard, run, b, kSecondRate));
}

TEST_F(PlaySoundServerTest, AnUnknownDeviceFallsBackToTheDefault)
{
    constexpr int kRate = 44100;
    PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    const std::vector<std::string> devices = snd::OutputDevices();
    ASSERT_FALSE(devices.empty());
    const std::vector<float> file = Noise(kRate / 5, 3);
    ASSERT_TRUE(WriteFloatWav(Path("noise.wav"), file, kRate));

    // Every name SDL lists plays; a vanished one plays on the default device.
    for (const std::string& name : {devices.front(), std::string("unplugged interface")}) {
        snd::SetOutputDevice(name);
        const std::size_t before = server.Size();
        ASSERT_EQ(TRUE, PlaySoundW(WPath("noise.wav").c_str(), nullptr, kLoopAsync)) << name;
        EXPECT_TRUE(server.WaitFor([&](const std::vector<float>& c) {
            return std::any_of(c.begin() + static_cast<std::ptrdiff_t>(before), c.end(),
                               [](float v) { return v != 0.0f; });
        })) << "no sound on " << name;
        ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));
    }
    EXPECT_EQ("unplugged interface", snd::OutputDevice());
    snd::SetOutputDevice("");
}

} // namespace
