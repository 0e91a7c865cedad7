// The Qt renderer against the real window model, on Qt's offscreen platform: what the widgets
// show, and what user input through Qt reaches a dialog procedure as.
#include "platform/qt/QtApplication.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

using namespace plat;
using plat::qt::QtApplication;

namespace {

QtApplication* g_ui = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "qtrender_tests";
        static char* argv[] = {name, nullptr};
        g_ui = new QtApplication(argc, argv);
    }
    void TearDown() override
    {
        delete g_ui;
        g_ui = nullptr;
    }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// What the dialog procedure saw: each WM_COMMAND / WM_SYSCOMMAND with the Shift state that
// GetKeyState reported while it was handled.
struct Seen {
    UINT msg;
    WORD id;
    WORD code;
    bool shift;
};

constexpr int kRadioA = 1011, kRadioB = 1012;   // each its own group, like the band buttons
constexpr int kSourceA = 1021, kSourceB = 1022; // one group
constexpr int kCombo = 1029, kEdit = 1032, kStatic = 1040, kButton = 1031;

DialogTemplate TestTemplate(DWORD style)
{
    DialogTemplate t;
    t.id = 102;
    t.caption = L"周波数テスト";
    t.cx = 271;
    t.cy = 159;
    t.fontName = L"MS UI Gothic";
    t.pointSize = 9;
    t.style = style;
    t.controls = {
        {-1, ControlKind::GroupBox, 62, 7, 202, 68, L"周波数帯域(SHIFTキー+クリックで範囲指定)", 0},
        {kRadioA, ControlKind::AutoRadioButton, 75, 22, 32, 14, L"31.5Hz", WS_GROUP | WS_TABSTOP},
        {kRadioB, ControlKind::AutoRadioButton, 113, 22, 32, 14, L"63Hz", WS_GROUP | WS_TABSTOP},
        {kSourceA, ControlKind::AutoRadioButton, 16, 22, 36, 13, L"PINK", WS_GROUP | WS_TABSTOP},
        {kSourceB, ControlKind::AutoRadioButton, 16, 38, 36, 13, L"WHITE", WS_TABSTOP},
        {kCombo, ControlKind::DropDownList, 83, 56, 67, 107, L"", WS_GROUP | WS_TABSTOP | WS_VSCROLL},
        {kStatic, ControlKind::Static, 153, 59, 17, 8, L"～", SS_CENTER},
        {kEdit, ControlKind::Edit, 63, 133, 25, 12, L"10", WS_TABSTOP | ES_AUTOHSCROLL},
        {kButton, ControlKind::PushButton, 179, 129, 86, 24, L"再生...", WS_TABSTOP},
    };
    return t;
}

constexpr DWORD kMainStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE | DS_MODALFRAME;
constexpr DWORD kJobStyle = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME;

