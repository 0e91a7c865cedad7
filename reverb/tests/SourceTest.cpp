// A recording read from its file a stretch at a time is analysed as the same recording in memory:
// a session of the synthetic room long enough to be filtered in pieces, written as 24-bit PCM
// beside another channel and as 32-bit float, gives the in-memory analysis's values to the bit.
#include "reverb/Reverb.h"
#include "testsupport/Files.h"
#include "testsupport/SyntheticRoom.h"
#include "testsupport/WavBytes.h"
#include "wavio/SampleConversion.h"
#include "wavio/WaveHeader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace reverb;

struct Session {
    testsupport::SyntheticRoom room;
    testsupport::Excitation excitation;
    std::vector<float> recording;
};

// 24 cycles of 1.5 s ON, 3 s OFF in a room of T = 0.9 s falling to 0.7 s at 4 kHz: 108.5 s at
// 48 kHz, past the 2^22 points filtered whole.
const Session& LongSession()
{
    static const Session s = [] {
        Session r;
        r.room.reverbTime = [](double hz) { return 0.9 * std::pow(hz / 125.0, -0.073); };
        r.room.seed = 3;
        testsupport::InterruptedNoise noise;
        noise.cycles = 24;
        noise.seed = 5;
        r.excitation = testsupport::MakeInterruptedNoise(noise);
        r.recording = testsupport::ConvolveWithRoom(r.excitation.samples, testsupport::RoomImpulseResponse(r.room));
        r.recording.resize(r.excitation.samples.size());
        return r;
    }();
    return s;
}

// Every value a band carries, its decay curve included, the same to the bit.
void ExpectSameResult(const Result& a, const Result& b)
{
    ASSERT_EQ(a.positions.size(), 1u);
    ASSERT_EQ(b.positions.size(), 1u);
    EXPECT_EQ(a.positions[0].offs, b.positions[0].offs);
    ASSERT_EQ(a.bands.size(), b.bands.size());
    for (std::size_t i = 0; i < a.bands.size(); ++i) {
        const BandResult &x = a.positions[0].bands[i], &y = b.positions[0].bands[i];
        EXPECT_EQ(x.edtSeconds, y.edtSeconds) << x.centreHz;
        EXPECT_EQ(x.t20Seconds, y.t20Seconds) << x.centreHz;
        EXPECT_EQ(x.t30Seconds, y.t30Seconds) << x.centreHz;
        EXPECT_EQ(x.steadyDb, y.steadyDb) << x.centreHz;
        EXPECT_EQ(x.backgroundDb, y.backgroundDb) << x.centreHz;
        EXPECT_EQ(x.decays, y.decays) << x.centreHz;
        EXPECT_EQ(x.flags, y.flags) << x.centreHz;
        EXPECT_TRUE(x.curve.levelDb == y.curve.levelDb) << x.centreHz;
    }
    EXPECT_EQ(FormatJson(a), FormatJson(b));
}

std::vector<std::uint8_t> Encoded(wavio::SampleCoding coding, const std::vector<std::vector<double>>& channels)
{
    const std::size_t frames = channels.front().size();
    std::vector<const double*> lanes;
    for (const auto& c : channels) lanes.push_back(c.data());
    std::vector<std::uint8_t> bytes(frames * channels.size() * static_cast<std::size_t>(wavio::BytesPerSample(coding)));
    wavio::EncodeFrames(coding, lanes.data(), frames, static_cast<int>(channels.size()), bytes.data());
    return bytes;
}

