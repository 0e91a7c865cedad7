// The generation road's ends: each way a band-filter run can end comes back typed, with the one
// message the road shows for it, and that message comes only once the folder's turn is given up,
// so another process never waits on a box nobody has answered yet.
#include "program/engine/Generation.h"

#include "cobrine/Cobrine.h"

#include "platform/headless/Headless.h"
#include "platform/sys/FileLock.h"
#include "platform/sys/Sys.h"
#include "testsupport/Files.h"
#include "testsupport/MessageBoxes.h"
#include "testsupport/WavBytes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using generation::End;
using generation::JobEnd;

// Takes the turn as a real runner does, then reports the given end without running a job (no
// work file is written).
class ScriptedRunner : public generation::FilterRunner {
public:
    explicit ScriptedRunner(JobEnd end) : m_end(end) {}
    JobEnd RunFilter(generation::FilterJob& job) override
    {
        EXPECT_EQ(job.TryTakeTurn(), generation::FilterJob::Turn::Go);
        return m_end;
    }

private:
    JobEnd m_end;
};

std::wstring OwnProgramName()
{
    return sys::Utf8ToWide(std::filesystem::read_symlink("/proc/self/exe").stem().string());
}

} // namespace

TEST(Road, EveryUnfinishedEndIsTypedAndReportedAfterTheTurnIsGivenUp)
{
    struct Case {
        const char* what;
        JobEnd run;
        End::Kind kind;
        generation::Refusal refusal;
        const wchar_t* caption; // null: the engine's own box, with the program's name
        UINT icon;
    };
    const Case cases[] = {
        {"cancelled", {JobEnd::Kind::Cancelled}, End::Kind::Cancelled, generation::Refusal::None, L"フィルタ処理",
         MB_ICONINFORMATION},
        {"refused", {JobEnd::Kind::Refused, generation::Refusal::Rate}, End::Kind::Refused, generation::Refusal::Rate,
         L"フィルタ処理", MB_ICONERROR},
        {"failed", {JobEnd::Kind::Failed}, End::Kind::Failed, generation::Refusal::None, L"フィルタ処理", MB_ICONERROR},
        {"no result", {JobEnd::Kind::NoResult}, End::Kind::Failed, generation::Refusal::None, L"フィルタ処理",
         MB_ICONERROR},
        // Finished, but the work file cannot be read: the engine's load message.
        {"unreadable output", {JobEnd::Kind::Finished}, End::Kind::Failed, generation::Refusal::None, nullptr,
         MB_ICONERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder("tess-road");
        CMain main;
        main.PrepareFoldersFor(sys::Utf8ToWide((folder / "Tessivandrel").string()));
        const generation::Request request = generation::RequestFor(main, engine::Selection{});

        plat::HeadlessRenderer ui;
        bool turnFreeAtTheBox = false;
        ui.Do([&] {
              sys::FileLock other;
              turnFreeAtTheBox = other.TryLock(request.lockPath.Str()) == sys::FileLock::Result::Taken;
          }).AnswerMessageBox();
        ScriptedRunner runner(c.run);
        const End end = generation::Generate(main, request, runner, nullptr);

        EXPECT_EQ(end.kind, c.kind);
        EXPECT_EQ(end.refusal, c.refusal);
        EXPECT_FALSE(end.Finished());
        EXPECT_TRUE(turnFreeAtTheBox);
        const auto boxes = testsupport::RecordedBoxes(ui);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, end.text.Str());
        EXPECT_EQ(boxes[0].caption, c.caption ? std::wstring(c.caption) : OwnProgramName());
        EXPECT_EQ(boxes[0].icon, c.icon);
        EXPECT_TRUE(ui.Failures().empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder / "Data"));
    }
}

// A third-octave run in the cache is served without a design: its cut-offs are solved (six
// seconds of taps, some five designs) only when the job really filters. Here the library keeps
// a design of its own throughout the request and the serving; once the file is gone before the
// turn, the start solves them, and the library's filter is then 3 dB down at the nominal edge
// (its cut-offs on the edges would put it 6 dB down there).
TEST(Road, ACachedThirdOctaveRunDesignsNothing)
{
    testsupport::TempFolder folder("tess-road");
    CMain main;
    main.PrepareFoldersFor(sys::Utf8ToWide((folder / "Tessivandrel").string()));
    main.m_dSampleRate = 48000;
    const engine::Selection third{engine::Source::Pink, engine::BandSelection::Thirds(16, 16), 0};
    const generation::Request plain = generation::RequestFor(main, third);
    std::filesystem::create_directories(std::filesystem::path(sys::WideToUtf8(plain.basePath.Str())).parent_path());
    testsupport::WriteBytes(sys::WideToUtf8(plain.basePath.Str()),
                            testsupport::WavBytes().riff().fmt(3, 1, 48000, 32).dataChunk(testsupport::Bytes(4 * 480, 0)).finish());
    ASSERT_TRUE(generation::IsServable(plain.basePath, 48000));

    ASSERT_EQ(Cobrine_DLL_SetChNum(1, 48000), 1);
    ASSERT_EQ(Cobrine_DLL_SetCondition(0, 3, 100.0, 200.0, 80.0, 100), 1);
    const double before = Cobrine_DLL_GetdBAmp(0, 150.0);
    std::string error;
    const auto request = generation::SolvedRequestFor(main, third, error);
    ASSERT_TRUE(request) << error;
    ASSERT_TRUE(request->unsolvedThirds);
    EXPECT_EQ(request->lowHz, third.bands.LowHz());
    EXPECT_EQ(request->basePath, plain.basePath);
    EXPECT_EQ(Cobrine_DLL_GetdBAmp(0, 150.0), before) << "the request designed";

    ScriptedRunner runner({JobEnd::Kind::Failed});
    const End end = generation::Generate(main, *request, runner, nullptr);
    EXPECT_EQ(end.how, End::How::FromCache);
    EXPECT_EQ(Cobrine_DLL_GetdBAmp(0, 150.0), before) << "serving designed";

    std::filesystem::remove(sys::WideToUtf8(plain.basePath.Str()));
    generation::FilterJob job(*request);
    // No window: the library refuses the job itself once the filter is set up.
    EXPECT_EQ(job.Start(nullptr), generation::Refusal::Start);
    const double mid = Cobrine_DLL_GetdBAmp(0, third.bands.MidHz());
    EXPECT_NEAR(Cobrine_DLL_GetdBAmp(0, third.bands.LowHz()) - mid, -3.0, 0.01);
    EXPECT_NEAR(Cobrine_DLL_GetdBAmp(0, third.bands.HighHz()) - mid, -3.0, 0.01);
}