class QtRendererTest : public ::testing::Test {
protected:
    void Open(DWORD style = kMainStyle)
    {
        hDlg = CreateDialogIndirectParamW(TestTemplate(style), nullptr,
            [this](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
                switch (msg) {
                case WM_INITDIALOG:
                    for (const wchar_t* item : {L"31.5Hz帯域", L"63Hz帯域", L"All Pass"})
                        SendMessageW(GetDlgItem(h, kCombo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
                    SendMessageW(GetDlgItem(h, kCombo), CB_SETCURSEL, 2, 0);
                    return TRUE;
                case WM_CTLCOLORDLG:
                    return brush ? reinterpret_cast<LRESULT>(brush) : DefDlgProcW(h, msg, wParam, lParam);
                case WM_INITMENU:
                    if (onInitMenu) onInitMenu(h);
                    [[fallthrough]];
                case WM_COMMAND:
                case WM_SYSCOMMAND:
                    seen.push_back({msg, LOWORD(wParam), HIWORD(wParam), GetKeyState(VK_SHIFT) < 0});
                    return 0;
                default:
                    return DefDlgProcW(h, msg, wParam, lParam);
                }
            },
            0);
        ASSERT_NE(hDlg, nullptr);
        dialog = g_ui->Renderer().WidgetOf(hDlg);
        ASSERT_NE(dialog, nullptr);
    }

    void TearDown() override
    {
        if (hDlg)
            DestroyWindow(hDlg);
        for (HBRUSH b : brushes)
            DeleteObject(b);
    }

    template <typename W>
    W* Widget(int id) { return dynamic_cast<W*>(g_ui->Renderer().WidgetOf(GetDlgItem(hDlg, id))); }

    // Runs the platform loop until the procedure has seen n messages (or a generous timeout).
    void PumpUntilSeen(std::size_t n)
    {
        PumpMessagesUntil([&] { return seen.size() >= n; }, 5000);
    }
    // Runs the loop long enough that anything queued would have arrived.
    void PumpIdle() { PumpMessagesUntil([] { return false; }, 100); }

    HWND hDlg = nullptr;
    QWidget* dialog = nullptr;
    HBRUSH brush = nullptr;
    std::vector<HBRUSH> brushes;
    std::vector<Seen> seen;
    std::function<void(HWND)> onInitMenu; // the procedure's WM_INITMENU
};

TEST_F(QtRendererTest, GeometryFollowsDialogUnitsOfTheSubstitutedFont)
{
    Open();
    // Independent oracle: the base units of the font the widgets really use, by the dialog
    // manager's definition.
    const QFont font = dialog->font();
    EXPECT_TRUE(font.family().contains(QStringLiteral("IPA"))) << font.family().toStdString();
    EXPECT_EQ(font.pixelSize(), 12); // 9 pt at 96 dpi
    const QFontMetrics metrics(font);
    const int baseX = static_cast<int>(std::lround(
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0));
    const int baseY = metrics.height();
    ASSERT_GE(baseX, 5);
    ASSERT_LE(baseX, 9);
    ASSERT_GE(baseY, 11);
    ASSERT_LE(baseY, 16);
    const auto px = [](int du, int base, int per) { return static_cast<int>(std::lround(du * base / double(per))); };

    EXPECT_EQ(dialog->size(), QSize(px(271, baseX, 4), px(159, baseY, 8)));
    EXPECT_EQ(Widget<QRadioButton>(kRadioB)->geometry(),
              QRect(px(113, baseX, 4), px(22, baseY, 8), px(32, baseX, 4), px(14, baseY, 8)));
    EXPECT_EQ(Widget<QPushButton>(kButton)->geometry(),
              QRect(px(179, baseX, 4), px(129, baseY, 8), px(86, baseX, 4), px(24, baseY, 8)));
    // A drop-down list's template height is its dropped-down height, not the closed box's.
    EXPECT_EQ(Widget<QComboBox>(kCombo)->pos(), QPoint(px(83, baseX, 4), px(56, baseY, 8)));
    EXPECT_LT(Widget<QComboBox>(kCombo)->height(), px(107, baseY, 8));

    // The job dialogs' 8 pt template font is 11 pixels.
    EXPECT_EQ(qt::TemplateFont(L"MS Shell Dlg", 8).pixelSize(), 11);
}

TEST_F(QtRendererTest, JapaneseTextsReachTheWidgetsAndTheFontHasTheirGlyphs)
{
    Open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("周波数テスト"));
    QGroupBox* box = dialog->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("周波数帯域(SHIFTキー+クリックで範囲指定)"));
    EXPECT_EQ(Widget<QPushButton>(kButton)->text(), QStringLiteral("再生..."));
    EXPECT_EQ(Widget<QLabel>(kStatic)->text(), QStringLiteral("～"));
    QComboBox* combo = Widget<QComboBox>(kCombo);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), QStringLiteral("31.5Hz帯域"));
    EXPECT_EQ(combo->currentIndex(), 2);

    // A text set later by the procedure follows, and every character of it has a glyph in the
    // substituted font (a missing glyph is what shows as a box).
    const std::wstring status = L"処理中 1 / 3 分割処理中 キャンセル エラー発生 再生中";
    SetWindowTextW(GetDlgItem(hDlg, kStatic), status.c_str());
    EXPECT_EQ(Widget<QLabel>(kStatic)->text(), QString::fromStdWString(status));
    const QFontMetrics metrics(dialog->font());
    for (wchar_t c : status)
        EXPECT_TRUE(metrics.inFontUcs4(static_cast<uint>(c))) << "no glyph for U+" << std::hex << static_cast<unsigned>(c);
}