TEST(RecordingFromItsFile, AnalysedAsTheRecordingInMemory)
{
    const Session& session = LongSession();
    const std::vector<float>& y = session.recording;
    const testsupport::Excitation& x = session.excitation;
    Options options;   // octaves, 125 Hz .. 4 kHz, switch-offs found

    // 32-bit float, mono: the file holds the recording's very samples.
    std::vector<double> asDouble(y.begin(), y.end());
    const std::string floatWav = testsupport::WriteTemp(
        "source-float.wav",
        testsupport::WavBytes().riff().fmt(wavio::kFormatFloat, 1, 48000, 32).dataChunk(Encoded(wavio::SampleCoding::Float32, {asDouble})).finish());
    // 24-bit PCM in the second of two channels, the first a louder noise of no decays.
    std::vector<double> scaled(y.size()), other(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        scaled[i] = y[i] * 8388608.0;
        other[i] = x.samples[(i * 7919) % x.samples.size()] * 3.0 * 8388608.0;
    }
    const std::string pcmWav = testsupport::WriteTemp(
        "source-pcm24.wav",
        testsupport::WavBytes().riff().fmt(wavio::kFormatPcm, 2, 48000, 24).dataChunk(Encoded(wavio::SampleCoding::Pcm24, {other, scaled})).finish());

    Recording memory;
    memory.samples = y;
    memory.sampleRate = 48000;
    const std::optional<Result> inMemory = Analyze({memory}, options);
    ASSERT_TRUE(inMemory);
    // The analysis finds the switch-offs the session was made with, so the values are the room's.
    ASSERT_EQ(inMemory->positions[0].offs.size(), x.offs.size());
    for (const BandResult& b : inMemory->bands) {
        ASSERT_TRUE(b.t20Seconds) << b.centreHz;
        EXPECT_NEAR(*b.t20Seconds, testsupport::TrueDecayTime(session.room, b.centreHz, 1, -5, -25),
                    3 * *b.sigmaT20Seconds) << b.centreHz;
    }

    for (const auto& [file, channel] : {std::pair{floatWav, 0}, std::pair{pcmWav, 1}}) {
        SCOPED_TRACE(file);
        LoadError error{};
        const std::unique_ptr<WaveFileSource> source = WaveFileSource::Open(file, channel, &error);
        ASSERT_TRUE(source) << static_cast<int>(error);
        EXPECT_EQ(source->SampleRate(), 48000.0);
        ASSERT_EQ(source->Size(), y.size());
        std::vector<SourceRecording> streamed(1);
        streamed[0].source = source.get();
        streamed[0].name = file;   // as LoadRecording names it
        AnalysisFailure failure;
        const std::optional<Result> fromFile = Analyze(streamed, options, &failure);
        ASSERT_TRUE(fromFile) << static_cast<int>(failure.error);
        // The same file read whole: for the float file that is the recording itself.
        const std::optional<Recording> loaded = LoadRecording(file, channel);
        ASSERT_TRUE(loaded);
        if (channel == 0) {
            EXPECT_TRUE(loaded->samples == y);
        }
        const std::optional<Result> whole = Analyze({*loaded}, options);
        ASSERT_TRUE(whole);
        ExpectSameResult(*whole, *fromFile);
        EXPECT_EQ(FindSwitchOffs(*source), fromFile->positions[0].offs);
    }

    // A file cut short after it was opened (a recorder's file replaced meanwhile) is a failure
    // of the analysis, not silence analysed.
    const std::filesystem::path cut = testsupport::TempPath("source-cut.wav");
    std::filesystem::copy_file(floatWav, cut, std::filesystem::copy_options::overwrite_existing);
    const std::unique_ptr<WaveFileSource> source = WaveFileSource::Open(cut.string(), 0);
    ASSERT_TRUE(source);
    ASSERT_EQ(truncate(cut.c_str(), static_cast<off_t>(std::filesystem::file_size(cut) / 2)), 0);
    std::vector<SourceRecording> streamed(1);
    streamed[0].source = source.get();
    AnalysisFailure failure;
    EXPECT_FALSE(Analyze(streamed, options, &failure));
    EXPECT_EQ(failure.error, AnalysisError::CannotRead);
    EXPECT_EQ(failure.position, 0);
}

} // namespace
