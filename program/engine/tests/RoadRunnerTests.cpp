// The road run where no window is: the band-filter job under the runner's own message window, on
// a thread of its own as the measurement window runs it, with the engine's message boxes kept as
// texts instead of shown.
#include "program/engine/Road.h"

#include "program/engine/tests/TestSupport.h"
#include "platform/i18n/Translate.h"
#include "platform/sys/FileLock.h"

#include <gtest/gtest.h>

#include <atomic>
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
    // The road for the 1 kHz octave at -6 dB on a new thread without a renderer.
    Made Run(bool stopAtOnce)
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