TEST_F(QtRendererTest, ClicksCarryTheShiftStateOfTheirOwnEvent)
{
    Open();
    struct Case {
        int id;
        Qt::KeyboardModifiers modifiers;
        bool shift;
    };
    const Case cases[] = {
        {kRadioB, Qt::ShiftModifier, true},
        {kRadioA, Qt::NoModifier, false},
        {kButton, Qt::ShiftModifier, true},
        {kRadioB, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        QWidget* w = g_ui->Renderer().WidgetOf(GetDlgItem(hDlg, c.id));
        const std::size_t before = seen.size();
        QTest::mouseClick(w, Qt::LeftButton, c.modifiers, w->rect().center());
        // Shift is let go before the click is handled: what counts is its state at the click.
        QTest::keyClick(dialog, Qt::Key_A, Qt::NoModifier);
        PumpUntilSeen(before + 1);
        ASSERT_EQ(seen.size(), before + 1) << "click on " << c.id;
        EXPECT_EQ(seen.back().msg, WM_COMMAND);
        EXPECT_EQ(seen.back().id, c.id);
        EXPECT_EQ(seen.back().code, BN_CLICKED);
        EXPECT_EQ(seen.back().shift, c.shift) << "click on " << c.id;
    }
    // Each band-like button is a group of its own: both stay on, in the model and on screen.
    EXPECT_TRUE(GetButtonChecked(GetDlgItem(hDlg, kRadioA)));
    EXPECT_TRUE(GetButtonChecked(GetDlgItem(hDlg, kRadioB)));
    EXPECT_TRUE(Widget<QRadioButton>(kRadioA)->isChecked());
    EXPECT_TRUE(Widget<QRadioButton>(kRadioB)->isChecked());
}

TEST_F(QtRendererTest, RadioGroupsAreExclusiveAndFollowTheModel)
{
    Open();
    QTest::mouseClick(Widget<QRadioButton>(kSourceA), Qt::LeftButton);
    PumpUntilSeen(1);
    QTest::mouseClick(Widget<QRadioButton>(kSourceB), Qt::LeftButton);
    PumpUntilSeen(2);
    EXPECT_FALSE(Widget<QRadioButton>(kSourceA)->isChecked());
    EXPECT_TRUE(Widget<QRadioButton>(kSourceB)->isChecked());

    // The model may turn every button of a group off (the band rules do); Qt's exclusive groups
    // would refuse that on their own.
    SendMessageW(GetDlgItem(hDlg, kSourceB), BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_FALSE(Widget<QRadioButton>(kSourceB)->isChecked());
    // Programmatic changes never come back as clicks.
    SendMessageW(GetDlgItem(hDlg, kSourceA), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(Widget<QRadioButton>(kSourceA)->isChecked());
    PumpIdle();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(QtRendererTest, ListAndEditInputBecomeNotificationsButProgramChangesDoNot)
{
    Open();
    QComboBox* combo = Widget<QComboBox>(kCombo);
    SendMessageW(GetDlgItem(hDlg, kCombo), CB_SETCURSEL, 1, 0);
    EXPECT_EQ(combo->currentIndex(), 1);
    SetWindowTextW(GetDlgItem(hDlg, kEdit), L"25");
    EXPECT_EQ(Widget<QLineEdit>(kEdit)->text(), QStringLiteral("25"));
    PumpIdle();
    EXPECT_TRUE(seen.empty());

    QTest::keyClick(combo, Qt::Key_Up, Qt::ShiftModifier);
    PumpUntilSeen(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, kCombo);
    EXPECT_EQ(seen[0].code, CBN_SELCHANGE);
    EXPECT_TRUE(seen[0].shift);
    EXPECT_EQ(SendMessageW(GetDlgItem(hDlg, kCombo), CB_GETCURSEL, 0, 0), 0);

    QLineEdit* edit = Widget<QLineEdit>(kEdit);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("361"));
    PumpIdle();
    EXPECT_EQ(GetWindowTextW(GetDlgItem(hDlg, kEdit)), L"361");
}

TEST_F(QtRendererTest, EnterAndEscapeBecomeOkAndCancel)
{
    Open();
    const std::pair<Qt::Key, WORD> cases[] = {{Qt::Key_Return, IDOK}, {Qt::Key_Enter, IDOK}, {Qt::Key_Escape, IDCANCEL}};
    for (const auto& [key, id] : cases) {
        const std::size_t before = seen.size();
        QTest::keyClick(dialog, key);
        PumpUntilSeen(before + 1);
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().msg, WM_COMMAND);
        EXPECT_EQ(seen.back().id, id);
    }
    // From a control that does not use the key itself, it reaches the dialog just the same.
    QTest::keyClick(Widget<QLineEdit>(kEdit), Qt::Key_Return);
    PumpUntilSeen(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen.back().id, IDOK);
}

// A close box only with a system menu; a close the window manager offers anyway (Alt+F4) is a
// request to the model all the same, which a dialog takes as Cancel.
TEST_F(QtRendererTest, CloseBoxOnlyWithASystemMenuAndEveryCloseReachesTheModel)
{
    struct Case {
        DWORD style;
        bool closeButton;
        bool minimiseButton;
        bool reachesProcedure;
    };
    for (const Case& c : {Case{kMainStyle, true, true, true}, Case{kJobStyle, false, false, true}}) {
        SCOPED_TRACE(c.style);
        seen.clear();
        Open(c.style);
        EXPECT_EQ(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint), c.closeButton);
        EXPECT_EQ(dialog->windowFlags().testFlag(Qt::WindowMinimizeButtonHint), c.minimiseButton);
        EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        EXPECT_FALSE(dialog->close()); // the model decides, never Qt
        PumpIdle();
        EXPECT_TRUE(dialog->isVisible());
        if (c.reachesProcedure) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].msg, WM_SYSCOMMAND);
            EXPECT_EQ(seen[0].id, SC_CLOSE);
        } else {
            EXPECT_TRUE(seen.empty());
        }
        DestroyWindow(hDlg);
        hDlg = nullptr;
    }
}

