// One dialog of the model as a top-level Qt widget (internal to the Qt renderer).
#pragma once

#include "platform/qt/QtRenderer.h"

#include <QWidget>

#include <vector>

class QButtonGroup;
class QLabel;

namespace plat::qt {

class DialogWidget final : public QWidget {
public:
    // owner: the widget of the owning dialog, or null. The widget is built from the model and
    // synchronised once; it is shown by Sync when the model says the dialog is visible.
    DialogWidget(QtRenderer& renderer, HWND hDlg, QWidget* owner);

    HWND Handle() const { return hDlg_; }
    QWidget* ControlWidget(HWND hCtl) const;

    // Brings the widget of hWnd (this dialog or one of its controls) in line with the model.
    // Changes made here never come back as user input.
    void Sync(HWND hWnd);
    void SyncAll();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Control {
        HWND handle = nullptr;
        ControlKind kind = ControlKind::Static;
        QWidget* widget = nullptr;
        QButtonGroup* group = nullptr; // radio buttons only
    };

    void BuildFromTemplate(const DialogTemplate& tmpl);
    void BuildMessageBox();
    void FitMessageText();
    QWidget* CreateControl(const ControlTemplate& ct, HWND hCtl);
    void SyncDialog();
    void SyncControl(const Control& control);
    void SyncRadioGroup(QButtonGroup* group);
    void FitTexts();
    int TextWidth(const Control& control) const;
    void PlaceOnScreen(QWidget* owner);
    void ShowSystemMenu(const QPoint& pos);  // queues the opening (WM_INITMENU first)
    void PopUpSystemMenu(const QPoint& pos); // the model's menu as it is now
    const Control* Find(HWND hWnd) const;

    QtRenderer& renderer_;
    HWND hDlg_;
    DWORD style_ = 0;
    bool messageBox_ = false;
    bool placed_ = false;
    DialogBaseUnits base_;
    std::vector<Control> controls_;
    QLabel* messageText_ = nullptr; // message boxes: the text label
    // Modifiers of the last mouse or key event a control received: the Shift state a click
    // reports is that of the click itself, not of whenever the input is delivered.
    Qt::KeyboardModifiers lastModifiers_;
};

} // namespace plat::qt
