// The calibration dialog: the calibrator's level at the input, kept for the input device.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/Texts.h"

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
    v->addLayout(form);
    auto* meter = new LevelMeter;
    v->addWidget(meter);
    auto* status = new QLabel;
    v->addWidget(status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* start = buttons->addButton(Tr(L"開始"), QDialogButtonBox::ActionRole);
    QPushButton* done = buttons->addButton(QDialogButtonBox::Ok);
    done->setEnabled(false);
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
        if (level.end == measure::InputLevel::End::Ok) {
            measured = level.dbfs;
            meter->Show(level.dbfs, level.dbfs, false);
            status->setText(Tr(L"校正器のレベル: %1 dBFS").arg(level.dbfs, 0, 'f', 1));
            done->setEnabled(true);
        } else if (level.end != measure::InputLevel::End::Stopped) {
            status->setText(QString::fromStdWString(measure::InputLevelText(level)));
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
        st->worker = std::thread([st, device = s.inputDevice, channel = s.inputChannel] {
            st->level = MeasureCalibrator(device, channel, st->stop);
            st->done = true;
        });
    });
    m_meterTimer->stop();
    if (!m_monitor.IsOpen()) {
        std::string error;
        const RunSettings s = CurrentSettings();
        m_monitor.Open(s.inputDevice, s.inputChannel, error);
    }
    timer.start();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    timer.stop();
    state.reset();
    if (accepted && measured) {
        m_calibration = reverb::Calibration{*measured, reference->value()};
        if (!SaveCalibration(CurrentSettings().inputDevice, *m_calibration))
            statusBar()->showMessage(Tr(L"校正はこの測定の間だけ使われます (保存できません)"));
        UpdateCalibration();
    }
    OpenMonitor();
}

} // namespace rtwin
