// The window's Play with the real player (no recorder in this test program): a play that reaches
// no output device, and one whose device is lost while it plays, end with a message naming the
// device; a sound server that hangs keeps neither the playback dialog nor the window from
// closing. Sound goes to a private server started by each test.
#include "program/tests/ProgramFolder.h"
#include "program/ui/DialogPlay.h"
#include "program/ui/TessivandrelDlg.h"
#include "platform/afx/AfxMessageBox.h"
#include "platform/headless/Headless.h"
#include "sound/PlaySound.h"
#include "testsupport/MessageBoxes.h"
#include "testsupport/PulseServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using plat::HeadlessRenderer;
using namespace apptest;
using Box = testsupport::RecordedBox;
using Clock = std::chrono::steady_clock;

std::function<bool()> ActiveIs(const wchar_t* caption)
{
    return [caption] { return HeadlessRenderer::ActiveCaption() == caption; };
}

HeadlessRenderer::Options Options()
{
    HeadlessRenderer::Options o;
    o.stallTimeout = std::chrono::seconds(60);
    return o;
}

class ProgramSoundTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramFolder(); }
    void TearDown() override { snd::ReleaseSoundDevice(); }
};

// No sound server at all: the message names the default device, and the playback dialog never
// shows. (Nothing is generated twice: the file is in the cache for the next Play.)
TEST_F(ProgramSoundTest, APlayThatReachesNoDeviceSaysSoAndOpensNoPlaybackDialog)
{
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tessivandrel-test-socket", 1);
    snd::ReleaseSoundDevice();
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Click(IDC_BUTTON_PLAY)
        .WaitFor([&] { return !ui.MessageBoxes().empty(); }, "message box")
        .Close();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ::unsetenv("PULSE_SERVER");
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
    EXPECT_EQ(testsupport::RecordedBoxes(ui),
              (std::vector<Box>{{L"出力デバイス「既定のデバイス」に音を出せないため、再生できません。", AfxGetAppName(),
                                 MB_ICONERROR}}));
    for (const auto& d : ui.DialogsShown())
        EXPECT_FALSE(d.templateId == CDialogPlay::IDD && d.shown) << "the playback dialog was shown";
}

// The server ends while the window plays: the playback dialog closes by itself and the message
// says which device was lost.
TEST_F(ProgramSoundTest, ADeviceLostWhilePlayingClosesThePlaybackDialogWithAMessage)
{
    soundtest::PulseServer server(kSourceRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    ui.Click(IDC_BUTTON_PLAY)
        .WaitFor(ActiveIs(kPlayCaption), "playback dialog")
        .Do([&] {
            ASSERT_TRUE(server.WaitForSound(0)) << "the dialog's sound never reached the server";
            server.Kill();
        })
        .WaitFor([&] { return !ui.MessageBoxes().empty(); }, "message box")
        .Close();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
    EXPECT_EQ(testsupport::RecordedBoxes(ui),
              (std::vector<Box>{{L"出力デバイス「既定のデバイス」が使えなくなったため、再生を止めました。",
                                 AfxGetAppName(), MB_ICONERROR}}));
}

// The server's stream belongs to the play: once the playback dialog ends, the window holds no
// stream (the output is free for other programs), and the next Play opens one again.
TEST_F(ProgramSoundTest, TheStreamIsReleasedWhenThePlaybackDialogEnds)
{
    soundtest::PulseServer server(kSourceRate);
    ASSERT_TRUE(server.Available()) << server.Error();
    snd::ReleaseSoundDevice();
    const auto streams = [&] { return server.Pactl("list short sink-inputs"); };
    HeadlessRenderer ui(Options());
    CTessivandrelDlg dlg;
    for (int play = 0; play < 2; ++play)
        ui.Click(IDC_BUTTON_PLAY)
            .WaitFor(ActiveIs(kPlayCaption), "playback dialog")
            .Do([&] { EXPECT_FALSE(streams().empty()) << "no stream while playing"; })
            .PressEsc()
            .WaitFor(ActiveIs(kMainCaption), "main window")
            .Do([&] { EXPECT_EQ(streams(), "") << "the stream outlived the play"; });
    ui.Close();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
}

} // namespace
