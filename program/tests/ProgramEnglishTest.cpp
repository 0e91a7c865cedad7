// The program for a user whose desktop is English: the real main window, job dialogs, engine and
// libraries on the scripted renderer, with LANG=en_GB.UTF-8 (see CMakeLists.txt). Every text any
// window shows on the way (captions, controls, list items, the context menu, status texts and
// message boxes) is recorded as the renderer is told of it, and none may hold Japanese.
//
// Which Japanese texts exist at all, and that each has its translation, is the catalogue
// coverage test's part (po/tests); this one proves that the translations reach the screen, on
// the roads a user takes, and that numbers, paths and cache names stay as they are.
#include "program/ui/TessivandrelApp.h"
#include "program/ui/TessivandrelDlg.h"

#include "program/ui/JobDialogTemplates.h"
#include "program/tests/ProgramFolder.h"
#include "platform/afx/AfxMessageBox.h"
#include "platform/headless/Headless.h"
#include "platform/i18n/Translate.h"
#include "sound/PlaySound.h"
#include "platform/sys/Sys.h"
#include "testsupport/Japanese.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

BOOL PlaySoundW(const wchar_t*, void*, DWORD) { return TRUE; } // nothing to hear in this test

namespace {

namespace fs = std::filesystem;
using plat::HeadlessRenderer;
using namespace apptest;

// Passes everything on to the scripted user and keeps every text the windows show.
class ShownTexts final : public plat::Renderer {
public:
    explicit ShownTexts(HeadlessRenderer& user) : user_(user) { plat::SetRenderer(this); }
    ~ShownTexts() override { plat::SetRenderer(&user_); }

    const std::set<std::wstring>& Texts() const { return texts_; }
    std::vector<std::wstring> Japanese() const
    {
        std::vector<std::wstring> found;
        for (const std::wstring& t : texts_)
            if (testsupport::HasJapanese(t))
                found.push_back(t);
        return found;
    }

    void Realise(HWND hDlg) override
    {
        user_.Realise(hDlg);
        Record(hDlg);
        RecordMenu(hDlg);
        if (plat::IsMessageBox(hDlg))
            Add(plat::GetMessageBoxText(hDlg));
        for (HWND h : plat::GetDialogControls(hDlg))
            Record(h);
    }
    void Update(HWND hWnd) override
    {
        user_.Update(hWnd);
        Record(hWnd);
        if (plat::GetDialogTemplate(hWnd) != nullptr)
            RecordMenu(hWnd);
    }
    void Destroy(HWND hDlg) override { user_.Destroy(hDlg); }
    void WaitForInput(std::optional<std::uint64_t> deadlineMs) override { user_.WaitForInput(deadlineMs); }
    void Wake() override { user_.Wake(); }

private:
    void Add(const std::wstring& text)
    {
        if (!text.empty())
            texts_.insert(text);
    }
    // The context menu, its submenus included (their entries are device names and a default).
    void RecordMenu(HWND hDlg)
    {
        for (const auto& [command, text] : plat::GetSystemMenuItems(hDlg)) {
            Add(text);
            for (const plat::SystemMenuItem& item : plat::GetSystemSubMenuItems(hDlg, text))
                Add(item.text);
        }
    }
    void Record(HWND h)
    {
        const ControlTemplate* t = plat::GetControlTemplate(h);
        if (t != nullptr && t->kind == ControlKind::Icon)
            return; // its text is a resource id
        Add(GetWindowTextW(h));
        for (const std::wstring& item : plat::GetListItems(h))
            Add(item);
    }

    HeadlessRenderer& user_;
    std::set<std::wstring> texts_;
};

HeadlessRenderer::Options Options()
{
    HeadlessRenderer::Options o;
    o.stallTimeout = std::chrono::seconds(60);
    return o;
}

std::function<bool()> ActiveIs(const wchar_t* caption)
{
    return [caption] { return HeadlessRenderer::ActiveCaption() == caption; };
}

class ProgramEnglishTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProgramFolder(); }
};

