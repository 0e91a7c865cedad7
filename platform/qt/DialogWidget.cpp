#include "platform/qt/DialogWidget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>

namespace plat::qt {

namespace {

QString ToQString(const std::wstring& text) { return QString::fromStdWString(text); }

// Buttons and group boxes show their texts as they stand: "&" is not a mnemonic here.
QString Literal(const std::wstring& text) { return ToQString(text).replace(u'&', QStringLiteral("&&")); }

// The size of an icon static: the dialog manager shrinks the control to the system icon size
// (32 x 32 at 96 dpi) whatever the template says.
constexpr int kIconSize = 32;

QStyle::StandardPixmap MessageBoxPixmap(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION: return QStyle::SP_MessageBoxQuestion;
    case MB_ICONWARNING: return QStyle::SP_MessageBoxWarning;
    case MB_ICONINFORMATION: return QStyle::SP_MessageBoxInformation;
    default: return QStyle::SP_CustomBase; // no icon
    }
}

} // namespace

DialogWidget::DialogWidget(QtRenderer& renderer, HWND hDlg, QWidget* owner)
    : QWidget(owner), renderer_(renderer), hDlg_(hDlg)
{
    const DialogTemplate* tmpl = GetDialogTemplate(hDlg);
    messageBox_ = IsMessageBox(hDlg);
    style_ = tmpl ? tmpl->style : (WS_CAPTION | WS_SYSMENU);

    // Title bar only with the boxes the template asks for; never a maximise box, and without a
    // system menu no close box either (the window manager may still offer a close, which
    // closeEvent then refuses).
    Qt::WindowFlags flags = (owner ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style_ & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((style_ & WS_MINIMIZEBOX) && !messageBox_)
        flags |= Qt::WindowMinimizeButtonHint;
    setWindowFlags(flags);
    if (IsDialogModal(hDlg) || messageBox_)
        setWindowModality(Qt::ApplicationModal);

    const QFont font = TemplateFont(tmpl ? tmpl->fontName : std::wstring(), tmpl ? tmpl->pointSize : 9);
    setFont(font);
    base_ = BaseUnitsOf(font);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowSystemMenu(pos); });

    if (messageBox_)
        BuildMessageBox();
    else if (tmpl)
        BuildFromTemplate(*tmpl);
    SyncAll();
}

void DialogWidget::BuildFromTemplate(const DialogTemplate& tmpl)
{
    setFixedSize(DialogXToPixels(tmpl.cx, base_), DialogYToPixels(tmpl.cy, base_));

    const std::vector<HWND> handles = GetDialogControls(hDlg_);
    QButtonGroup* radioGroup = nullptr;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const ControlTemplate* ct = GetControlTemplate(handles[i]);
        if (!ct)
            continue;
        // A group runs from a control with WS_GROUP to the next one; its radio buttons exclude
        // each other. The band buttons each start a group and so stand alone.
        if (ct->style & WS_GROUP)
            radioGroup = nullptr;
        Control control{handles[i], ct->kind, CreateControl(*ct, handles[i]), nullptr};
        if (ct->kind == ControlKind::AutoRadioButton) {
            if (!radioGroup) {
                radioGroup = new QButtonGroup(this);
                radioGroup->setExclusive(true);
            }
            radioGroup->addButton(static_cast<QRadioButton*>(control.widget));
            control.group = radioGroup;
        }
        controls_.push_back(control);
    }
}

