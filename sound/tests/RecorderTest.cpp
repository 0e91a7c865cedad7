// Recording through a real sound server: the gated output plays noise into a private server's pipe
// sink, the fixture feeds what it plays into a pipe source, and the recorder records that source.
// The fixture keeps every sample it wrote into the source: the oracle the recording must equal.
#include "sound/GatedOutput.h"
#include "sound/OutputDevice.h"
#include "sound/Recorder.h"
#include "testsupport/PulseServer.h"
#include "testsupport/SoundCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace soundtest;
constexpr int kRate = 48000;

std::size_t FirstNonZero(const std::vector<float>& s, std::size_t from = 0)
{
    while (from < s.size() && s[from] == 0.0f) ++from;
    return from;
}

// Reads the recorder until `pred` holds for what it recorded, or 20 s pass.
template <class Pred>
bool RecordUntil(snd::Recorder& recorder, std::vector<float>& recording, Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        recorder.Read(recording);
        if (pred(recording)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(RecorderTest, RecordsEverySampleOnceAndTheGateCutsTheBurstToTheSample)
{
    PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    ASSERT_TRUE(server.AddPipeSource("room", [](const float* in, std::size_t n, std::vector<float>& out) {
        out.assign(in, in + n);
    }));
    // The input list is not asked for here: the list keeps the sound system open in this process
    // on this test's server, and the next test starts a server of its own (the last test asks).

    snd::Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.Open({"room", kRate, 0, 20.0}, error)) << error;
    EXPECT_EQ(kRate, recorder.SampleRate());

    snd::GatedOutput output;
    ASSERT_TRUE(output.Open("", kRate, error)) << error;
    const auto noise = std::make_shared<const std::vector<float>>(Noise(kRate, 3)); // 1 s
    output.SetSamples(noise);
    // ON 0.5 s from 0.8 s into the file: it wraps to the file's start after 0.2 s.
    const std::size_t offset = kRate * 8 / 10, frames = kRate / 2;
    output.StartBurst(offset, frames);

    std::vector<float> recording;
    std::size_t soundAt = 0;
    ASSERT_TRUE(RecordUntil(recorder, recording, [&](const std::vector<float>& r) {
        soundAt = FirstNonZero(r);
        return soundAt < r.size() && r.size() > soundAt + frames + kRate / 2;
    })) << "the burst did not come back through the source";
    const auto burst = output.LastBurst();
    ASSERT_TRUE(burst && burst->done);
    EXPECT_EQ(frames, burst->offFrame - burst->onFrame);
    EXPECT_FALSE(recorder.Lost());
    EXPECT_EQ(0u, recorder.Overrun());
    EXPECT_EQ(0u, recorder.Clipped());

    // The burst as heard: the file's samples from the offset on, wrapping, exactly `frames` of
    // them (a busy machine's dropouts insert zeros, never lose samples), then silence.
    std::vector<Stretch> runs = MergeDropouts(SplitStretches(recording), kRate / 10);
    const auto sound = std::find_if(runs.begin(), runs.end(), [](const Stretch& s) { return s.sound; });
    ASSERT_NE(sound, runs.end());
    const std::vector<float> heard = Heard(recording, *sound);
    ASSERT_EQ(frames, heard.size());
    for (std::size_t k = 0; k < frames; ++k)
        ASSERT_EQ((*noise)[(offset + k) % noise->size()], heard[k]) << "at " << k;

    // Every sample the source was given, in order, none lost or repeated: the recording is a
    // stretch of what the fixture wrote, aligned on the burst's first sample.
    const std::vector<float> fed = server.Forwarded();
    const std::size_t fedSound = FirstNonZero(fed);
    ASSERT_LT(fedSound, fed.size());
    ASSERT_LE(soundAt, fedSound) << "the recording holds samples the source was never given";
    const std::size_t shift = fedSound - soundAt;
    const std::size_t common = std::min(recording.size(), fed.size() - shift);
    ASSERT_GT(common, soundAt + frames);
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(fed[shift + i], recording[i]) << "at " << i;
    // Everything the device delivered reaches the reader: a read after counting the delivered
    // samples holds at least those (the device goes on delivering meanwhile).
    const std::uint64_t delivered = recorder.Recorded();
    recorder.Read(recording);
    EXPECT_GE(recording.size(), delivered);
    EXPECT_LE(recording.size(), recorder.Recorded());
}

TEST(RecorderTest, ReportsClippingAVanishedDeviceAndRefusesWhatIsNotThere)
{
    PulseServer server(kRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    // Four times louder than played: the noise's peaks (0.5) reach 2.
    ASSERT_TRUE(server.AddPipeSource("loud", [](const float* in, std::size_t n, std::vector<float>& out) {
        for (std::size_t i = 0; i < n; ++i) out.push_back(4.0f * in[i]);
    }));
    snd::Recorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.Open({"no such input", kRate, 0, 20.0}, error));
    EXPECT_NE(std::string::npos, error.find("no such input"));
    EXPECT_FALSE(recorder.Open({"loud", kRate, 3, 20.0}, error)) << "a mono source has no third channel";
    EXPECT_FALSE(recorder.IsOpen());
    ASSERT_TRUE(recorder.Open({"loud", kRate, 1, 20.0}, error)) << error;
    const std::vector<std::string> inputs = snd::ListDevices(snd::Direction::Input);
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "loud"), inputs.end());

    snd::GatedOutput output;
    ASSERT_TRUE(output.Open("", kRate, error)) << error;
    output.SetSamples(std::make_shared<const std::vector<float>>(Noise(kRate / 4, 5)));
    output.StartBurst(0, kRate / 4);
    std::vector<float> recording;
    ASSERT_TRUE(RecordUntil(recorder, recording, [&](const std::vector<float>&) { return recorder.Clipped() > 0; }));
    EXPECT_FALSE(recorder.Lost());

    server.RemovePipeSource();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!recorder.Lost() && std::chrono::steady_clock::now() < deadline) {
        recorder.Read(recording);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(recorder.Lost());
}

