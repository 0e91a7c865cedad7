// A sound server that stops answering while the window plays (stopped with SIGSTOP): closing the
// playback dialog and then the window each ends within a bounded time. A program of its own:
// after a close that the sound system never finished, this process opens no device again.
#include "program/tests/ProgramFolder.h"
#include "program/ui/TessivandrelDlg.h"
#include "platform/headless/Headless.h"
#include "sound/PlaySound.h"
#include "testsupport/PulseServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using plat::HeadlessRenderer;
using namespace apptest;
using Clock = std::chrono::steady_clock;

TEST(ProgramHungServer, ThePlaybackDialogAndTheWindowCloseWhileTheServerHangs)
{
    ResetProgramFolder();
    soundtest::PulseServer server(kSourceRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    HeadlessRenderer::Options o;
    o.stallTimeout = std::chrono::seconds(60);
    HeadlessRenderer ui(o);
    CTessivandrelDlg dlg;
    Clock::time_point frozen, dialogClosed;
    ui.Click(IDC_BUTTON_PLAY)
        .WaitFor([] { return HeadlessRenderer::ActiveCaption() == kPlayCaption; }, "playback dialog")
        .Do([&] {
            ASSERT_TRUE(server.WaitForSound(0)) << "the dialog's sound never reached the server";
            server.Freeze();
            frozen = Clock::now();
        })
        .PressEsc()
        .WaitFor([] { return HeadlessRenderer::ActiveCaption() == kMainCaption; }, "main window")
        .Do([&] { dialogClosed = Clock::now(); })
        .Close();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    const auto limit = std::chrono::milliseconds(snd::kCloseDeadlineMs) + std::chrono::seconds(3);
    EXPECT_LT(dialogClosed - frozen, limit);
    // The process's own end must not wait on the server either (the player's close at exit).
    snd::ReleaseSoundDevice();
    EXPECT_LT(Clock::now() - frozen, 2 * limit);
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
    server.Thaw();
}

} // namespace