QWidget* DialogWidget::CreateControl(const ControlTemplate& ct, HWND hCtl)
{
    const QRect rect(DialogXToPixels(ct.x, base_), DialogYToPixels(ct.y, base_),
                     DialogXToPixels(ct.cx, base_), DialogYToPixels(ct.cy, base_));
    QWidget* widget = nullptr;
    switch (ct.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(this);
        button->setAutoDefault(false);
        button->setDefault(ct.kind == ControlKind::DefPushButton);
        connect(button, &QPushButton::clicked, this, [this, hCtl] {
            const bool shift = lastModifiers_.testFlag(Qt::ShiftModifier);
            renderer_.QueueInput(hDlg_, [hCtl, shift] { UserClick(hCtl, shift); });
        });
        widget = button;
        break;
    }
    case ControlKind::AutoRadioButton: {
        auto* radio = new QRadioButton(this);
        radio->setAutoExclusive(false);
        connect(radio, &QRadioButton::clicked, this, [this, hCtl] {
            const bool shift = lastModifiers_.testFlag(Qt::ShiftModifier);
            renderer_.QueueInput(hDlg_, [hCtl, shift] { UserClick(hCtl, shift); });
        });
        widget = radio;
        break;
    }
    case ControlKind::GroupBox:
        widget = new QGroupBox(this);
        break;
    case ControlKind::Static: {
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        const DWORD align = ct.style & 0x3;
        const Qt::Alignment horizontal = align == SS_CENTER ? Qt::AlignHCenter
                                       : align == SS_RIGHT  ? Qt::AlignRight
                                                            : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignTop);
        // Statics wrap at word breaks like the dialog manager's; a one-line static clips instead,
        // so a text a pixel too wide for our substitute font is cut, not pushed out of sight.
        label->setWordWrap(rect.height() >= 2 * QFontMetrics(font()).height());
        widget = label;
        break;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(this);
        const int iconId = ToQString(ct.text).toInt();
        label->setPixmap(renderer_.IconOf(iconId).pixmap(kIconSize, kIconSize));
        label->setGeometry(rect.x(), rect.y(), kIconSize, kIconSize);
        return label;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        // textEdited fires for the user's typing only, never for setText.
        connect(edit, &QLineEdit::textEdited, this, [this, hCtl](const QString& text) {
            renderer_.QueueInput(hDlg_, [hCtl, text = text.toStdWString()] { UserSetText(hCtl, text); });
        });
        widget = edit;
        break;
    }
    case ControlKind::DropDownList: {
        auto* combo = new QComboBox(this);
        combo->setEditable(false);
        // cy is the height of the dropped-down list; the closed box is as high as the style
        // makes it for the font.
        const int closedHeight = combo->sizeHint().height();
        const int itemHeight = std::max(1, QFontMetrics(font()).height() + 2);
        combo->setMaxVisibleItems(std::max(1, (rect.height() - closedHeight) / itemHeight));
        combo->setGeometry(rect.x(), rect.y(), rect.width(), closedHeight);
        connect(combo, &QComboBox::activated, this, [this, hCtl](int index) {
            if (index == GetListSelection(hCtl))
                return; // the same item chosen again is no change
            // The selection is made in the pop-up, not in the box: the application's modifier
            // state is that of the event being handled.
            const bool shift = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
            renderer_.QueueInput(hDlg_, [hCtl, index, shift] { UserSelect(hCtl, index, shift); });
        });
        combo->installEventFilter(this);
        return combo;
    }
    }
    if (!(ct.style & WS_TABSTOP) && widget->focusPolicy() != Qt::NoFocus)
        widget->setFocusPolicy(Qt::ClickFocus);
    widget->setGeometry(rect);
    widget->installEventFilter(this);
    return widget;
}

