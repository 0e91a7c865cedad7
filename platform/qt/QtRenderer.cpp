#include "platform/qt/QtRenderer.h"

#include "platform/qt/DialogWidget.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace plat::qt {

namespace {

// Windows UI faces that templates name and that no Linux system has.
bool IsWindowsUiFace(const QString& face)
{
    static const QStringList faces = {QStringLiteral("MS UI Gothic"), QStringLiteral("MS Shell Dlg"),
                                      QStringLiteral("MS Shell Dlg 2"), QStringLiteral("MS Sans Serif"),
                                      QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")};
    return face.isEmpty() || faces.contains(face, Qt::CaseInsensitive);
}

// The installed Japanese Gothic that stands in for the Windows UI faces: the proportional IPA
// Gothic first (closest in width to the proportional original, so texts fit their templates),
// then other common Japanese Gothics, then any family that claims Japanese.
QString JapaneseGothicFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : {"IPAPGothic", "IPAGothic", "Noto Sans CJK JP", "Noto Sans JP",
                                      "VL PGothic", "TakaoPGothic", "Droid Sans Fallback"}) {
            if (installed.contains(QLatin1String(candidate), Qt::CaseInsensitive))
                return QString::fromLatin1(candidate);
        }
        const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
        return japanese.isEmpty() ? QString() : japanese.front();
    }();
    return family;
}

int MulDiv(int value, int numerator, int denominator)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

} // namespace

QFont TemplateFont(const std::wstring& faceName, int pointSize)
{
    const QString face = QString::fromStdWString(faceName);
    QFont font = QApplication::font();
    if (!IsWindowsUiFace(face) && QFontDatabase::families().contains(face, Qt::CaseInsensitive))
        font.setFamily(face);
    else if (const QString gothic = JapaneseGothicFamily(); !gothic.isEmpty())
        font.setFamily(gothic);
    // Templates size their fonts in points at 96 dots per inch: 9 pt is 12 pixels, 8 pt is 11.
    // Pixels rather than points keep the layout the same whatever DPI the display reports.
    font.setPixelSize(std::max(1, MulDiv(pointSize > 0 ? pointSize : 9, 96, 72)));
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    // The dialog manager's base units: the rounded average width of the 52 Latin letters, and
    // the font's height. Rounding as (w / 26 + 1) / 2 is the same as w / 52 rounded half up.
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

int DialogXToPixels(int x, const DialogBaseUnits& base) { return MulDiv(x, base.x, 4); }
int DialogYToPixels(int y, const DialogBaseUnits& base) { return MulDiv(y, base.y, 8); }

QtRenderer::QtRenderer()
{
    QApplication::setQuitOnLastWindowClosed(false);
    dispatcher_ = QAbstractEventDispatcher::instance(QThread::currentThread());
}

QtRenderer::~QtRenderer()
{
    for (const QPointer<DialogWidget>& dialog : std::as_const(dialogs_))
        delete dialog.data();
}

DialogWidget* QtRenderer::DialogOf(HWND hWnd) const
{
    if (!hWnd)
        return nullptr;
    if (const auto it = dialogs_.constFind(hWnd); it != dialogs_.cend())
        return it->data();
    // A control belongs to the dialog it sits in; a dialog's GetParent is its owner instead.
    if (!GetControlTemplate(hWnd))
        return nullptr;
    if (const auto it = dialogs_.constFind(GetParent(hWnd)); it != dialogs_.cend())
        return it->data();
    return nullptr;
}

void QtRenderer::Realise(HWND hDlg)
{
    if (!hDlg || dialogs_.contains(hDlg))
        return;
    QWidget* owner = DialogOf(GetParent(hDlg));
    if (!owner && (IsDialogModal(hDlg) || IsMessageBox(hDlg))) {
        // A modal dialog created without an owner still sits over the window it blocks: the
        // newest dialog on screen.
        for (auto it = realised_.crbegin(); it != realised_.crend() && !owner; ++it)
            if (DialogWidget* dialog = DialogOf(*it); dialog && dialog->isVisible())
                owner = dialog;
    }
    dialogs_.insert(hDlg, QPointer<DialogWidget>(new DialogWidget(*this, hDlg, owner)));
    realised_.push_back(hDlg);
}

void QtRenderer::Update(HWND hWnd)
{
    if (DialogWidget* dialog = DialogOf(hWnd))
        dialog->Sync(hWnd);
}

void QtRenderer::Destroy(HWND hDlg)
{
    const QPointer<DialogWidget> dialog = dialogs_.take(hDlg);
    std::erase(realised_, hDlg);
    std::erase_if(pendingInput_, [hDlg](const auto& input) { return input.first == hDlg; });
    if (!dialog)
        return;
    dialog->hide();
    // Dialogs owned by this one outlive it in the model only by mistake; keep their widgets
    // rather than let Qt delete them under the renderer.
    for (QPointer<DialogWidget>& other : dialogs_)
        if (other && other->parentWidget() == dialog)
            other->setParent(nullptr, other->windowFlags());
    delete dialog.data();
}

QWidget* QtRenderer::WidgetOf(HWND hWnd) const
{
    DialogWidget* dialog = DialogOf(hWnd);
    if (!dialog)
        return nullptr;
    return hWnd == dialog->Handle() ? dialog : dialog->ControlWidget(hWnd);
}

bool QtRenderer::RegisterIconFile(int resourceId, const std::filesystem::path& file)
{
    const QIcon icon(QString::fromStdString(file.string()));
    if (icon.pixmap(32, 32).isNull())
        return false;
    icons_.insert(resourceId, icon);
    return true;
}

QIcon QtRenderer::IconOf(int resourceId) const { return icons_.value(resourceId); }

void QtRenderer::QueueInput(HWND target, std::function<void()> deliver)
{
    pendingInput_.emplace_back(target, std::move(deliver));
}

void QtRenderer::WaitForInput(std::optional<std::uint64_t> deadlineMs)
{
    // One input per call: the loop above checks for EndDialog and its own messages between two
    // inputs, as the system's loop does between two messages.
    const auto deliverOne = [this] {
        while (!pendingInput_.empty()) {
            auto [target, deliver] = std::move(pendingInput_.front());
            pendingInput_.pop_front();
            if (!IsWindow(target))
                continue;
            deliver();
            // The model may have refused the input (a disabled control); the widget that
            // already changed on its own (a radio button Qt checked) goes back to the model.
            if (DialogWidget* dialog = DialogOf(target); dialog && IsWindow(target))
                dialog->SyncAll();
            return true;
        }
        return false;
    };

    if (deliverOne())
        return;
    bool timedOut = false;
    QTimer timer;
    if (deadlineMs) {
        const std::uint64_t now = GetTickCount64();
        if (*deadlineMs <= now) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            deliverOne();
            return;
        }
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&timedOut] { timedOut = true; });
        timer.start(static_cast<int>(std::min<std::uint64_t>(*deadlineMs - now, INT_MAX)));
    }
    while (!woken_.exchange(false)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // Without exec() Qt never reaches a point where deleteLater() may run (closed menus,
        // Qt's own helpers). Here no Qt handler is on the stack: input is delivered from this
        // loop, never inside a signal, so it is safe to delete them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (deliverOne() || timedOut || (deadlineMs && GetTickCount64() >= *deadlineMs))
            break;
    }
}

void QtRenderer::Wake()
{
    // The flag outlives a wake that comes before the wait (a message posted just after the loop
    // last looked); wakeUp is the one dispatcher call Qt allows from any thread.
    woken_.store(true);
    if (dispatcher_)
        dispatcher_->wakeUp();
}

} // namespace plat::qt
