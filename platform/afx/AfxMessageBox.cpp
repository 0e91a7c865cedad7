#include "platform/afx/AfxMessageBox.h"

#include "platform/sys/Sys.h"
#include "platform/win/Renderer.h"

#include <string>

namespace {

std::wstring NameOfProgram()
{
    const std::wstring path = sys::ProgramPath();
    const auto slash = path.find_last_of(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

const wchar_t* AfxGetAppName()
{
    static const std::wstring name = NameOfProgram();
    return name.c_str();
}

int AfxMessageBox(const wchar_t* text, UINT type, UINT /*helpId*/)
{
    if ((type & MB_ICONMASK) == 0)
        type |= MB_ICONWARNING;
    return MessageBoxW(plat::GetActiveDialog(), text ? text : L"", AfxGetAppName(), type);
}
