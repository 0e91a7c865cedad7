#include "program/ui/DialogPlay.h"

#include "program/ui/JobDialogTemplates.h"
#include "platform/sound/PlaySound.h"

const afx::MessageMap CDialogPlay::messageMap = afx::MessageMap::Of<CDialogPlay, CDialogEx>(
    afx::WmCtlColor(&CDialogPlay::OnCtlColor),
    afx::WmTimer(&CDialogPlay::OnTimer));

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTickMs = 500;

// Seconds or minutes of the engine as a threshold in ms: the signed field widened to 64 bits
// and compared without sign, so a negative setting never ends its phase.
ULONGLONG ThresholdMs(int count, long long msPerUnit)
{
    return static_cast<ULONGLONG>(static_cast<long long>(count) * msPerUnit);
}

} // namespace

CDialogPlay::CDialogPlay(CWnd* pParent) : CDialogEx(PlayDialogTemplate(), pParent)
{
}

void CDialogPlay::StartSound() const
{
    // The result is not examined: a file that cannot be played leaves the colours and the
    // timing running all the same.
    PlaySoundW(m_strPath.GetString(), nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC);
}

void CDialogPlay::Repaint()
{
    Invalidate(TRUE);
    UpdateWindow();
}

BOOL CDialogPlay::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    StartSound();
    m_nStartTick = GetTickCount64();
    m_nTimerId = SetTimer(kTimerId, kTickMs, nullptr);
    m_bSounding = 1;
    return TRUE;
}

void CDialogPlay::OnTimer(UINT_PTR nIDEvent)
{
    const ULONGLONG elapsed = GetTickCount64() - m_nStartTick;
    // Without an engine there is no mode to read: blink as in continuous play.
    const int mode = m_pMain ? m_pMain->m_nPlayMode : 0;
    if (mode == 1) {
        if (m_bSounding == 1 && elapsed >= ThresholdMs(m_pMain->m_nBurstOnSec, 1000)) {
            PlaySoundW(nullptr, nullptr, 0);
            m_nStartTick = GetTickCount64();
            m_bSounding = 0;
            Repaint();
        } else if (m_bSounding == 0 && elapsed >= ThresholdMs(m_pMain->m_nBurstOffSec, 1000)) {
            StartSound();
            m_nStartTick = GetTickCount64();
            m_bSounding = 1;
            Repaint();
        }
    } else if (mode == 0) {
        m_bSounding = m_bSounding == 1 ? 0 : 1;
        Repaint();
    } else {
        m_bSounding = m_bSounding == 1 ? 0 : 1;
        Repaint();
        if (elapsed >= ThresholdMs(m_pMain->m_nPlayMinutes, 60000)) {
            OnCancel();
            return;
        }
    }
    CDialogEx::OnTimer(nIDEvent);
}

HBRUSH CDialogPlay::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    const HBRUSH base = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    if (nCtlColor == CTLCOLOR_DLG)
        return m_bSounding == 1 ? m_hBrushOn : m_hBrushOff;
    return base;
}

void CDialogPlay::OnOK()
{
}

void CDialogPlay::OnCancel()
{
    if (m_nTimerId != 0) {
        KillTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    PlaySoundW(nullptr, nullptr, 0);
    m_bSounding = 0;
    CDialogEx::OnCancel();
}
