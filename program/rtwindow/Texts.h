// The measurement window's texts: Japanese originals in the code, shown in the user's language
// through the program's catalogue (platform/i18n), as the main window's are.
//
// Threading: any thread.
#pragma once

#include "platform/i18n/Translate.h"

#include <QString>

namespace rtwin {

inline QString Tr(const wchar_t* original) { return QString::fromStdWString(i18n::Tr(original)); }

} // namespace rtwin
