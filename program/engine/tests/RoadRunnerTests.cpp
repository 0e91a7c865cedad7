// The road run where no window is: the band-filter job under the runner's own message window, on
// a thread of its own as the measurement window runs it, with the engine's message boxes kept as
// texts instead of shown.
#include "program/engine/Road.h"

#include "program/engine/tests/TestSupport.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/FileLock.h"
#include "program/engine/BandRecipe.h"
#include "cobrine/Cobrine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

namespace {

using namespace enginetest;
using generation::End;

class RoadRunner : public EngineFixture {
protected:
    // Pink, White and Other: 1.5 s of noise at 44.1 kHz, what the source check accepts.
    void WriteSources()
    {
        WavSpec noise;
        noise.samples = SomeSamples(66150);
        for (const char* name : {"Pink.wav", "White.wav", "Other.wav"})
            WriteAll(Dir() / name, MakeWav(noise));
    }

    struct Made {
        bool prepared = false;
        generation::NoiseEnd made;
        std::wstring messages;
        int progress = 0;
        std::wstring waiting; // what the runner said while another process had the turn
    };
    // The road for the 1 kHz octave at -6 dB (or wanted) on a new thread without a renderer.
    Made Run(bool stopAtOnce, std::optional<engine::Selection> wanted = std::nullopt)
    {
        Made m;
        std::thread([&] {
            generation::MessageSink sink;
            std::atomic<bool> stop{stopAtOnce};
            CMain main;
            Prepare(main);
            m.prepared = main.CheckSourceFiles();
            if (m.prepared) {
                engine::Selection s;
                s.bands = engine::BandSelection::Octaves(6, 6);
                s.levelDb = -6;
                if (wanted) s = *wanted;
                generation::LoopRunner runner([&](int, int) { ++m.progress; }, stop,
                                              [&](const std::wstring& text) { m.waiting = text; });
                m.made = generation::MakeNoise(main, s, runner);
            }
            m.messages = sink.Text();
        }).join();
        return m;
    }
};

} // namespace

TEST_F(RoadRunner, FiltersOnAThreadOfItsOwnThenServesFromTheCache)
{
    WriteSources();
    const Made first = Run(false);
    ASSERT_TRUE(first.prepared) << sys::WideToUtf8(first.messages);
    ASSERT_EQ(first.made.end.kind, End::Kind::Finished) << sys::WideToUtf8(first.messages);
    EXPECT_EQ(first.made.end.how, End::How::Filtered);
    EXPECT_GT(first.progress, 0);
    EXPECT_TRUE(first.messages.empty());
    EXPECT_TRUE(generation::IsServable(first.made.end.path, 44100));

    const Made again = Run(false);
    ASSERT_EQ(again.made.end.kind, End::Kind::Finished);
    EXPECT_EQ(again.made.end.how, End::How::FromCache);
    EXPECT_EQ(again.made.end.path, first.made.end.path);
}

TEST_F(RoadRunner, AStopEndsTheWaitForTheTurnAndTheEnginesBoxesBecomeTexts)
{
    WriteSources();
    // Another process has the folder's turn.
    sys::FileLock other;
    ASSERT_EQ(other.TryLock(Folder() + L"Tessivandrel.lock"), sys::FileLock::Result::Taken);
    const Made stopped = Run(true);
    ASSERT_TRUE(stopped.prepared);
    EXPECT_EQ(stopped.made.end.kind, End::Kind::Cancelled);
    EXPECT_EQ(stopped.waiting, i18n::Tr(generation::kWaitingText));
    EXPECT_FALSE(stopped.messages.empty()); // the road's box, answered, not waited on
    other.Unlock();

    // No sources: the source check's boxes, one per file, all kept.
    std::filesystem::remove(Dir() / "White.wav");
    std::filesystem::remove(Dir() / "Other.wav");
    const Made unprepared = Run(false);
    EXPECT_FALSE(unprepared.prepared);
    EXPECT_NE(unprepared.messages.find(L"White.wav"), std::wstring::npos) << sys::WideToUtf8(unprepared.messages);
    EXPECT_NE(unprepared.messages.find(L"Other.wav"), std::wstring::npos);
    EXPECT_EQ(unprepared.messages.find(L"Pink.wav"), std::wstring::npos);
}

// A shaped noise: the library's equaliser holds each band of the run at its gain (an octave's on
// its three thirds) and the rest at the stop band; the road makes its file under the gains' name,
// and makes it again, to the byte, once it is gone.
TEST_F(RoadRunner, AShapedNoiseIsTheEqualiserOfItsGainsAndMadeAgainTheSame)
{
    const engine::BandGains thirds = engine::BandGains::Rounded(3, -10, {-12, -6, 0, -3.3});   // 100 .. 200 Hz
    const std::vector<double> table = engine::EqualiserGains(thirds);
    ASSERT_EQ(45u, table.size());
    for (int k = 0; k < 45; ++k) {
        const double expected = k >= 21 && k <= 24 ? thirds.gainsDb[static_cast<std::size_t>(k - 21)] : -80.0;
        EXPECT_EQ(expected, table[static_cast<std::size_t>(k)]) << k;
    }
    const std::vector<double> octaves = engine::EqualiserGains(engine::BandGains::Rounded(1, -1, {-2, -5}));
    for (int k = 0; k < 45; ++k)
        EXPECT_EQ(k >= 27 && k <= 29 ? -2.0 : k >= 30 && k <= 32 ? -5.0 : -80.0, octaves[static_cast<std::size_t>(k)]) << k;

    // The design's response at the band centres is the gains (a Kaiser design of 80 dB ripples
    // by some 1e-3 dB), and far outside the run it is the stop band.
    ASSERT_EQ(engine::FilterSetUp::Done, engine::SetUpEqualiser(44100, table));
    for (int e = -10; e <= -7; ++e)
        EXPECT_NEAR(thirds.gainsDb[static_cast<std::size_t>(e + 10)], Cobrine_DLL_GetdBAmp(0, 1000 * std::pow(10.0, e / 10.0)), 0.01) << e;
    EXPECT_LT(Cobrine_DLL_GetdBAmp(0, 1000), -70.0);
    EXPECT_LT(Cobrine_DLL_GetdBAmp(0, 50), -70.0);

    WriteSources();
    engine::Selection shaped;
    shaped.bands = thirds.Bands();
    shaped.gains = thirds;
    shaped.levelDb = -6;
    const Made first = Run(false, shaped);
    ASSERT_EQ(first.made.end.kind, End::Kind::Finished) << sys::WideToUtf8(first.messages) << first.made.requestError;
    EXPECT_EQ(first.made.end.how, End::How::Filtered);
    const std::filesystem::path made = sys::WideToUtf8(first.made.end.path.Str());
    EXPECT_EQ(made.filename().string(), shaped.CacheName());
    const std::filesystem::path base = made.parent_path() / shaped.CacheName(0);
    const Bytes bytes = ReadAll(made), baseBytes = ReadAll(base);
    ASSERT_FALSE(bytes.empty());
    std::filesystem::remove(made);
    std::filesystem::remove(base);
    const Made again = Run(false, shaped);
    ASSERT_EQ(again.made.end.kind, End::Kind::Finished);
    EXPECT_EQ(again.made.end.how, End::How::Filtered);
    EXPECT_EQ(bytes, ReadAll(made));
    EXPECT_EQ(baseBytes, ReadAll(base));
}
