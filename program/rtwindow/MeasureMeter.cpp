// The input level meter while nothing is measured, and the sound level meter view.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/LevelView.h"
#include "program/rtwindow/Texts.h"

#include <QComboBox>
#include <QStatusBar>
#include <QTimer>

namespace rtwin {

void MeasureWindow::OpenMonitor()
{
    FollowLevelView();
    OpenMeter();
}

void MeasureWindow::FollowLevelView()
{
    // The sound level meter follows the input, its channel and its calibration as they change.
    if (m_levelView && m_levelView->isVisible()) {
        const RunSettings s = CurrentSettings();
        m_levelView->Listen(s.inputDevice, s.inputChannel, m_calibration);
    }
}

bool MeasureWindow::OpenMeter()
{
    if (Running())
        return false;
    m_meterTimer->stop();
    m_meter->Reset();
    const RunSettings s = CurrentSettings();
    std::string error;
    if (m_monitor.Open(s.inputDevice, s.inputChannel, error)) {
        m_reopenTimer->stop();
        m_meterTimer->start();
        if (m_inputMissing) {
            m_inputMissing = false;
            statusBar()->showMessage(Tr(L"入力デバイスが戻りました: %1").arg(m_input->currentText()));
        }
    } else {
        statusBar()->showMessage(Tr(L"入力デバイスを開けません"));
        // Unplugged: looked for again until it is back, by its name.
        m_inputMissing = true;
        m_reopenTimer->start();
        return false;
    }
    return true;
}

void MeasureWindow::ReopenInput()
{
    if (Running() || m_monitor.IsOpen()) {
        m_reopenTimer->stop();
        return;
    }
    // Opening asks the sound server's list first (snd::Recorder), which also knows a card plugged
    // back under SDL's renumbered name: a device not there is refused without waiting.
    if (OpenMeter())
        FollowLevelView();
}

void MeasureWindow::PollMonitor()
{
    const InputMonitor::Reading r = m_monitor.Poll();
    if (r.lost) {
        m_meterTimer->stop();
        m_monitor.Close();
        m_meter->Reset();
        ShowMessage(Tr(L"入力デバイスが見つからなくなりました。接続を確かめてください。"));
        m_inputMissing = true;
        m_reopenTimer->start();
        return;
    }
    if (r.any)
        m_meter->Show(r.rmsDbfs, r.peakDbfs, r.clipped);
}

void MeasureWindow::ShowLevelView()
{
    if (!m_levelView)
        m_levelView = new LevelView(this);
    const RunSettings s = CurrentSettings();
    m_levelView->Listen(s.inputDevice, s.inputChannel, m_calibration);
    m_levelView->show();
    m_levelView->raise();
    m_levelView->activateWindow();
}

} // namespace rtwin
