#include "program/ui/DialogBandFilter.h"

#include "program/ui/JobDialogTemplates.h"
#include "platform/i18n/Translate.h"

namespace {

// Posted by the turn's waiter when it is done (above the dialog manager's own WM_USER range).
constexpr UINT WM_FILTER_TURN = WM_USER + 0x100;

} // namespace

const afx::MessageMap CDialogBandFilter::messageMap = afx::MessageMap::Of<CDialogBandFilter, CDialogEx>(
    afx::Message(generation::kJobEndMessage, &CDialogBandFilter::OnFilterEnd),
    afx::Message(generation::kJobProgressMessage, &CDialogBandFilter::OnFilterProgress),
    afx::Message(WM_FILTER_TURN, &CDialogBandFilter::OnTurn),
    afx::WmShowWindow(&CDialogBandFilter::OnShowWindow));

CDialogBandFilter::CDialogBandFilter(CWnd* pParent) : CDialogEx(BandFilterDialogTemplate(), pParent)
{
}

CDialogBandFilter::~CDialogBandFilter()
{
    StopWaiting();
}

generation::JobEnd CDialogBandFilter::RunFilter(generation::FilterJob& job)
{
    m_pJob = &job;
    // A result left from an earlier run of this object must not read as a refusal of this one.
    m_nResult = 0;
    DoModal();
    StopWaiting();
    m_pJob = nullptr;
    return generation::JobEnd::FromCode(m_nResult);
}

void CDialogBandFilter::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_STATIC_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_STATIC_NOTE, m_strNote);
}

void CDialogBandFilter::ShowError()
{
    m_strStatus = i18n::Tr(L"エラー発生");
    UpdateData(FALSE);
}

void CDialogBandFilter::StopWaiting()
{
    m_bWaiting = false;
    if (m_waiter.joinable()) {
        m_bStopWaiting.store(true);
        m_waiter.join(); // within one poll of the lock
    }
    m_bStopWaiting.store(false);
}

BOOL CDialogBandFilter::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_nResult = 0;
    if (m_pJob == nullptr) {
        // Nothing to set up from: close at once with "no result" rather than wait for a job that
        // never starts.
        EndDialog(0);
        return TRUE;
    }

    m_strStatus = L" ";
    m_strNote = i18n::Tr(L"処理開始");
    switch (m_pJob->TryTakeTurn()) {
    case generation::FilterJob::Turn::Cached:
        UpdateData(FALSE);
        EndDialog(0);
        break;
    case generation::FilterJob::Turn::Go:
        StartJob(false);
        break;
    case generation::FilterJob::Turn::Waiting:
        m_strStatus = i18n::Tr(generation::kWaitingText);
        UpdateData(FALSE);
        m_bWaiting = true;
        m_waiter = std::thread([this, job = m_pJob, hWnd = m_hWnd] {
            job->WaitForTurn(m_bStopWaiting);
            ::PostMessageW(hWnd, WM_FILTER_TURN, 0, 0);
        });
        break;
    }
    return TRUE;
}

void CDialogBandFilter::StartJob(bool bShown)
{
    const generation::Refusal refusal = m_pJob->Start(m_hWnd);
    if (refusal != generation::Refusal::None) {
        const int r = static_cast<int>(refusal);
        m_nResult = r;
        ShowError();
        if (bShown)
            EndDialog(r); // otherwise the dialog closes itself when it is first shown
        return;
    }
    m_strStatus = i18n::Tr(L"処理中");
    UpdateData(FALSE);
    m_nResult = 0;
}

LRESULT CDialogBandFilter::OnTurn(WPARAM /*wParam*/, LPARAM /*lParam*/)
{
    if (!m_bWaiting)
        return 0; // the wait was cancelled
    StopWaiting();
    if (m_pJob->TryTakeTurn() == generation::FilterJob::Turn::Cached) {
        m_nResult = 0;
        EndDialog(0);
    } else {
        StartJob(true);
    }
    return 0;
}

void CDialogBandFilter::OnShowWindow(BOOL bShow, UINT nStatus)
{
    CDialogEx::OnShowWindow(bShow, nStatus);
    // A set-up refusal ends the dialog here, where the modal loop runs. This handler also runs
    // when the ending dialog is hidden; ending it again with the same code changes nothing.
    if (m_nResult < 0) {
        ShowError();
        EndDialog(m_nResult);
    }
}

LRESULT CDialogBandFilter::OnFilterProgress(WPARAM wParam, LPARAM lParam)
{
    m_strStatus.Format(i18n::Tr(L"%d / %d 分割処理中").c_str(), static_cast<int>(wParam), static_cast<int>(lParam));
    UpdateData(FALSE);
    return 0;
}

LRESULT CDialogBandFilter::OnFilterEnd(WPARAM /*wParam*/, LPARAM lParam)
{
    const int result = static_cast<int>(lParam);
    if (result == -1) {
        m_strStatus = i18n::Tr("status", L"キャンセル");
        UpdateData(FALSE);
        m_pJob->DiscardWork();
        m_nResult = -1;
        EndDialog(-1);
    } else if (result > 0) {
        m_strStatus = i18n::Tr(L"終了");
        UpdateData(FALSE);
        m_nResult = result;
        EndDialog(result);
    } else {
        ShowError();
        m_pJob->DiscardWork();
        m_nResult = result;
        EndDialog(result);
    }
    return 0;
}

void CDialogBandFilter::OnOK()
{
}

void CDialogBandFilter::OnCancel()
{
    if (m_bWaiting) {
        // No job runs yet: the wait ends here and no other process is disturbed.
        StopWaiting();
        m_nResult = -1;
        m_strStatus = i18n::Tr("status", L"キャンセル");
        UpdateData(FALSE);
        EndDialog(-1);
        return;
    }
    if (CWnd* button = GetDlgItem(IDCANCEL))
        button->EnableWindow(FALSE);
    m_nResult = -1;
    generation::FilterJob::Stop();
}
