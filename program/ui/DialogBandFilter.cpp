#include "DialogBandFilter.h"

#include "cobrine/Cobrine.h"
#include "JobDialogTemplates.h"
#include "sys/Sys.h"

#include <climits>
#include <memory>

const afx::MessageMap CDialogBandFilter::messageMap = afx::MessageMap::Of<CDialogBandFilter, CDialogEx>(
    afx::Message(WM_FILTER_END, &CDialogBandFilter::OnFilterEnd),
    afx::Message(WM_FILTER_PROGRESS, &CDialogBandFilter::OnFilterProgress),
    afx::WmShowWindow(&CDialogBandFilter::OnShowWindow));

namespace {

constexpr int kBandPass = 3;
constexpr double kStopBandAttenuationDb = 80.0;

// Six seconds of taps, made even (the library takes even orders only). A rate whose six-fold
// does not fit an int gives 0, which the library refuses like any other impossible design,
// instead of an undefined conversion.
int FilterOrderFor(double sampleRateHz)
{
    const double taps = sampleRateHz * 6.0;
    if (!(taps > -static_cast<double>(INT_MAX) && taps < static_cast<double>(INT_MAX)))
        return 0;
    int order = static_cast<int>(taps);
    if (order % 2 != 0)
        ++order;
    return order;
}

} // namespace

CDialogBandFilter::CDialogBandFilter(CWnd* pParent) : CDialogEx(BandFilterDialogTemplate(), pParent)
{
}

void CDialogBandFilter::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_STATIC_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_STATIC_NOTE, m_strNote);
}

CString CDialogBandFilter::SourcePath() const
{
    CString path;
    switch (m_pMain->m_nSource) {
    case 0: path.Format(L"%sPink.wav", m_pMain->m_strAppFolder); break;
    case 1: path.Format(L"%sWhite.wav", m_pMain->m_strAppFolder); break;
    default: path.Format(L"%sOther.wav", m_pMain->m_strAppFolder); break;
    }
    return path;
}

CString CDialogBandFilter::WorkPath() const
{
    CString path;
    path.Format(L"%sTemp.wav", m_pMain->m_strTempFolder);
    return path;
}

void CDialogBandFilter::ShowError()
{
    m_strStatus = L"エラー発生";
    UpdateData(FALSE);
}

void CDialogBandFilter::DeleteWorkFile() const
{
    const CString path = WorkPath();
    if (sys::IsExistingFile(path.Str()))
        sys::DeleteFile(path.Str()); // a failed deletion is ignored: the next job overwrites it
}

BOOL CDialogBandFilter::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // A result left from an earlier run of this object must not read as a refusal of this one.
    m_nResult = 0;
    if (m_pMain == nullptr) {
        // Nothing to set up from: close at once with "no result" rather than wait for a job that
        // never starts.
        EndDialog(0);
        return TRUE;
    }

    m_strStatus = L" ";
    m_strNote = L"処理開始";
    const CString srcPath = SourcePath();
    const CString workPath = WorkPath();
    double dLow = 0.0;
    double dHigh = 0.0;
    m_pMain->GetCutoffFrequencies(dLow, dHigh);
    const int nOrder = FilterOrderFor(m_pMain->m_dSampleRate);

    Cobrine_DLL_SethWnd(m_hWnd);
    if (!Cobrine_DLL_SetChNum(1, m_pMain->m_dSampleRate))
        m_nResult = -10;
    else if (!Cobrine_DLL_SetCondition(0, kBandPass, dLow, dHigh, kStopBandAttenuationDb, nOrder))
        m_nResult = -11;
    if (m_nResult < 0) {
        ShowError(); // the dialog closes itself when it is first shown
        return TRUE;
    }

    char* rawSrc = nullptr;
    if (!ToMultiByte(srcPath, &rawSrc)) {
        m_nResult = -12;
        ShowError();
        return TRUE;
    }
    const std::unique_ptr<char[]> mbSrc(rawSrc);
    char* rawWork = nullptr;
    if (!ToMultiByte(workPath, &rawWork)) {
        m_nResult = -13;
        ShowError();
        return TRUE;
    }
    const std::unique_ptr<char[]> mbWork(rawWork);

    if (!Cobrine_DLL_WavFileThreadFIRStart(mbSrc.get(), mbWork.get())) {
        m_nResult = -14;
        ShowError();
    } else {
        m_strStatus = L"処理中";
        UpdateData(FALSE);
        m_nResult = 0;
    }
    return TRUE; // the library keeps copies of both paths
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
    m_strStatus.Format(L"%d / %d 分割処理中", static_cast<int>(wParam), static_cast<int>(lParam));
    UpdateData(FALSE);
    return 0;
}

LRESULT CDialogBandFilter::OnFilterEnd(WPARAM /*wParam*/, LPARAM lParam)
{
    const int result = static_cast<int>(lParam);
    if (result == -1) {
        m_strStatus = L"キャンセル";
        UpdateData(FALSE);
        DeleteWorkFile();
        m_nResult = -1;
        EndDialog(-1);
    } else if (result > 0) {
        m_strStatus = L"終了";
        UpdateData(FALSE);
        m_nResult = result;
        EndDialog(result);
    } else {
        ShowError();
        DeleteWorkFile();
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
    if (CWnd* button = GetDlgItem(IDCANCEL))
        button->EnableWindow(FALSE);
    m_nResult = -1;
    Cobrine_DLL_DoStop();
}