TEST_F(QtRendererTest, BackgroundFollowsTheColourOfTheDialogProcedure)
{
    brushes = {CreateSolidBrush(RGB(255, 0, 0)), CreateSolidBrush(RGB(0, 0, 255))};
    brush = brushes[0];
    Open(kJobStyle);
    const auto pixel = [&] { return dialog->grab().toImage().pixelColor(2, 2); };
    EXPECT_EQ(pixel(), QColor(255, 0, 0));
    brush = brushes[1];
    InvalidateRect(hDlg, nullptr, TRUE);
    UpdateWindow(hDlg);
    EXPECT_EQ(pixel(), QColor(0, 0, 255));
    brush = nullptr;
    InvalidateRect(hDlg, nullptr, TRUE);
    UpdateWindow(hDlg);
    EXPECT_EQ(pixel(), QApplication::palette().color(QPalette::Window));
}

// The context menu is the system menu as the dialog leaves it on WM_INITMENU: an item the
// procedure adds as the menu opens is in it.
TEST_F(QtRendererTest, SystemMenuItemsAreTheContextMenu)
{
    Open();
    AppendSystemMenuItem(hDlg, 0, L"");
    onInitMenu = [](HWND h) { AppendSystemMenuItem(h, 16, L"Tessivandrelについて(&A)..."); };
    emit dialog->customContextMenuRequested(QPoint(5, 5));
    PumpUntilSeen(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, WM_INITMENU);
    QMenu* menu = dialog->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* about = nullptr;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            about = action;
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("Tessivandrelについて(&A)..."));
    about->trigger();
    menu->close();
    PumpUntilSeen(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].msg, WM_SYSCOMMAND);
    EXPECT_EQ(seen[1].id, 16);
}

