// The framework's dialogs under the scripted renderer: data exchange in both directions and its
// validation messages, message-map dispatch along the class chain, and the owner of a modal run.
#include "platform/afx/DataExchange.h"
#include "platform/afx/Dialog.h"
#include "platform/afx/WinApp.h"

#include "platform/afx/AfxMessageBox.h"
#include "platform/headless/Headless.h"

#include <gtest/gtest.h>

namespace {

constexpr int IDC_RADIO_A = 1001, IDC_RADIO_B = 1002, IDC_RADIO_C = 1003;
constexpr int IDC_SINGLE_1 = 1011, IDC_SINGLE_2 = 1012;
constexpr int IDC_LIST = 1020;
constexpr int IDC_MINUTES = 1030;
constexpr int IDC_LIST_AFTER = 1040; // read after the minutes field
constexpr int IDC_NAME = 1050;
constexpr int IDC_BUTTON = 1060;
constexpr UINT IDM_EXTRA = 0x0010;

// The order of the entries matters, because a radio group runs from its WS_GROUP button to the
// next entry with that style. A, B and C share one group with indexes 0 to 2, while each single
// button opens a group of its own and so can only read 0 or -1. The WS_GROUP on IDC_LIST ends the
// last of them.
DialogTemplate FormTemplate()
{
    DialogTemplate t;
    t.id = 900;
    t.caption = L"form";
    t.cx = 200;
    t.cy = 120;
    t.fontName = L"MS UI Gothic";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.controls = {
        {IDC_RADIO_A, ControlKind::AutoRadioButton, 5, 5, 30, 10, L"A", WS_GROUP | WS_TABSTOP},
        {IDC_RADIO_B, ControlKind::AutoRadioButton, 5, 15, 30, 10, L"B", WS_TABSTOP},
        {-1, ControlKind::Static, 40, 15, 30, 10, L"label", 0}, // not a radio button: skipped
        {IDC_RADIO_C, ControlKind::AutoRadioButton, 5, 25, 30, 10, L"C", WS_TABSTOP},
        {IDC_SINGLE_1, ControlKind::AutoRadioButton, 50, 5, 30, 10, L"1", WS_GROUP | WS_TABSTOP},
        {IDC_SINGLE_2, ControlKind::AutoRadioButton, 50, 15, 30, 10, L"2", WS_GROUP | WS_TABSTOP},
        {IDC_LIST, ControlKind::DropDownList, 90, 5, 50, 60, L"", WS_GROUP | WS_TABSTOP | WS_VSCROLL},
        {IDC_MINUTES, ControlKind::Edit, 90, 25, 30, 12, L"", WS_TABSTOP | ES_AUTOHSCROLL},
        {IDC_LIST_AFTER, ControlKind::DropDownList, 90, 45, 50, 60, L"", WS_TABSTOP},
        {IDC_NAME, ControlKind::Edit, 90, 65, 50, 12, L"", WS_TABSTOP},
        {IDC_BUTTON, ControlKind::PushButton, 90, 85, 50, 14, L"go", WS_TABSTOP},
        {IDOK, ControlKind::DefPushButton, 145, 85, 50, 14, L"OK", WS_TABSTOP},
    };
    return t;
}

class FormDialog : public CDialogEx {
public:
    explicit FormDialog(CWnd* parent = nullptr) : CDialogEx(FormTemplate(), parent) {}

    int m_nRadio = 0;
    int m_nSingle[2] = {0, 1};
    int m_nList = 0;
    int m_nMinutes = 10;
    int m_nListAfter = 0;
    CString m_strName;
    std::vector<std::wstring> log;

