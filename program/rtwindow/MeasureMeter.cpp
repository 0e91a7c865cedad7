// The input level meter while nothing is measured, and the sound level meter view.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/LevelView.h"
#include "program/rtwindow/Texts.h"

#include <QStatusBar>
#include <QTimer>

namespace rtwin {

void MeasureWindow::OpenMonitor()
{
    // The sound level meter follows the input, its channel and its calibration as they change.
    if (m_levelView && m_levelView->isVisible()) {
        const RunSettings s = CurrentSettings();
        m_levelView->Listen(s.inputDevice, s.inputChannel, m_calibration);
    }
    if (Running())
        return;
    m_meterTimer->stop();
    m_meter->Reset();
    const RunSettings s = CurrentSettings();
    std::string error;
    if (m_monitor.Open(s.inputDevice, s.inputChannel, error))
        m_meterTimer->start();
    else
        statusBar()->showMessage(Tr(L"入力デバイスを開けません"));
}

void MeasureWindow::PollMonitor()
{
    const InputMonitor::Reading r = m_monitor.Poll();
    if (r.lost) {
        m_meterTimer->stop();
        m_monitor.Close();
        m_meter->Reset();
        ShowMessage(Tr(L"入力デバイスが見つからなくなりました。接続を確かめてください。"));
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
