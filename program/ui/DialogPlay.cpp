#include "program/ui/DialogPlay.h"

#include "program/ui/JobDialogTemplates.h"

const afx::MessageMap CDialogPlay::messageMap = afx::MessageMap::Of<CDialogPlay, CDialogEx>(
    afx::WmCtlColor(&CDialogPlay::OnCtlColor),
    afx::WmTimer(&CDialogPlay::OnTimer));

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTickMs = 500;

} // namespace

CDialogPlay::CDialogPlay(CWnd* pParent) : CDialogEx(PlayDialogTemplate(), pParent)
{
}

bool CDialogPlay::StartSound()
{
    // A file that cannot be played leaves the colours and the timing running all the same; a
    // device that cannot be reached does not.
    if (PlaySoundW(m_strPath.GetString(), nullptr, SND_FILENAME | SND_LOOP | SND_ASYNC))
        return true;
    const snd::Fault fault = snd::CurrentFault();
    if (fault.kind == snd::Fault::None)
        return true;
    m_fault = fault;
    return false;
}

bool CDialogPlay::EndOnFault()
{
    if (m_fault.kind == snd::Fault::None) {
        const snd::Fault fault = snd::CurrentFault();
        if (fault.kind != snd::Fault::Lost)
            return false;
        m_fault = fault;
    }
    OnCancel();
    return true;
}

void CDialogPlay::Repaint()
{
    Invalidate(TRUE);
    UpdateWindow();
}

BOOL CDialogPlay::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    if (!StartSound()) {
        // Ended here, the dialog is never shown.
        EndDialog(IDCANCEL);
        snd::CloseOutputDevice();
        return TRUE;
    }
    m_nStartTick = GetTickCount64();
    m_nTimerId = SetTimer(kTimerId, kTickMs, nullptr);
    m_bSounding = 1;
    return TRUE;
}

void CDialogPlay::OnTimer(UINT_PTR nIDEvent)
{
    if (EndOnFault())
        return;
    // Without an engine there is no plan to read: blink as in continuous play.
    const engine::PlayPlan plan = m_pMain ? m_pMain->GetPlayPlan() : engine::PlayPlan{};
    const engine::PlayStep step = engine::Schedule(plan, m_bSounding == 1, GetTickCount64() - m_nStartTick);
    if (plan.mode == engine::PlayMode::Burst) {
        if (step.switched) {
            if (step.on) {
                // A restart must not play into nothing: a device gone meanwhile ends the play.
                if (!StartSound() && EndOnFault())
                    return;
            } else {
                PlaySoundW(nullptr, nullptr, 0);
            }
            m_nStartTick = GetTickCount64();
            m_bSounding = step.on ? 1 : 0;
            Repaint();
        }
    } else {
        // The sound plays on; the colours blink at every tick.
        m_bSounding = m_bSounding == 1 ? 0 : 1;
        Repaint();
        if (step.over) {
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
    // The server's stream goes with the play, not with the program.
    snd::CloseOutputDevice();
    m_bSounding = 0;
    CDialogEx::OnCancel();
}
