// The renderer that shows the window model as Qt 6 widgets.
//
// Every dialog of the model becomes one top-level QWidget whose controls sit at absolute pixel
// positions computed from the template's dialog units and its font, as the classic dialog manager
// lays them out. The widgets are a view: the model (platform/win) stays the only state the dialog
// code reads. User input is captured in the Qt event handlers (with the modifiers of that very
// event) and queued; WaitForInput hands it to the model one item at a time after Qt's event
// processing has returned, so a handler that opens a nested modal dialog never runs inside a Qt
// signal, and a dialog ended by one input sees no second input before its loop checks.
//
// Threading: construct, use and destroy on the thread that owns the QApplication (the process's
// main thread). Wake() may be called from any thread.
#pragma once

#include "platform/win/Renderer.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QAbstractEventDispatcher;
class QWidget;

namespace plat::qt {

class DialogWidget;

// Pixel metrics of a template font: the dialog base units of the classic dialog manager.
struct DialogBaseUnits {
    int x = 0;  // average width of the 52 Latin letters, rounded [px]
    int y = 0;  // font height, ascent + descent [px]
};

// The local font that stands in for a template font. The Windows UI fonts ("MS UI Gothic",
// "MS Shell Dlg" ...) are not installed here; an installed Japanese Gothic takes their place so
// that Japanese texts never show as boxes. pointSize is in points at 96 dpi, like the template's.
QFont TemplateFont(const std::wstring& faceName, int pointSize);
DialogBaseUnits BaseUnitsOf(const QFont& font);
// Dialog units to pixels, rounded like MulDiv: x * base.x / 4 and y * base.y / 8.
int DialogXToPixels(int x, const DialogBaseUnits& base);
int DialogYToPixels(int y, const DialogBaseUnits& base);

class QtRenderer final : public plat::Renderer {
public:
    // Needs a QApplication already constructed on the calling thread.
    QtRenderer();
    ~QtRenderer() override;

    void Realise(HWND hDlg) override;
    void Update(HWND hWnd) override;
    void Destroy(HWND hDlg) override;
    void WaitForInput(std::optional<std::uint64_t> deadlineMs) override;
    void Wake() override;

    // Makes icon resource `resourceId` (window icons, icon statics) come from an image file
    // (PNG, SVG, ICO ...). Returns false when the file cannot be read; the id then shows nothing.
    bool RegisterIconFile(int resourceId, const std::filesystem::path& file);
    QIcon IconOf(int resourceId) const;

    // The widget that shows a dialog or control, or null; for tests and screenshots.
    QWidget* WidgetOf(HWND hWnd) const;

    // Called from the widgets' event handlers: input waits here until WaitForInput delivers it.
    void QueueInput(HWND target, std::function<void()> deliver);

private:
    DialogWidget* DialogOf(HWND hWnd) const;

    QHash<HWND, QPointer<DialogWidget>> dialogs_;
    std::vector<HWND> realised_; // oldest first
    QHash<int, QIcon> icons_;
    std::deque<std::pair<HWND, std::function<void()>>> pendingInput_;
    std::atomic<bool> woken_{false};
    QAbstractEventDispatcher* dispatcher_ = nullptr;
};

} // namespace plat::qt
