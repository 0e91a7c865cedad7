// The sound level meter view of the measurement window: the input's third-octave bands as bars,
// updated ten times a second, the broadband level with the frequency weighting (A, C, Z) and the
// time weighting (F, S) chosen, and a run of a set length whose Leq, maximum and time are shown
// with a countdown. Its signal processing is level/'s (through rtwin::LevelMonitor); it listens
// on the window's input device and channel, with the window's calibration.
//
// Threading: UI thread only.
#pragma once

#include "program/rtwindow/Measure.h"

#include <QDialog>

#include <optional>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;

namespace rtwin {

class BandBars;

class LevelView : public QDialog {
public:
    explicit LevelView(QWidget* parent = nullptr);
    ~LevelView() override;

    // Listens on the input (closing what it listened on before); false when it cannot be opened
    // (the view says so).
    bool Listen(const std::string& inputDevice, int channel, std::optional<reverb::Calibration> calibration);
    // Starts a run of the length set, or stops the one measuring.
    void StartOrStopRun();

    // For tests and screenshots.
    BandBars* Bars() const { return m_bars; }
    QComboBox* FrequencyCombo() const { return m_frequency; }
    QComboBox* TimeCombo() const { return m_time; }
    QDoubleSpinBox* RunSeconds() const { return m_seconds; }
    QPushButton* RunButton() const { return m_run; }
    QLabel* LevelLabel() const { return m_level; }
    QLabel* LeqLabel() const { return m_leq; }
    QLabel* MaxLabel() const { return m_max; }
    QLabel* TimeLabel() const { return m_timeLabel; }
    // The last reading shown.
    const LevelMonitor::Reading& LastReading() const { return m_reading; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void Poll();
    void WeightingsChanged();
    void ShowReading();
    QString Number(double dbfs) const;

    LevelMonitor m_monitor;
    LevelMonitor::Reading m_reading;
    std::optional<double> m_offset;   // the calibration's step, dBFS to dB SPL
    std::string m_device;
    int m_channel = 0;
    BandBars* m_bars = nullptr;
    QComboBox *m_frequency = nullptr, *m_time = nullptr;
    QDoubleSpinBox* m_seconds = nullptr;
    QPushButton* m_run = nullptr;
    QLabel *m_level = nullptr, *m_leq = nullptr, *m_max = nullptr, *m_timeLabel = nullptr, *m_status = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace rtwin
