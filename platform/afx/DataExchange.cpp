/*
 * Moves values between a dialog's controls and its members, and refuses bad input. UpdateData
 * creates a CDataExchange and passes it to DoDataExchange, whose DDX_ and DDV_ calls share its
 * state: the last control prepared and the last integer read. A DDV_ call relies on that state, so
 * it must directly follow the DDX_ call of its field. A refusal travels as a CUserException from
 * Fail back to UpdateData, which turns it into FALSE.
 */
#include "platform/afx/DataExchange.h"

#include "platform/afx/AfxMessageBox.h"
#include "platform/win/Renderer.h"
#include "platform/i18n/Translate.h"

#include <climits>
#include <optional>

namespace {

constexpr const wchar_t* kParseIntMessage = L"整数を入力してください。";
constexpr const wchar_t* kIntRangeMessage = L"%1 から %2 までの整数を入力してください。";

// Decimal integer with optional leading blanks and sign; nothing may follow the digits. A value
// outside int's range is not an integer either (it cannot be stored).
std::optional<int> ParseInt(const std::wstring& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || text[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    // Refuses empty text, blanks alone and a lone sign.
    if (i == text.size())
        return std::nullopt;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - L'0');
        // One more than INT_MAX is let through because "-2147483648" needs that magnitude; the
        // check after the loop refuses it without the minus. Stopping here also keeps long input
        // from overflowing magnitude.
        if (magnitude > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    const long long v = negative ? -magnitude : magnitude;
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& what, const std::wstring& with)
{
    // The search resumes after the inserted text, so the loop ends even if with contains what. An
    // empty what would match forever and must not be passed.
    for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    m_hLastControl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    // Forgets the previous integer, so that a later range check cannot restore a member belonging
    // to another field.
    m_pLastInt = nullptr;
    return m_hLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    return PrepareCtrl(nIDC);
}

void CDataExchange::Fail()
{
    if (m_hLastControl != nullptr)
        ::SetFocus(m_hLastControl);
    throw CUserException();
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    if (m_hWnd == nullptr)
        return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        // Members read before the refused field keep their new values; only the refused one is
        // left or put back as it was. Other exceptions pass through.
        return FALSE;
    }
    return TRUE;
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    const HWND first = pDX->PrepareCtrl(nIDC);
    if (first == nullptr)
        return;
    // The group: the radio buttons from nIDC, in tab order, up to the next control that starts a
    // group of its own.
    std::vector<HWND> group;
    bool inGroup = false;
    for (HWND h : plat::GetDialogControls(pDX->m_pDlgWnd->m_hWnd)) {
        const ControlTemplate* t = plat::GetControlTemplate(h);
        if (t == nullptr)
            continue;
        // The first button is tested before WS_GROUP because it may carry that style itself, which
        // would otherwise end the group at once.
        if (h == first) {
            inGroup = true;
        } else if (inGroup && (t->style & WS_GROUP)) {
            break;
        }
        // Other controls inside the group are passed over and do not shift the index.
        if (inGroup && t->kind == ControlKind::AutoRadioButton)
            group.push_back(h);
    }

    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (::SendMessageW(group[i], BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED)) {
                value = static_cast<int>(i);
                break;
            }
    } else {
        for (std::size_t i = 0; i < group.size(); ++i)
            ::SendMessageW(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    const HWND h = pDX->PrepareCtrl(nIDC);
    if (h == nullptr)
        return;
    // With nothing selected CB_GETCURSEL returns CB_ERR, which is -1, and writing -1 clears the
    // selection, so the value survives both directions.
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(static_cast<LPARAM>(index)), 0);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    const HWND h = pDX->PrepareEditCtrl(nIDC);
    if (h == nullptr)
        return;
    if (pDX->m_bSaveAndValidate)
        value = CString(::GetWindowTextW(h));
    else
        ::SetWindowTextW(h, value.GetString());
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    const HWND h = pDX->PrepareEditCtrl(nIDC);
    if (h == nullptr)
        return;
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextW(h, std::to_wstring(value).c_str());
        return;
    }
    const std::optional<int> parsed = ParseInt(::GetWindowTextW(h));
    // Fail does not return, so value is still untouched when the text is refused.
    if (!parsed) {
        AfxMessageBox(kParseIntMessage, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    pDX->m_pLastInt = &value;
    // The old value must be saved before the assignment below, or the range check would have
    // nothing to restore.
    pDX->m_nLastIntBefore = value;
    value = *parsed;
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    // With a member of 30, limits 1 to 360 and 400 typed, DDX_Text has already stored 400; this
    // puts 30 back. It must come before Fail, which throws.
    if (pDX->m_pLastInt != nullptr)
        *pDX->m_pLastInt = pDX->m_nLastIntBefore;
    // The text goes through Tr with its placeholders still in it; the limits are filled in
    // afterwards.
    const std::wstring text = ReplaceAll(ReplaceAll(i18n::Tr(kIntRangeMessage), L"%1", std::to_wstring(minVal)), L"%2",
                                         std::to_wstring(maxVal));
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
    pDX->Fail();
}
