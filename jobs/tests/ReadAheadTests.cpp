// The job's read-ahead: the frames come out in file order whatever the piece and take sizes, no
// byte beyond the announced run is read, and a file that ends early ends the run after what it
// held.
#include "jobs/ReadAhead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct TmpFile {
    std::FILE* f = std::tmpfile();
    ~TmpFile()
    {
        if (f)
            std::fclose(f);
    }
};

// Frames of 3 bytes whose bytes count up from 0.
std::vector<std::uint8_t> Frames(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

// Everything the reader hands out, taking at most `take` frames a time.
std::vector<std::uint8_t> Drain(jobs::ReadAhead& reader, std::size_t take)
{
    std::vector<std::uint8_t> out;
    const std::uint8_t* data = nullptr;
    while (std::size_t frames = reader.Take(take, &data)) {
        EXPECT_LE(frames, take);
        out.insert(out.end(), data, data + frames * 3);
    }
    EXPECT_EQ(reader.Take(take, &data), 0u);
    return out;
}

TEST(ReadAhead, HandsOutTheRunInOrderAndReadsNothingBeyondIt)
{
    struct Case {
        std::size_t total, piece, take;
    };
    const Case cases[] = {{10, 4, 3}, {10, 4, 4}, {10, 4, 100}, {12, 4, 5}, {1, 1, 1}, {7, 100, 2}, {1000, 64, 37}};
    for (const Case& c : cases) {
        TmpFile file;
        const auto content = Frames(c.total + 5); // five frames follow the run
        std::fwrite("HDR", 1, 3, file.f);
        std::fwrite(content.data(), 1, content.size(), file.f);
        std::fseek(file.f, 3, SEEK_SET);
        jobs::ReadAhead reader;
        ASSERT_TRUE(reader.Start(file.f, 3, c.total, c.piece));
        const auto out = Drain(reader, c.take);
        reader.Finish();
        EXPECT_EQ(out, std::vector<std::uint8_t>(content.begin(), content.begin() + c.total * 3))
            << c.total << " " << c.piece << " " << c.take;
        EXPECT_EQ(std::ftell(file.f), static_cast<long>(3 + c.total * 3));
    }
}

TEST(ReadAhead, AFileShorterThanAnnouncedEndsAfterItsWholeFrames)
{
    TmpFile file;
    const auto content = Frames(10);
    std::fwrite(content.data(), 1, content.size() - 1, file.f); // the last frame is cut
    std::rewind(file.f);
    jobs::ReadAhead reader;
    ASSERT_TRUE(reader.Start(file.f, 3, 50, 4));
    EXPECT_EQ(Drain(reader, 3), std::vector<std::uint8_t>(content.begin(), content.begin() + 27));
}

TEST(ReadAhead, RefusesWhatItCannotRead)
{
    TmpFile file;
    jobs::ReadAhead reader;
    EXPECT_FALSE(reader.Start(nullptr, 3, 10, 4));
    EXPECT_FALSE(reader.Start(file.f, 0, 10, 4));
    EXPECT_FALSE(reader.Start(file.f, 3, 10, 0));
    EXPECT_FALSE(reader.Start(file.f, 1 << 20, 1 << 20, SIZE_MAX / 2));
    // A run of nothing ends at once.
    ASSERT_TRUE(reader.Start(file.f, 3, 0, 4));
    const std::uint8_t* data = nullptr;
    EXPECT_EQ(reader.Take(4, &data), 0u);
}

// Destroyed with a read in flight, the reader waits for it (ThreadSanitizer watches the file).
TEST(ReadAhead, StopsCleanlyInTheMiddleOfARun)
{
    TmpFile file;
    const auto content = Frames(4096);
    std::fwrite(content.data(), 1, content.size(), file.f);
    std::rewind(file.f);
    {
        jobs::ReadAhead reader;
        ASSERT_TRUE(reader.Start(file.f, 3, 4096, 256));
        const std::uint8_t* data = nullptr;
        ASSERT_EQ(reader.Take(300, &data), 256u);
    }
    EXPECT_EQ(std::ftell(file.f), static_cast<long>(2 * 256 * 3));
}

} // namespace