TEST_F(ProgramEnglishTest, TheCatalogueIsFoundAndEnglishChosen)
{
    EXPECT_EQ(i18n::UiLanguage(), "en");
}

// Start, the about box, both refusals of the minutes field, a band filter with its progress
// and a play; then every text seen.
TEST_F(ProgramEnglishTest, EveryWindowOfAPlayShowsEnglish)
{
    HeadlessRenderer ui(Options());
    ShownTexts shown(ui);
    CTessivandrelDlg dlg;
    ui.SysCommand(IDM_ABOUTBOX).ExpectActive(L"About Tessivandrel").PressEnter();
    // A refused minutes value is reported by the click that reads it; the click goes on.
    ui.Type(IDC_EDIT_MINUTES, L"0").Click(1017);
    ui.Type(IDC_EDIT_MINUTES, L"ten").Click(1016);
    ui.Type(IDC_EDIT_MINUTES, L"10").Click(IDC_BUTTON_PLAY)
        .WaitFor(ActiveIs(L"Playing"), "playback dialog")
        .PressEsc()
        .Close();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{});

    EXPECT_EQ(shown.Japanese(), std::vector<std::wstring>{});
    const std::set<std::wstring>& texts = shown.Texts();
    for (const wchar_t* expected : {L"Tessivandrel", L"Source", L"Play...", L"Continuous", L"1 kHz band",
                                    L"All Pass", L"3 s", L"-10 dB", L"&About Tessivandrel...", L"Output device", L"Default device",
                                    L"Output channel", L"Both sides", L"Left only", L"Right only",
                                    L"About Tessivandrel", L"Band filter", L"Starting", L"Done", L"Playing",
                                    L"Cancel", L"Please enter a whole number from 1 to 360.",
                                    L"Please enter a whole number."})
        EXPECT_TRUE(texts.contains(expected)) << sys::WideToUtf8(expected);
    bool progress = false;
    for (const std::wstring& t : texts)
        progress = progress || t.starts_with(L"Segment 1 of ");
    EXPECT_TRUE(progress);
    // Cache names do not change with the language.
    EXPECT_TRUE(fs::exists(DataFolder() / "Pink_Band5.wav"));
}

TEST_F(ProgramEnglishTest, CancelledFilterAndFileMessagesAreEnglishAndKeepThePath)
{
    // Many segments, so that Esc reaches the worker before the last one (as in the Japanese test).
    WriteWave(Folder() / "Pink.wav", Noise(static_cast<std::size_t>(kSourceRate) * 240, 1));
    HeadlessRenderer ui(Options());
    ShownTexts shown(ui);
    CTessivandrelDlg dlg;
    ui.Click(IDC_BUTTON_PLAY)
        .WaitFor([] { return HeadlessRenderer::Text(IDC_STATIC_STATUS).starts_with(L"Segment "); }, "progress")
        .PressEsc()
        .WaitFor([&] { return ui.MessageBoxes().size() == 1; }, "notice")
        .Close();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(ui.Failures(), std::vector<std::string>{});
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, L"Cancelled.\n");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, L"Band filter");
    EXPECT_TRUE(shown.Texts().contains(L"Cancelled"));
    EXPECT_EQ(shown.Japanese(), std::vector<std::wstring>{});
}

TEST_F(ProgramEnglishTest, StartMessagesNameTheFileInEnglish)
{
    fs::remove(Folder() / "Other.wav");
    HeadlessRenderer ui(Options());
    ShownTexts shown(ui);
    CTessivandrelDlg dlg;
    ui.WaitFor(ActiveIs(L"Tessivandrel"), "main window").Close();
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    const std::wstring other = sys::Utf8ToWide((Folder() / "Other.wav").string());
    EXPECT_EQ(ui.MessageBoxes()[0].text, L"Could not read the WAV file\n" + other + L"\n");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, AfxGetAppName());
    EXPECT_EQ(shown.Japanese(), std::vector<std::wstring>{});
}

} // namespace
