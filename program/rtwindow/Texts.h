// The measurement window's texts: Japanese originals in the code, shown in the user's language
// through the program's catalogue (platform/i18n), as the main window's are.
//
// Threading: any thread.
#pragma once

#include "platform/i18n/Translate.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QString>

namespace rtwin {

inline QString Tr(const wchar_t* original) { return QString::fromStdWString(i18n::Tr(original)); }

// The words of a standard button in the user's language: Qt's own are English without a Qt
// catalogue, which the program does not load (its language is its own, not the process locale).
inline QString StandardButtonText(int button)
{
    switch (button) {
    case QDialogButtonBox::Ok: return QStringLiteral("OK");
    case QDialogButtonBox::Cancel: return Tr(L"キャンセル");
    case QDialogButtonBox::Yes: return Tr(L"はい(&Y)");
    case QDialogButtonBox::No: return Tr(L"いいえ(&N)");
    case QDialogButtonBox::Close: return Tr(L"閉じる(&C)");
    default: return {};
    }
}
inline void SayButtons(QDialogButtonBox* box)
{
    for (QAbstractButton* b : box->buttons())
        if (const QString text = StandardButtonText(box->standardButton(b)); !text.isEmpty()) b->setText(text);
}
inline void SayButtons(QMessageBox* box)
{
    for (QAbstractButton* b : box->buttons())
        if (const QString text = StandardButtonText(box->standardButton(b)); !text.isEmpty()) b->setText(text);
}
// A question with Yes and No in the user's words; true for Yes.
inline bool AskYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    SayButtons(&box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace rtwin
