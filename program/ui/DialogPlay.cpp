#include "program/ui/DialogPlay.h"

#include "program/ui/JobDialogTemplates.h"
#include "platform/sound/PlaySound.h"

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
    // Without an engine there is no plan to read: blink as in continuous play.
    const engine::PlayPlan plan = m_pMain ? m_pMain->GetPlayPlan() : engine::PlayPlan{};
    const engine::PlayStep step = engine::Schedule(plan, m_bSounding == 1, GetTickCount64() - m_nStartTick);
    if (plan.mode == engine::PlayMode::Burst) {
        if (step.switched) {
            if (step.on)
                StartSound();
            else
                PlaySoundW(nullptr, nullptr, 0);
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
    m_bSounding = 0;
    CDialogEx::OnCancel();
}