void DialogWidget::BuildMessageBox()
{
    // A message box is sized by its text, not by a template: icon, text, and its buttons centred
    // below, as the system draws one.
    const UINT type = GetMessageBoxType(hDlg_);
    auto* outer = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    outer->addLayout(body);
    const QStyle::StandardPixmap pixmap = MessageBoxPixmap(type);
    if (pixmap != QStyle::SP_CustomBase) {
        auto* icon = new QLabel(this);
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
        icon->setAlignment(Qt::AlignTop);
        icon->setObjectName(QStringLiteral("messageBoxIcon"));
        body->addWidget(icon);
    }
    messageText_ = new QLabel(this);
    messageText_->setTextFormat(Qt::PlainText);
    messageText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageText_->setMinimumWidth(DialogXToPixels(120, base_));
    // Lines break where the text breaks them: FitMessageText widens the box instead of wrapping.
    messageText_->setWordWrap(false);
    body->addWidget(messageText_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    outer->addLayout(buttons);
    bool hasButton = false;
    for (HWND hCtl : GetDialogControls(hDlg_)) {
        const ControlTemplate* ct = GetControlTemplate(hCtl);
        if (!ct)
            continue;
        if (ct->kind == ControlKind::PushButton || ct->kind == ControlKind::DefPushButton) {
            QWidget* button = CreateControl(*ct, hCtl);
            button->setMinimumWidth(DialogXToPixels(50, base_));
            buttons->addWidget(button);
            controls_.push_back({hCtl, ct->kind, button, nullptr});
            hasButton = true;
        } else if (ct->kind == ControlKind::Static) {
            controls_.push_back({hCtl, ct->kind, nullptr, nullptr}); // shown in messageText_
        }
    }
    if (!hasButton) {
        // A box whose model has no button object still answers OK, as Enter would.
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setDefault(true);
        ok->setMinimumWidth(DialogXToPixels(50, base_));
        connect(ok, &QPushButton::clicked, this, [this] {
            renderer_.QueueInput(hDlg_, [h = hDlg_] { UserKey(h, VK_RETURN); });
        });
        buttons->addWidget(ok);
    }
    buttons->addStretch();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void DialogWidget::FitMessageText()
{
    // Japanese has no spaces: wrapping to a fixed width cut "ください。" into "くださ" and "い。".
    // The box grows with its longest line up to the screen's width (less room for the icon and
    // the frame); only a line wider than the screen is wrapped, and then by Qt's line breaking,
    // which never puts "。" or "、" at the start of a line.
    const QScreen* area = screen() ? screen() : QGuiApplication::primaryScreen();
    const int reserve = DialogXToPixels(60, base_);
    const int limit = std::max(DialogXToPixels(120, base_), (area ? area->availableGeometry().width() : 1024) - reserve);
    const QFontMetrics metrics(messageText_->font());
    int widest = 0;
    for (const QString& line : messageText_->text().split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const bool fits = widest <= limit;
    messageText_->setWordWrap(!fits);
    messageText_->setMaximumWidth(limit);
    if (!fits)
        messageText_->setMinimumWidth(limit);
}

QWidget* DialogWidget::ControlWidget(HWND hCtl) const
{
    const Control* control = Find(hCtl);
    return control ? control->widget : nullptr;
}

const DialogWidget::Control* DialogWidget::Find(HWND hWnd) const
{
    for (const Control& control : controls_)
        if (control.handle == hWnd)
            return &control;
    return nullptr;
}

void DialogWidget::Sync(HWND hWnd)
{
    if (hWnd == hDlg_) {
        SyncDialog();
        return;
    }
    if (const Control* control = Find(hWnd)) {
        if (control->group)
            SyncRadioGroup(control->group);
        else
            SyncControl(*control);
    }
}

void DialogWidget::SyncAll()
{
    for (const Control& control : controls_)
        SyncControl(control);
    SyncDialog();
}

void DialogWidget::SyncDialog()
{
    setWindowTitle(ToQString(GetWindowTextW(hDlg_)));
    if (const int iconId = GetWindowIconId(hDlg_))
        setWindowIcon(renderer_.IconOf(iconId));

    if (messageBox_ && messageText_) {
        QStringList lines;
        for (const Control& control : controls_)
            if (control.kind == ControlKind::Static)
                lines << ToQString(GetWindowTextW(control.handle));
        messageText_->setText(lines.join(u'\n'));
        FitMessageText();
    }

    // The background the dialog procedure answered to WM_CTLCOLORDLG; statics and radio
    // buttons are transparent and show it too, as they do on a coloured dialog elsewhere.
    const std::int64_t background = GetWindowBackground(hDlg_);
    QPalette pal = palette();
    const QColor colour = background < 0
        ? QApplication::palette(this).color(QPalette::Window)
        : QColor(GetRValue(static_cast<COLORREF>(background)), GetGValue(static_cast<COLORREF>(background)),
                 GetBValue(static_cast<COLORREF>(background)));
    if (pal.color(QPalette::Window) != colour || !autoFillBackground()) {
        pal.setColor(QPalette::Window, colour);
        setPalette(pal);
        setAutoFillBackground(true);
        update();
    }

    // A disabled dialog (its modal child is open) keeps its look: Qt's window modality already
    // blocks its input, and the model ignores input to it anyway.
    const bool visible = IsWindowVisible(hDlg_);
    if (visible && !isVisible()) {
        if (!placed_) {
            FitTexts(); // the dialog initialised itself: its texts and list items are in place
            PlaceOnScreen(parentWidget());
        }
        show();
        raise();
        activateWindow();
    } else if (!visible && isVisible()) {
        hide();
    }
}

void DialogWidget::SyncControl(const Control& control)
{
    QWidget* widget = control.widget;
    if (!widget)
        return;
    const HWND h = control.handle;
    const QSignalBlocker blocker(widget);
    const std::wstring text = GetWindowTextW(h);
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
        static_cast<QPushButton*>(widget)->setText(Literal(text));
        break;
    case ControlKind::AutoRadioButton: {
        auto* radio = static_cast<QRadioButton*>(widget);
        radio->setText(Literal(text));
        const bool checked = GetButtonChecked(h);
        if (radio->isChecked() != checked) {
            // An exclusive group refuses to uncheck its checked button; the model decides.
            QButtonGroup* group = control.group;
            if (group)
                group->setExclusive(false);
            radio->setChecked(checked);
            if (group)
                group->setExclusive(true);
        }
        break;
    }
    case ControlKind::GroupBox:
        static_cast<QGroupBox*>(widget)->setTitle(Literal(text));
        break;
    case ControlKind::Static:
        static_cast<QLabel*>(widget)->setText(ToQString(text));
        break;
    case ControlKind::Icon:
        break;
    case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        const QString wanted = ToQString(text);
        if (edit->text() != wanted) // setText would move the caret of a field being typed in
            edit->setText(wanted);
        break;
    }
    case ControlKind::DropDownList: {
        auto* combo = static_cast<QComboBox*>(widget);
        const std::vector<std::wstring> items = GetListItems(h);
        bool same = static_cast<int>(items.size()) == combo->count();
        for (int i = 0; same && i < combo->count(); ++i)
            same = combo->itemText(i) == ToQString(items[static_cast<std::size_t>(i)]);
        if (!same) {
            combo->clear();
            for (const std::wstring& item : items)
                combo->addItem(ToQString(item));
        }
        combo->setCurrentIndex(GetListSelection(h));
        break;
    }
    }
    widget->setEnabled(IsWindowEnabled(h));
    widget->setVisible(IsWindowVisible(h));
    if (GetFocus() == h && !widget->hasFocus())
        widget->setFocus(Qt::OtherFocusReason);
}

void DialogWidget::SyncRadioGroup(QButtonGroup* group)
{
    for (const Control& control : controls_)
        if (control.group == group)
            SyncControl(control);
}

int DialogWidget::TextWidth(const Control& control) const
{
    QWidget* widget = control.widget;
    const QFontMetrics fm(widget->font());
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget)
                         + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget);
        return fm.horizontalAdvance(static_cast<QPushButton*>(widget)->text()) + margin;
    }
    case ControlKind::AutoRadioButton:
        return widget->sizeHint().width();
    case ControlKind::GroupBox:
        // The title sits inside the frame with a margin on either side.
        return fm.horizontalAdvance(static_cast<QGroupBox*>(widget)->title()) + DialogXToPixels(8, base_);
    case ControlKind::Static: {
        auto* label = static_cast<QLabel*>(widget);
        if (label->wordWrap()) {
            // A wrapping static only needs room for its longest word.
            int longest = 0;
            for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+"))))
                longest = std::max(longest, fm.horizontalAdvance(word));
            return longest;
        }
        int widest = 0;
        for (const QString& line : label->text().split(u'\n'))
            widest = std::max(widest, fm.horizontalAdvance(line));
        return widest;
    }
    case ControlKind::DropDownList: {
        auto* combo = static_cast<QComboBox*>(widget);
        int widest = 0;
        for (int i = 0; i < combo->count(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(combo->itemText(i)));
        QStyleOptionComboBox option;
        option.initFrom(combo);
        return style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, fm.height()), combo).width();
    }
    case ControlKind::Icon:
    case ControlKind::Edit:
        return 0;
    }
    return 0;
}