TEST_F(QtRendererTest, MessageBoxShowsTextTitleIconAndAnswersOk)
{
    Open();
    QString title, text;
    bool hasIcon = false;
    // The box runs its own modal loop; the "user" looks at it and presses OK from inside it.
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QPushButton* ok = w->findChild<QPushButton*>();
            if (!w->isVisible() || w == dialog || !ok)
                continue;
            title = w->windowTitle();
            for (QLabel* label : w->findChildren<QLabel*>()) {
                if (!label->pixmap().isNull())
                    hasIcon = true;
                else if (!label->text().isEmpty())
                    text = label->text();
            }
            EXPECT_TRUE(w->isModal());
            QTest::mouseClick(ok, Qt::LeftButton);
        }
    });
    EXPECT_EQ(MessageBoxW(hDlg, L"エラー発生.\n", L"フィルタ処理", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(title, QStringLiteral("フィルタ処理"));
    EXPECT_EQ(text.trimmed(), QStringLiteral("エラー発生."));
    EXPECT_TRUE(hasIcon);
}

// A long Japanese line is one line: the box widens instead of breaking inside a word or before
// "。"; the text's own line break stays the only one.
TEST_F(QtRendererTest, MessageBoxBreaksOnlyAtTheTextsOwnLineBreaks)
{
    Open();
    const QString line1 = QStringLiteral("開始バンドは終了バンド以下の値を選択して、もう一度最初から操作をやり直してください。");
    const QString line2 = QStringLiteral("設定は保存されていません。");
    int lineHeight = 0, labelHeight = 0, labelWidth = 0, textWidth = 0;
    bool wraps = true;
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            QPushButton* ok = w->findChild<QPushButton*>();
            if (!w->isVisible() || w == dialog || !ok)
                continue;
            for (QLabel* label : w->findChildren<QLabel*>()) {
                if (label->text().isEmpty())
                    continue;
                const QFontMetrics metrics(label->font());
                lineHeight = metrics.lineSpacing();
                labelHeight = label->contentsRect().height();
                labelWidth = label->contentsRect().width();
                textWidth = metrics.horizontalAdvance(line1);
                wraps = label->wordWrap();
            }
            QTest::mouseClick(ok, Qt::LeftButton);
        }
    });
    const std::wstring text = (line1 + u'\n' + line2).toStdWString();
    EXPECT_EQ(MessageBoxW(hDlg, text.c_str(), L"範囲", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_FALSE(wraps);
    EXPECT_GE(labelWidth, textWidth) << "the longest line fits on one line";
    EXPECT_LT(labelHeight, 3 * lineHeight) << "two lines, no more";
}

// Whether the style has room for the whole text of a control, asked of the style's own layout
// of the control's parts (not of the renderer's arithmetic).
bool TextIsWhole(QWidget* w)
{
    QStyle* style = w->style();
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        QStyleOptionButton o;
        o.initFrom(radio);
        o.text = radio->text();
        return style->subElementRect(QStyle::SE_RadioButtonContents, &o, radio).width()
            >= radio->fontMetrics().horizontalAdvance(radio->text());
    }
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton o;
        o.initFrom(button);
        o.text = button->text();
        return style->subElementRect(QStyle::SE_PushButtonContents, &o, button).width()
            >= button->fontMetrics().horizontalAdvance(button->text());
    }
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->width() > box->fontMetrics().horizontalAdvance(box->title());
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->contentsRect().width() >= label->fontMetrics().horizontalAdvance(label->text());
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox o;
        o.initFrom(combo);
        const int field = style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, combo).width();
        for (int i = 0; i < combo->count(); ++i)
            if (combo->fontMetrics().horizontalAdvance(combo->itemText(i)) > field)
                return false;
    }
    return true;
}

TEST_F(QtRendererTest, LongerTextsWidenTheirControlsWithoutOverlapOrClipping)
{
    // Texts far longer than their template room, as a translation brings them: one with free
    // room beside it in its group, one with a neighbour in its row, one at the dialog's edge,
    // a group title and list items.
    DialogTemplate t;
    t.caption = L"Playback";
    t.cx = 160;
    t.cy = 90;
    t.fontName = L"MS UI Gothic";
    t.style = kMainStyle & ~WS_VISIBLE;
    t.controls = {
        {-1, ControlKind::GroupBox, 7, 7, 100, 50, L"How the chosen noise is played back", 0},
        {1, ControlKind::AutoRadioButton, 15, 20, 37, 11, L"Continuous playing", WS_GROUP},
        {2, ControlKind::AutoRadioButton, 15, 36, 37, 11, L"Burst of noise", 0},
        {3, ControlKind::Static, 55, 38, 12, 8, L"ON", SS_RIGHT},
        {4, ControlKind::DropDownList, 68, 36, 30, 60, L"", WS_TABSTOP},
        {5, ControlKind::GroupBox, 112, 7, 41, 50, L"LEVEL", 0},
        {6, ControlKind::PushButton, 112, 62, 41, 20, L"Play the selection...", 0},
        {7, ControlKind::Static, 7, 62, 60, 8, L"Segment 10 of 20", 0},
    };
    hDlg = CreateDialogIndirectParamW(t, nullptr, [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == WM_INITDIALOG)
            SendMessageW(GetDlgItem(h, 4), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"9 seconds"));
        return DefDlgProcW(h, msg, w, l);
    }, 0);
    ASSERT_NE(hDlg, nullptr);
    dialog = g_ui->Renderer().WidgetOf(hDlg);
    const QSize templateSize = dialog->size();
    std::vector<QWidget*> widgets;
    for (HWND h : GetDialogControls(hDlg))
        widgets.push_back(g_ui->Renderer().WidgetOf(h));
    const std::vector<QRect> before = [&] {
        std::vector<QRect> r;
        for (QWidget* w : widgets)
            r.push_back(w->geometry());
        return r;
    }();
    ASSERT_FALSE(TextIsWhole(widgets[1])); // the case is real: the template clips

    ShowWindow(hDlg, SW_SHOW); // widened when first shown, once the procedure has filled it
    ASSERT_TRUE(dialog->isVisible());
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        QWidget* w = widgets[i];
        EXPECT_TRUE(TextIsWhole(w)) << "control " << i;
        EXPECT_TRUE(dialog->rect().contains(w->geometry())) << "control " << i;
        EXPECT_GE(w->x(), before[i].x()) << "control " << i; // things only move right
        EXPECT_EQ(w->y(), before[i].y()) << "control " << i;
        for (std::size_t j = 0; j < i; ++j) {
            const bool box = qobject_cast<QGroupBox*>(w) || qobject_cast<QGroupBox*>(widgets[j]);
            if (box) {
                // A group box keeps what it held, and gains nothing it did not.
                QGroupBox* g = qobject_cast<QGroupBox*>(qobject_cast<QGroupBox*>(w) ? w : widgets[j]);
                QWidget* other = g == w ? widgets[j] : w;
                const std::size_t gi = g == w ? i : j, oi = g == w ? j : i;
                EXPECT_EQ(g->geometry().contains(other->geometry()), before[gi].contains(before[oi]))
                    << "controls " << j << " and " << i;
            } else {
                EXPECT_FALSE(w->geometry().intersects(widgets[j]->geometry())) << "controls " << j << " and " << i;
            }
        }
    }
    EXPECT_EQ(dialog->height(), templateSize.height());
    EXPECT_GT(dialog->width(), templateSize.width()); // the button at the edge needed a strip
}

