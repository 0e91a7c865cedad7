// The calibration dialog: the calibrator's level at the input, kept for the input device.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/Texts.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <memory>
#include <thread>

namespace rtwin {

void MeasureWindow::Calibrate()
{
    if (Running())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(Tr(L"校正"));
    auto* v = new QVBoxLayout(&dialog);
    v->addWidget(new QLabel(Tr(L"校正器をマイクロホンに取り付けて「開始」を押してください")));
    auto* form = new QFormLayout;
    auto* reference = new QDoubleSpinBox;
    reference->setRange(60, 140);
    reference->setDecimals(1);
    reference->setValue(94.0);
    reference->setSuffix(QStringLiteral(" dB SPL"));
    form->addRow(Tr(L"校正器のレベル(&R):"), reference);
    auto* frequency = new QComboBox;
    frequency->addItem(Tr(L"1 kHz (校正器)"), measure::kCalibratorHz);
    frequency->addItem(Tr(L"250 Hz (ピストンホン)"), measure::kPistonphoneHz);
    form->addRow(Tr(L"校正器の周波数(&F):"), frequency);
    v->addLayout(form);
    auto* meter = new LevelMeter;
    v->addWidget(meter);
    auto* status = new QLabel;
    v->addWidget(status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* start = buttons->addButton(Tr(L"開始"), QDialogButtonBox::ActionRole);
    QPushButton* done = buttons->addButton(QDialogButtonBox::Ok);
    done->setEnabled(false);
    SayButtons(buttons);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(done, &QPushButton::clicked, &dialog, &QDialog::accept);

    // The calibrator's level is measured as the command line's calibrator step measures it
    // (measure::MeasureInputLevel), on a thread of its own; the meter shows the input until then.
    struct State {
        std::atomic<bool> stop{false}, done{false};
        measure::InputLevel level;
        std::thread worker;
        ~State()
        {
            stop = true;
            if (worker.joinable())
                worker.join();
        }
    };
    std::unique_ptr<State> state;
    std::optional<double> measured;
    QTimer timer;
    timer.setInterval(kMeterIntervalMs);
    connect(&timer, &QTimer::timeout, &dialog, [&] {
        if (!state) {
            const InputMonitor::Reading r = m_monitor.Poll();
            if (r.lost) {
                m_monitor.Close();
                status->setText(Tr(L"入力デバイスが見つからなくなりました。接続を確かめてください。"));
            } else if (r.any) {
                meter->Show(r.rmsDbfs, r.peakDbfs, r.clipped);
            }
            return;
        }
        if (!state->done)
            return;
        const measure::InputLevel level = state->level;
        state.reset();
        start->setEnabled(true);
        if (level.end == measure::InputLevel::End::Stopped || level.end == measure::InputLevel::End::NoDevice ||
            level.end == measure::InputLevel::End::Lost) {
            if (level.end != measure::InputLevel::End::Stopped)
                status->setText(QString::fromStdWString(measure::InputLevelText(level)));
        } else {
            // Checked and kept (or refused, the previous one staying) as tess-cli calibrate
            // does, in the same words.
            const measure::CalibrationStep step = KeepCalibration(CurrentSettings().inputDevice, level, reference->value());
            status->setText(QString::fromStdWString(measure::CalibrationStepText(step)));
            if (level.end == measure::InputLevel::End::Ok) {
                measured = level.dbfs;
                meter->Show(level.dbfs, level.dbfs, false);
                done->setEnabled(true);
                if (!step.saved)
                    statusBar()->showMessage(Tr(L"校正はこの測定の間だけ使われます (保存できません)"));
            }
        }
        if (level.end != measure::InputLevel::End::NoDevice && level.end != measure::InputLevel::End::Lost) {
            std::string error;
            const RunSettings s = CurrentSettings();
            m_monitor.Open(s.inputDevice, s.inputChannel, error);
        }
    });
    connect(start, &QPushButton::clicked, &dialog, [&] {
        measured.reset();
        start->setEnabled(false);
        done->setEnabled(false);
        status->setText(Tr(L"測定中..."));
        // The step records the input itself.
        m_monitor.Close();
        meter->Reset();
        const RunSettings s = CurrentSettings();
        state = std::make_unique<State>();
        State* st = state.get();
        st->worker = std::thread([st, device = s.inputDevice, channel = s.inputChannel,
                                  hz = frequency->currentData().toDouble()] {
            st->level = MeasureCalibrator(device, channel, st->stop, hz);
            st->done = true;
        });
    });
    m_meterTimer->stop();
    m_reopenTimer->stop(); // the dialog's meter reads the monitor itself
    if (!m_monitor.IsOpen()) {
        std::string error;
        const RunSettings s = CurrentSettings();
        m_monitor.Open(s.inputDevice, s.inputChannel, error);
    }
    timer.start();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    timer.stop();
    state.reset();
    // A calibrator taken is kept at once (as the command line keeps it); the window then uses
    // what the file holds, or the new value for this session when it could not be saved.
    if (accepted && measured)
        m_calibration = reverb::Calibration{*measured, reference->value()};
    else
        m_calibration = LoadCalibration(CurrentSettings().inputDevice);
    UpdateCalibration();
    OpenMonitor();
}

} // namespace rtwin