    BOOL OnInitDialog() override
    {
        // The items go in before the base call, which copies the members to the controls: index 1
        // can only be selected in a list that already holds x and y.
        for (int id : {IDC_LIST, IDC_LIST_AFTER})
            for (const wchar_t* item : {L"x", L"y", L"z"})
                ::SendMessageW(::GetDlgItem(m_hWnd, id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        return CDialogEx::OnInitDialog();
    }

    static const afx::MessageMap messageMap;
    // Dispatch asks this virtual for the table to start with, so a class that declares its own map
    // must override it too, or its entries are never looked at.
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

protected:
    // One function serves both directions, chosen by pDX. The fields are taken in the order
    // written and a refused one abandons the rest, so moving a line changes which members are
    // updated after bad input.
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialogEx::DoDataExchange(pDX);
        DDX_Radio(pDX, IDC_RADIO_A, m_nRadio);
        DDX_Radio(pDX, IDC_SINGLE_1, m_nSingle[0]);
        DDX_Radio(pDX, IDC_SINGLE_2, m_nSingle[1]);
        DDX_CBIndex(pDX, IDC_LIST, m_nList);
        DDX_Text(pDX, IDC_MINUTES, m_nMinutes);
        // Belongs right after the DDX_Text of the same field, since a refusal returns the focus to
        // the control exchanged last. Both limits are allowed: 1 and 360 pass, 0 and 361 are
        // refused.
        DDV_MinMaxInt(pDX, m_nMinutes, 1, 360);
        DDX_CBIndex(pDX, IDC_LIST_AFTER, m_nListAfter);
        DDX_Text(pDX, IDC_NAME, m_strName);
    }

    void OnSingleClicked(UINT nID) { log.push_back(L"single " + std::to_wstring(nID)); }
    void OnListChanged() { log.push_back(L"list"); }
    void OnButton() { log.push_back(L"form button"); }
    void OnSysCommand(UINT nID, LPARAM lParam)
    {
        log.push_back(L"syscommand " + std::to_wstring(nID));
        CDialogEx::OnSysCommand(nID, lParam); // SC_CLOSE: the default turns it into Cancel
    }
};

// These entries are tried first and CDialogEx's table takes what they don't match. The range
// covers both of its ends, and IDC_LIST_AFTER has no entry, so a change there calls no handler.
const afx::MessageMap FormDialog::messageMap = afx::MessageMap::Of<FormDialog, CDialogEx>(
    afx::BnClickedRange(IDC_SINGLE_1, IDC_SINGLE_2, &FormDialog::OnSingleClicked),
    afx::CbnSelchange(IDC_LIST, &FormDialog::OnListChanged),
    afx::BnClicked(IDC_BUTTON, &FormDialog::OnButton),
    afx::WmSysCommand(&FormDialog::OnSysCommand));

// A class further down the chain: its own line for the button wins over the base's; the rest
// still reaches the base's table.
class DerivedFormDialog : public FormDialog {
public:
    using FormDialog::FormDialog;
    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

protected:
    void OnButtonHere() { log.push_back(L"derived button"); }
};

const afx::MessageMap DerivedFormDialog::messageMap = afx::MessageMap::Of<DerivedFormDialog, FormDialog>(
    afx::BnClicked(IDC_BUTTON, &DerivedFormDialog::OnButtonHere));

// The calls on ui only queue steps; DoModal plays them. The first Do runs before any click and so
// sees what the members wrote to the controls; the last one reads the controls back after the
// changes.
TEST(DataExchange, WritesAndReadsRadioGroupsListsAndText)
{
    plat::HeadlessRenderer ui;
    FormDialog dlg;
    dlg.m_nRadio = 2;
    dlg.m_nSingle[0] = 0;  // on
    dlg.m_nSingle[1] = 1;  // any value but 0: off
    dlg.m_nList = 1;
    dlg.m_nMinutes = 42;
    dlg.m_strName = L"名前";
    ui.Do([&] {
          EXPECT_FALSE(ui.Checked(IDC_RADIO_A));
          EXPECT_TRUE(ui.Checked(IDC_RADIO_C)) << "index 2 skips the static between B and C";
          EXPECT_TRUE(ui.Checked(IDC_SINGLE_1));
          EXPECT_FALSE(ui.Checked(IDC_SINGLE_2));
          EXPECT_EQ(1, ui.Selection(IDC_LIST));
          EXPECT_EQ(L"42", ui.Text(IDC_MINUTES));
          EXPECT_EQ(L"名前", ui.Text(IDC_NAME));
      })
        .Click(IDC_RADIO_B)
        .Click(IDC_SINGLE_2)
        .Select(IDC_LIST, 2)
        .Type(IDC_MINUTES, L"+360")
        .Type(IDC_NAME, L"")
        .Do([&] {
            // A value the read has to replace: the first single button is still on, because
            // clicking the second in its separate group doesn't clear it, so 99 must become 0.
            dlg.m_nSingle[0] = 99;
            EXPECT_TRUE(dlg.UpdateData(TRUE));
            dlg.EndDialog(IDOK);
        });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1, dlg.m_nRadio);
    EXPECT_EQ(0, dlg.m_nSingle[0]) << "a button that stays on reads 0";
    EXPECT_EQ(0, dlg.m_nSingle[1]);
    EXPECT_EQ(2, dlg.m_nList);
    EXPECT_EQ(360, dlg.m_nMinutes);
    EXPECT_EQ(L"", dlg.m_strName);
    EXPECT_TRUE(ui.Failures().empty());
}

TEST(DataExchange, AnUncheckedGroupAndAnEmptyListReadMinusOne)
{
    plat::HeadlessRenderer ui;
    FormDialog dlg;
    dlg.m_nRadio = 7;      // outside the group: nothing checked
    dlg.m_nSingle[0] = -1;
    dlg.m_nList = -1;
    ui.Do([&] {
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_EQ(-1, dlg.m_nRadio);
    EXPECT_EQ(-1, dlg.m_nSingle[0]);
    EXPECT_EQ(-1, dlg.m_nList);
}

TEST(DataExchange, ARefusedIntegerStopsTheReadShowsItsMessageAndTakesTheFocus)
{
    const std::wstring notInteger = L"整数を入力してください。";
    const std::wstring outOfRange = L"1 から 360 までの整数を入力してください。";
    // Two kinds of refusal: text that doesn't parse as an int, and a number outside 1 to 360. A
    // leading space is accepted but a trailing one is not, so " 360" gives 360 and "12 " is
    // refused. 99999999999 doesn't fit an int and counts as not an integer, while -5 parses and
    // fails the range.
    struct Case {
        std::wstring text;
        std::wstring message; // empty: accepted
        int minutes;          // m_nMinutes afterwards (10 before)
    } cases[] = {
        {L"", notInteger, 10},
        {L"abc", notInteger, 10},
        {L"12x", notInteger, 10},
        {L"12 ", notInteger, 10},
        {L"-", notInteger, 10},
        {L"１２", notInteger, 10}, // full-width digits are not read
        {L"99999999999", notInteger, 10},
        {L"0", outOfRange, 10},
        {L"361", outOfRange, 10},
        {L"-5", outOfRange, 10},
        {L"1", L"", 1},
        {L" 360", L"", 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        plat::HeadlessRenderer ui;
        FormDialog dlg;
        // Neither TRUE nor FALSE, so the check below fails if the step never ran.
        BOOL ok = -1;
        int focusId = 0;
        ui.Click(IDC_RADIO_B)
            .Select(IDC_LIST_AFTER, 2)
            .Type(IDC_MINUTES, c.text)
            .Do([&] {
                // For refused text this call runs the box's own loop. The Do step has already left
                // the queue and no step follows it, so the renderer presses OK by itself and the
                // call returns.
                ok = dlg.UpdateData(TRUE); // a message box, answered by the script
                focusId = ::GetDlgCtrlID(::GetFocus());
                dlg.EndDialog(IDOK);
            });
        dlg.DoModal();

        const bool accepted = c.message.empty();
        EXPECT_EQ(accepted ? TRUE : FALSE, ok);
        // The old value 10 survives even when the number parsed, as with 361.
        EXPECT_EQ(c.minutes, dlg.m_nMinutes);
        EXPECT_EQ(1, dlg.m_nRadio) << "fields before the refused one are read";
        EXPECT_EQ(accepted ? 2 : 0, dlg.m_nListAfter) << "fields after a refused one are not";
        if (accepted) {
            EXPECT_TRUE(ui.MessageBoxes().empty());
        } else {
            ASSERT_EQ(1u, ui.MessageBoxes().size());
            EXPECT_EQ(c.message, ui.MessageBoxes()[0].text);
            EXPECT_EQ(std::wstring(AfxGetAppName()), ui.MessageBoxes()[0].caption);
            EXPECT_EQ(MB_ICONWARNING, ui.MessageBoxes()[0].icon);
            EXPECT_EQ(IDC_MINUTES, focusId);
        }
    }
}

TEST(Dialog, DefaultOkValidatesBeforeItEnds)
{
    plat::HeadlessRenderer ui;
    FormDialog dlg;
    // The first Enter opens the refusal box. Typing can't be meant for a box, so the renderer
    // answers it with OK before the second Type runs, and the Enter after that finds a valid 5.
    ui.Type(IDC_MINUTES, L"0").PressEnter().Type(IDC_MINUTES, L"5").PressEnter();
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(1u, ui.MessageBoxes().size()) << "the first Enter was refused and the dialog stayed";
    EXPECT_EQ(5, dlg.m_nMinutes);
    EXPECT_TRUE(ui.Failures().empty());
}

TEST(MessageMap, DispatchesAlongTheClassChainWithTypedParameters)
{
    plat::HeadlessRenderer ui;
    DerivedFormDialog dlg;
    ui.Click(IDC_SINGLE_2)
        .Click(IDC_SINGLE_1)
        .Select(IDC_LIST, 1)
        .Select(IDC_LIST_AFTER, 1) // no line for this list: nothing logged
        .Click(IDC_BUTTON)
        .SysCommand(IDM_EXTRA)
        .Close();
    EXPECT_EQ(IDCANCEL, dlg.DoModal()) << "SC_CLOSE reached the default through the base handler";
    const std::vector<std::wstring> expected = {
        L"single 1012", L"single 1011", L"list", L"derived button", L"syscommand 16",
        L"syscommand " + std::to_wstring(SC_CLOSE)};
    EXPECT_EQ(expected, dlg.log);
    EXPECT_TRUE(dlg.IsKindOf(&CDialog::runtimeClass));
    EXPECT_FALSE(CWnd().IsKindOf(&CDialog::runtimeClass));
    EXPECT_TRUE(ui.Failures().empty());
}

// The application's main window owns a dialog run without a parent: it is disabled during the
// run and enabled again afterwards.
class OwnerTestApp : public CWinApp {};

class MainLikeDialog : public FormDialog {
public:
    using FormDialog::FormDialog;
    // Starts as TRUE so that only a look at a disabled owner during the child's run can turn it
    // FALSE.
    BOOL ownerEnabledDuringChild = TRUE;
    INT_PTR childResult = 0;

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }

protected:
    void OnRunChild()
    {
        // The child gets no parent, which is the case under test. DoModal returns only when the
        // child ends, so this handler, and the click that caused it, stay on the stack while the
        // script goes on inside the child.
        FormDialog child;
        childResult = child.DoModal();
    }
};

const afx::MessageMap MainLikeDialog::messageMap = afx::MessageMap::Of<MainLikeDialog, FormDialog>(
    afx::BnClicked(IDC_BUTTON, &MainLikeDialog::OnRunChild));

TEST(Dialog, ADialogWithoutParentIsOwnedByTheMainWindow)
{
    OwnerTestApp app;
    plat::HeadlessRenderer ui;
    MainLikeDialog main;
    app.m_pMainWnd = &main;
    // Click doesn't finish until the child has ended, yet the next steps run, now from the child's
    // loop. Esc goes to the child and makes childResult IDCANCEL; the second Do and Close then act
    // with main active again.
    ui.Click(IDC_BUTTON)
        .Do([&] { main.ownerEnabledDuringChild = ::IsWindowEnabled(main.m_hWnd); })
        .PressEsc() // ends the child
        .Do([&] { EXPECT_TRUE(::IsWindowEnabled(main.m_hWnd)); })
        .Close();
    EXPECT_EQ(IDCANCEL, main.DoModal());
    EXPECT_FALSE(main.ownerEnabledDuringChild);
    EXPECT_EQ(IDCANCEL, main.childResult);
    EXPECT_EQ(nullptr, main.m_hWnd) << "detached after the run";
    EXPECT_TRUE(ui.Failures().empty());
}

} // namespace