// Keeps every text whole at the template's geometry where it fits, as it does for the texts the
// templates were drawn for. A longer one (a translation, or a wider substitute font) first takes
// the free room to its right, within its group box and the dialog; where that is not enough, a
// strip as wide as the shortfall is inserted where that room ends: everything right of the strip
// moves right, what spans it (group boxes, the dialog) grows. Positions only ever move right in
// the order they had, so no two controls come to overlap that did not before.
void DialogWidget::FitTexts()
{
    if (messageBox_ || controls_.empty())
        return;
    const int gap = DialogXToPixels(2, base_);
    const int margin = DialogXToPixels(7, base_); // the dialog's own right margin
    int dialogWidth = width();
    for (const Control& control : controls_) {
        if (!control.widget)
            continue;
        const QRect r = control.widget->geometry();
        const int needed = TextWidth(control);
        if (needed <= r.width())
            continue;
        // The furthest right the control may reach without moving anything.
        int free = dialogWidth - margin;
        for (const Control& other : controls_) {
            if (!other.widget || other.widget == control.widget)
                continue;
            const QRect o = other.widget->geometry();
            if (other.kind == ControlKind::GroupBox && o.contains(r)) {
                free = std::min(free, o.right() - gap);
                continue;
            }
            if (control.kind == ControlKind::GroupBox && r.contains(o))
                continue; // what a group box holds grows with it
            const bool sameRow = o.top() <= r.bottom() && o.bottom() >= r.top();
            if (sameRow && o.left() > r.left())
                free = std::min(free, o.left() - gap);
        }
        const int wanted = r.left() + needed;
        if (wanted > free) {
            const int strip = wanted - free;
            for (const Control& other : controls_) {
                if (!other.widget || other.widget == control.widget)
                    continue;
                QRect o = other.widget->geometry();
                if (o.left() >= free)
                    o.translate(strip, 0);
                else if (o.right() >= free)
                    o.setWidth(o.width() + strip);
                else
                    continue;
                other.widget->setGeometry(o);
            }
            dialogWidth += strip;
        }
        control.widget->setGeometry(r.left(), r.top(), needed, r.height());
    }
    if (dialogWidth != width())
        setFixedSize(dialogWidth, height());
}

