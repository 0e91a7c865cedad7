// The job machinery on its own, without either library: the job object's bookkeeping and the
// segment loop end to end with filters that pass the signal through unchanged.
#include "jobs/WorkerJob.h"

#include "testsupport/Files.h"
#include "testsupport/WavBytes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::Bytes;

namespace {

// The transform holds twice the longest order (at least 32768 points); a segment is two halves
// of the transform length less the order, so each half's convolution fills a transform exactly.
TEST(SegmentLength, TwoHalvesOfTheTransformLessTheOrderWithinTheLoopsLimit)
{
    struct Case {
        int order;
        std::int64_t transform, segment;
    };
    for (const Case c : {Case{0, 32768, 65536}, Case{100, 32768, 2 * 32668}, Case{16384, 32768, 32768},
                         Case{16385, 65536, 2 * (65536 - 16385)}, Case{288000, 1 << 20, 2 * ((1 << 20) - 288000)},
                         Case{1 << 29, std::int64_t{1} << 30, std::int64_t{1} << 30},
                         Case{(1 << 29) + 1, 0, 0}}) {
        EXPECT_EQ(jobs::TransformLength(c.order), c.transform) << c.order;
        EXPECT_EQ(jobs::SegmentLength(c.order), c.segment) << c.order;
    }
}

TEST(WorkerJob, SetupErrorBlocksTheFiltersAndTheStart)
{
    jobs::WorkerJob job;
    EXPECT_EQ(job.ResetFilters(0), 0);
    EXPECT_EQ(job.FilterAt(0), nullptr);
    ASSERT_EQ(job.ResetFilters(2), 1);
    EXPECT_NE(job.FilterAt(1), nullptr);
    EXPECT_EQ(job.FilterAt(2), nullptr);
    job.SetSetupError();
    EXPECT_EQ(job.FilterAt(0), nullptr);
    // Blocked, and without a window besides: refused before any thread exists.
    EXPECT_EQ(job.StartWorker("a.wav", "b.wav", [](void*) {}), 0);
    EXPECT_EQ(job.GethStatus(), jobs::kStatusRefused);
}

TEST(WorkerJob, EndWithoutWindowStillTellsTheStatusAndAStopWins)
{
    jobs::WorkerJob job;
    EXPECT_EQ(job.SendEndMessage(jobs::kStatusFinished), 0);
    EXPECT_EQ(job.GethStatus(), jobs::kStatusFinished);
    job.DoStop();
    EXPECT_EQ(job.SendEndMessage(jobs::kStatusFinished), 0);
    EXPECT_EQ(job.GethStatus(), jobs::kStatusStopped);
}

class SegmentJobTest : public ::testing::Test {
protected:
    int Run(const Bytes& source, int channels)
    {
        testsupport::WriteBytes(src, source);
        EXPECT_EQ(job.ResetFilters(channels), 1);
        return jobs::RunSegmentJob(job, src.c_str(), dst.c_str(), jobs::JobRules{});
    }
    Bytes Entries() const
    {
        Bytes names;
        for (const auto& e : fs::directory_iterator(folder.Path()))
            names.push_back(static_cast<std::uint8_t>(e.path().filename().string()[0]));
        return names;
    }

    testsupport::TempFolder folder{"jobs-tests"};
    fs::path src = folder / "source.wav";
    fs::path dst = folder / "out.wav";
    jobs::WorkerJob job;
};

// Filters without a design pass every sample through: the output is the source itself, over more
// than one segment, for both an integer and a float coding.
TEST_F(SegmentJobTest, PassThroughFiltersGiveTheSourceBackByteForByte)
{
    struct Case { std::uint16_t tag, bits, channels; };
    for (const Case c : {Case{1, 16, 2}, Case{3, 32, 1}}) {
        const std::size_t frames = 40000;   // more than one 32768-frame segment
        Bytes data(frames * c.channels * c.bits / 8);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
        if (c.tag == 3)   // keep every float finite and small: exponent byte 0x3E or 0x3F
            for (std::size_t i = 3; i < data.size(); i += 4) data[i] = static_cast<std::uint8_t>(0x3E | (data[i] & 1));
        const Bytes source = testsupport::WavBytes().riff().fmt(c.tag, c.channels, 44100, c.bits).dataChunk(data).finish();
        ASSERT_EQ(Run(source, c.channels), 1) << c.bits;
        EXPECT_EQ(job.GethStatus(), jobs::kStatusFinished);
        EXPECT_EQ(testsupport::ReadBytes(dst), source) << c.bits;
    }
}

// A refused source fails the job and leaves nothing beside the source: no output, no temporary.
TEST_F(SegmentJobTest, RefusedSourceLeavesNoFile)
{
    const Bytes wrongChannels = testsupport::WavBytes().riff().fmt(1, 2, 44100, 16).dataChunk(Bytes(400, 0)).finish();
    EXPECT_EQ(Run(wrongChannels, 1), 0);
    EXPECT_EQ(job.GethStatus(), jobs::kStatusFailed);
    EXPECT_EQ(Entries(), Bytes{'s'});
}

} // namespace
