// The generation road's ends: each way a band-filter run can end comes back typed, with the one
// message the road shows for it, and that message comes only once the folder's turn is given up,
// so another process never waits on a box nobody has answered yet.
#include "program/engine/Generation.h"

#include "platform/headless/Headless.h"
#include "platform/sys/FileLock.h"
#include "platform/sys/Sys.h"
#include "testsupport/Files.h"
#include "testsupport/MessageBoxes.h"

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