void DialogWidget::PlaceOnScreen(QWidget* owner)
{
    placed_ = true;
    adjustSize();
    // Centred on the screen when the template asks for it or nothing owns the dialog, otherwise
    // over its owner, where the framework puts a dialog whose template gives no position.
    QRect area;
    if (owner && !(style_ & DS_CENTER))
        area = owner->frameGeometry();
    else if (const QScreen* screen = (owner ? owner->screen() : QGuiApplication::primaryScreen()))
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void DialogWidget::ShowSystemMenu(const QPoint& pos)
{
    // The dialog may change its menu as it opens (a list of what is there now), so the menu is
    // built once the model has had WM_INITMENU, outside this Qt signal like any other input.
    renderer_.QueueInput(hDlg_, [self = QPointer<DialogWidget>(this), h = hDlg_, pos] {
        UserOpenSystemMenu(h);
        if (self && IsWindow(h))
            self->PopUpSystemMenu(pos);
    });
}

void DialogWidget::PopUpSystemMenu(const QPoint& pos)
{
    const auto items = GetSystemMenuItems(hDlg_);
    if (items.empty())
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& [command, text] : items) {
        if (text.empty()) {
            menu->addSeparator();
            continue;
        }
        if (command == 0) {
            QMenu* sub = menu->addMenu(ToQString(text));
            for (const SystemMenuItem& item : GetSystemSubMenuItems(hDlg_, text)) {
                QAction* action = sub->addAction(ToQString(item.text), this, [this, c = item.command] {
                    renderer_.QueueInput(hDlg_, [h = hDlg_, c] { UserSysCommand(h, c); });
                });
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            continue;
        }
        // Menu texts keep their "&" mnemonic, as in the system menu.
        menu->addAction(ToQString(text), this, [this, command = command] {
            renderer_.QueueInput(hDlg_, [h = hDlg_, command] { UserSysCommand(h, command); });
        });
    }
    menu->popup(mapToGlobal(pos));
}

void DialogWidget::closeEvent(QCloseEvent* event)
{
    // The model decides whether the dialog goes: the close box (or Alt+F4, or any close the
    // window manager offers) is only a request, which a dialog takes as its Cancel.
    event->ignore();
    renderer_.QueueInput(hDlg_, [h = hDlg_] { UserClose(h); });
}

void DialogWidget::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        renderer_.QueueInput(hDlg_, [h = hDlg_, shift] { UserKey(h, VK_RETURN, shift); });
        break;
    case Qt::Key_Escape:
        renderer_.QueueInput(hDlg_, [h = hDlg_, shift] { UserKey(h, VK_ESCAPE, shift); });
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        lastModifiers_ = static_cast<QInputEvent*>(event)->modifiers();
        break;
    case QEvent::FocusIn:
        // Only a focus the user moved: Sync sets focus with OtherFocusReason, and focus that
        // returns with an activated window or a closed pop-up did not move.
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            for (const Control& control : controls_) {
                if (control.widget == watched) {
                    renderer_.QueueInput(hDlg_, [h = control.handle] { UserFocus(h); });
                    break;
                }
            }
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace plat::qt
