#include "AfxMessageBox.h"

#include "sys/Sys.h"
#include "win/Renderer.h"

#include <string>

namespace {

// The window-system model has no "active window" query; the focus tells which dialog the user is
// in. A focused control stands for its dialog.
HWND ActiveWindowOfThread()
{
    HWND h = GetFocus();
    if (h && plat::GetControlTemplate(h) != nullptr)
        h = GetParent(h);
    return h;
}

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
    return MessageBoxW(ActiveWindowOfThread(), text ? text : L"", AfxGetAppName(), type);
}
