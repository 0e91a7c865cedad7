// A user whose desktop is German (no catalogue) sees the English catalogue, here the test one,
// at every point where the platform shows a text: dialog templates, list items, menu entries,
// message boxes; a format is looked up before its arguments go in. Run with LANG=de_DE.UTF-8
// and TESSIVANDREL_LOCALEDIR at the test catalogue (see platform/CMakeLists.txt).
#include "platform/headless/Headless.h"
#include "platform/i18n/Translate.h"

#include <gtest/gtest.h>

namespace {

TEST(TranslatedUi, FallsBackToEnglishForALanguageWithoutCatalogue)
{
    EXPECT_EQ(i18n::UiLanguage(), "en");
    EXPECT_FALSE(i18n::IsSourceLanguage());
    ASSERT_NE(i18n::UiCatalogue(), nullptr);
}

TEST(TranslatedUi, LooksUpOriginalsWithAndWithoutContext)
{
    EXPECT_EQ(i18n::Tr(L"再生"), L"Play");
    EXPECT_EQ(i18n::Tr(L"キャンセル"), L"Cancel");
    EXPECT_EQ(i18n::Tr("status", L"キャンセル"), L"Cancelled");
    EXPECT_EQ(i18n::Tr("other", L"キャンセル"), L"キャンセル");  // no such context
    EXPECT_EQ(i18n::Tr(L"未訳"), L"未訳");                       // untranslated: the original
    EXPECT_EQ(i18n::Tr(L""), L"");
    EXPECT_EQ(i18n::Tr(L"%1 から %2"), L"%2 down to %1");
    // The catalogue's "%d 秒" lost its argument: the original is used, so formatting stays safe.
    EXPECT_EQ(i18n::Tr(L"%d 秒"), L"%d 秒");
}

TEST(TranslatedUi, DialogsListsMenusAndMessageBoxesShowTranslations)
{
    plat::HeadlessRenderer ui;
    DialogTemplate t;
    t.id = 130;
    t.caption = L"再生";
    t.cx = 150;
    t.cy = 60;
    t.fontName = L"MS Shell Dlg";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.controls = {
        {IDCANCEL, ControlKind::PushButton, 0, 0, 50, 14, L"キャンセル", WS_TABSTOP},
        {1001, ControlKind::DropDownList, 0, 20, 50, 60, L"", WS_TABSTOP},
        {1002, ControlKind::Static, 0, 40, 50, 8, L"未訳", 0},
        {1003, ControlKind::Icon, 60, 0, 20, 20, L"128", 0},
    };
    std::wstring caption, button, label, icon;
    std::vector<std::wstring> items;
    std::vector<std::pair<UINT, std::wstring>> menu;
    ui.Do([&] {
          const HWND h = plat::HeadlessRenderer::Active();
          caption = GetWindowTextW(h);
          button = plat::HeadlessRenderer::Text(IDCANCEL);
          label = plat::HeadlessRenderer::Text(1002);
          icon = plat::GetControlTemplate(plat::HeadlessRenderer::Item(1003))->text;
          items = plat::GetListItems(plat::HeadlessRenderer::Item(1001));
          menu = plat::GetSystemMenuItems(h);
          MessageBoxW(h, L"行1\n行2\n", L"キャンセル", MB_OK | MB_ICONERROR);
      })
        .AnswerMessageBox()
        .Close();
    const INT_PTR r = DialogBoxIndirectParamW(t, nullptr, [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_INITDIALOG) {
            SendMessageW(GetDlgItem(h, 1001), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"再生"));
            SendMessageW(GetDlgItem(h, 1001), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"3 dB"));
            AppendSystemMenuItem(h, 16, L"キャンセル");
            return TRUE;
        }
        if (msg == WM_COMMAND && LOWORD(w) == IDCANCEL) {
            EndDialog(h, IDCANCEL);
            return 0;
        }
        return DefDlgProcW(h, msg, w, l);
    }, 0);
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_TRUE(ui.Failures().empty());
    EXPECT_EQ(caption, L"Play");
    EXPECT_EQ(button, L"Cancel");
    EXPECT_EQ(label, L"未訳");
    EXPECT_EQ(icon, L"128");
    EXPECT_EQ(items, (std::vector<std::wstring>{L"Play", L"3 dB"}));
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].second, L"Cancel");
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, L"line 1\nline 2\n");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, L"Cancel");
    ASSERT_FALSE(ui.DialogsShown().empty());
    EXPECT_EQ(ui.DialogsShown()[0].caption, L"Play");
}

} // namespace
