// PlaySoundW through a real sound server: SDL's pulseaudio driver plays to a private server whose
// pipe sink records, sample for sample, what reaches it.
#include "sound/OutputDevice.h"
#include "sound/PlaySound.h"
#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <thread>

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
    // Three lengths of the file heard (a busy machine's dropouts, runs of zeros, not counted).
    ASSERT_TRUE(server.WaitFor([&](const std::vector<float>& c) {
        return static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [](float v) { return v != 0.0f; })) >=
               3 * file.size();
    })) << "no sound reached the server";
    ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));
    // The stop's silence: half a second of it, after what the server had buffered.
    ASSERT_TRUE(server.WaitForSilence(kRate / 2)) << "sound after the stop";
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
    ASSERT_TRUE(server.WaitForSound(0));
    const std::size_t switchedAt = server.Size();
    const std::size_t searchFrom = switchedAt > kSecondRate ? switchedAt - kSecondRate : 0;
    ASSERT_EQ(TRUE, PlaySoundW(WPath("b.wav").c_str(), nullptr, kLoopAsync));
    // Twice the second file's length once its first samples arrived unconverted (or, when they
    // never do, until the wait gives up).
    server.WaitFor([&](const std::vector<float>& c) {
        const std::size_t at = FindStart(c, b, searchFrom);
        return at < c.size() && c.size() >= at + 2 * b.size();
    });
    const std::string inputs = server.Pactl("list sink-inputs");
    ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));

    EXPECT_NE(std::string::npos, inputs.find("float32le 1ch 22050Hz")) << inputs;
    const std::vector<float> capture = server.Capture();
    const std::size_t start = FindStart(capture, b, searchFrom);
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
    snd::OutputDevice output;
    const std::vector<std::string> devices = output.List();
    ASSERT_FALSE(devices.empty());
    const std::vector<float> file = Noise(kRate / 5, 3);
    ASSERT_TRUE(WriteFloatWav(Path("noise.wav"), file, kRate));

    // Every name SDL lists plays; a vanished one plays on the default device.
    for (const std::string& name : {devices.front(), std::string("unplugged interface")}) {
        std::string error;
        ASSERT_TRUE(output.Choose(name, error)) << error;
        const std::size_t before = server.Size();
        ASSERT_EQ(TRUE, PlaySoundW(WPath("noise.wav").c_str(), nullptr, kLoopAsync)) << name;
        EXPECT_TRUE(server.WaitForSound(before)) << "no sound on " << name;
        ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));
    }
    EXPECT_EQ("unplugged interface", output.Choice().device);
    EXPECT_EQ("", output.InUse());
    std::string error;
    output.Choose("", error);
}

// One loudspeaker only, through a stereo sink: the chosen side carries the file, the other is
// silent to the last sample; both sides (the default) carry it on each.
TEST_F(PlaySoundServerTest, AChannelChoicePlaysOnThatSideOnlyAndBothPlaysOnEach)
{
    constexpr int kRate = 44100;
    PulseServer server(kRate, {}, 2);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    ASSERT_TRUE(WriteFloatWav(Path("noise.wav"), Noise(kRate / 5, 11), kRate));
    snd::OutputDevice output;
    const struct {
        snd::ChannelChoice channels;
        bool left, right; // sound expected on that side
    } cases[] = {
        {snd::ChannelChoice::Left, true, false},
        {snd::ChannelChoice::Right, false, true},
        {snd::ChannelChoice::Both, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(snd::ChannelWord(c.channels)));
        std::string error;
        ASSERT_TRUE(output.ChooseChannels(c.channels, error)) << error;
        const std::size_t from = server.Size() & ~std::size_t{1}; // a frame's start
        ASSERT_EQ(TRUE, PlaySoundW(WPath("noise.wav").c_str(), nullptr, kLoopAsync));
        // Half a second of sound on the expected side (silence included while the stream starts).
        std::size_t firstSound = 0;
        ASSERT_TRUE(server.WaitFor([&](const std::vector<float>& cap) {
            for (std::size_t i = from; i + 1 < cap.size(); i += 2)
                if (cap[i] != 0.0f || cap[i + 1] != 0.0f) {
                    firstSound = i;
                    return cap.size() >= i + kRate;
                }
            return false;
        }));
        ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));
        const std::vector<float> capture = server.Capture();
        std::size_t leftSound = 0, rightSound = 0;
        for (std::size_t i = firstSound; i + 1 < firstSound + kRate; i += 2) {
            leftSound += capture[i] != 0.0f;
            rightSound += capture[i + 1] != 0.0f;
        }
        // Noise is never zero: a side that plays has (nearly) every sample non-zero.
        EXPECT_EQ(c.left, leftSound > kRate / 4) << leftSound;
        EXPECT_EQ(c.right, rightSound > kRate / 4) << rightSound;
        if (!c.left) {
            EXPECT_EQ(0u, leftSound);
        }
        if (!c.right) {
            EXPECT_EQ(0u, rightSound);
        }
    }
    std::string error;
    output.ChooseChannels(snd::ChannelChoice::Both, error);
}

// A device lost while it plays is noticed, never silently played into: unplugged (the sink of
// the chosen device unloaded) or its server gone. A restart after the server's end finds no
// device and fails.
TEST_F(PlaySoundServerTest, ALostDeviceIsReportedAndARestartDoesNotPlayIntoNothing)
{
    constexpr int kRate = 44100;
    ASSERT_TRUE(WriteFloatWav(Path("noise.wav"), Noise(kRate / 5, 5), kRate));
    // Noticed at all: the limit only keeps a device that is never noticed from hanging the test.
    const auto lost = [] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (snd::CurrentFault().kind == snd::Fault::Lost) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    {
        PulseServer server(kRate);
        ASSERT_TRUE(server.Available()) << server.Error();
        snd::ReleaseSoundDevice();
        const int module = server.LoadSink("Headphones");
        ASSERT_GE(module, 0);
        snd::OutputDevice output;
        std::string error;
        output.Choose("Headphones", error);
        // The server announces the new output to its clients a moment after it was loaded.
        const auto announced = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (output.InUse() != "Headphones" && std::chrono::steady_clock::now() < announced)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ("Headphones", output.InUse());
        ASSERT_EQ(TRUE, PlaySoundW(WPath("noise.wav").c_str(), nullptr, kLoopAsync));
        EXPECT_EQ(snd::Fault::None, snd::CurrentFault().kind);
        ASSERT_TRUE(server.WaitForStreamOn("Headphones"));
        ASSERT_TRUE(server.UnloadModule(module));
        ASSERT_TRUE(lost()) << "an unplugged device went unnoticed";
        EXPECT_EQ("Headphones", snd::CurrentFault().device);
        output.Choose("", error);
    }
    {
        PulseServer server(kRate);
        ASSERT_TRUE(server.Available()) << server.Error();
        snd::ReleaseSoundDevice();
        ASSERT_EQ(TRUE, PlaySoundW(WPath("noise.wav").c_str(), nullptr, kLoopAsync));
        ASSERT_TRUE(server.WaitForSound(0)) << "no sound reached the server";
        server.Kill();
        ASSERT_TRUE(lost()) << "the server's end went unnoticed";
        EXPECT_EQ("", snd::CurrentFault().device);
        // A burst's next ON phase: no device to reopen.
        EXPECT_EQ(FALSE, PlaySoundW(WPath("noise.wav").c_str(), nullptr, kLoopAsync));
        EXPECT_EQ(snd::Fault::NoDevice, snd::CurrentFault().kind);
    }
}

} // namespace