// A measurement of one loudspeaker of a pair: the chosen side carries every burst sample, the
// other stays silent to the last sample.
TEST(RecorderTest, TheGateOnOneSidePlaysThatSideOnly)
{
    PulseServer server(kRate, {}, 2);
    ASSERT_TRUE(server.Available()) << server.Error();
    const auto noise = std::make_shared<const std::vector<float>>(Noise(kRate / 2, 9));
    for (const snd::ChannelChoice side : {snd::ChannelChoice::Left, snd::ChannelChoice::Right}) {
        SCOPED_TRACE(std::string(snd::ChannelWord(side)));
        snd::GatedOutput output;
        std::string error;
        ASSERT_TRUE(output.Open("", kRate, error, side)) << error;
        output.SetSamples(noise);
        const std::size_t from = server.Size() & ~std::size_t{1};
        const std::size_t frames = kRate / 4;
        output.StartBurst(0, frames);
        const std::size_t played = side == snd::ChannelChoice::Right ? 1 : 0;
        std::size_t first = 0;
        ASSERT_TRUE(server.WaitFor([&](const std::vector<float>& cap) {
            for (std::size_t i = from; i + 1 < cap.size(); i += 2)
                if (cap[i] != 0.0f || cap[i + 1] != 0.0f) {
                    first = i;
                    return cap.size() >= i + 2 * frames + kRate / 5;
                }
            return false;
        }));
        const std::vector<float> capture = server.Capture();
        std::vector<float> heard;
        for (std::size_t i = first; i + 1 < capture.size(); i += 2) {
            ASSERT_EQ(0.0f, capture[i + 1 - played]) << "the silent side at frame " << (i - first) / 2;
            if (capture[i + played] != 0.0f) heard.push_back(capture[i + played]);
        }
        ASSERT_EQ(frames, heard.size());
        for (std::size_t k = 0; k < frames; ++k) ASSERT_EQ((*noise)[k], heard[k]) << "at " << k;
        output.Close();
    }
}

} // namespace