TEST_F(QtRendererTest, ModalDialogSitsOverItsOwnerAndBlocksItWithoutGreyingIt)
{
    Open();
    DialogTemplate job;
    job.caption = L"再生中";
    job.cx = 123;
    job.cy = 46;
    job.fontName = L"MS Shell Dlg";
    job.pointSize = 8;
    job.style = kJobStyle & ~WS_VISIBLE;
    job.controls = {{IDCANCEL, ControlKind::PushButton, 7, 7, 109, 32, L"キャンセル", WS_TABSTOP}};
    // Looked at while the dialog runs: its widget is gone once the modal run returns.
    HWND hJob = nullptr;
    bool shown = false, overOwner = false, appModal = false, ownerLooksEnabled = false;
    QTimer::singleShot(50, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            EndDialog(hJob, -5); // fail, not hang
            return;
        }
        shown = true;
        overOwner = modal->parentWidget() == dialog;
        appModal = modal->windowModality() == Qt::ApplicationModal;
        ownerLooksEnabled = Widget<QPushButton>(kButton)->isEnabled();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    QRect jobGeometry;
    const INT_PTR result = DialogBoxIndirectParamW(job, hDlg,
        [&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (msg == WM_INITDIALOG)
                hJob = h;
            if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
                jobGeometry = g_ui->Renderer().WidgetOf(h)->geometry();
                EndDialog(h, IDCANCEL);
                return 0;
            }
            return DefDlgProcW(h, msg, wParam, lParam);
        },
        0);
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(overOwner);
    EXPECT_TRUE(appModal);
    EXPECT_TRUE(ownerLooksEnabled);
    EXPECT_LE((jobGeometry.center() - dialog->geometry().center()).manhattanLength(), 4);
    EXPECT_TRUE(IsWindowEnabled(hDlg));
}

TEST_F(QtRendererTest, WakeFromAnotherThreadEndsTheWait)
{
    using namespace std::chrono;
    const auto start = steady_clock::now();
    std::thread waker([] {
        std::this_thread::sleep_for(milliseconds(50));
        g_ui->Renderer().Wake();
    });
    g_ui->Renderer().WaitForInput(GetTickCount64() + 20000);
    waker.join();
    EXPECT_LT(steady_clock::now() - start, seconds(10));

    // A wake that comes before the wait is not lost.
    g_ui->Renderer().Wake();
    const auto again = steady_clock::now();
    g_ui->Renderer().WaitForInput(GetTickCount64() + 20000);
    EXPECT_LT(steady_clock::now() - again, seconds(10));
}

} // namespace
