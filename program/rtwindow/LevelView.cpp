#include "program/rtwindow/LevelView.h"

#include "program/rtwindow/BandBars.h"
#include "program/rtwindow/Texts.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace rtwin {

namespace {

// The view redraws ten times a second, as a hand-held meter's display.
constexpr int kIntervalMs = 100;
constexpr const char* kFrequencyLetters[] = {"A", "C", "Z"};

} // namespace

LevelView::LevelView(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(Tr(L"騒音計"));
    auto* v = new QVBoxLayout(this);
    m_bars = new BandBars;
    v->addWidget(m_bars, 1);

    auto* readings = new QGridLayout;
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    m_level = new QLabel;
    m_leq = new QLabel;
    m_max = new QLabel;
    for (QLabel* l : {m_level, m_leq, m_max}) l->setFont(big);
    m_timeLabel = new QLabel;
    readings->addWidget(m_level, 0, 0);
    readings->addWidget(m_leq, 0, 1);
    readings->addWidget(m_max, 0, 2);
    readings->addWidget(m_timeLabel, 1, 0, 1, 3);
    v->addLayout(readings);

    auto* controls = new QHBoxLayout;
    auto* form = new QFormLayout;
    m_frequency = new QComboBox;
    m_frequency->addItems({Tr(L"A 特性"), Tr(L"C 特性"), Tr(L"Z 特性 (平坦)")});
    form->addRow(Tr(L"周波数重み付け(&W):"), m_frequency);
    m_time = new QComboBox;
    m_time->addItems({Tr(L"F (速い、125 ms)"), Tr(L"S (遅い、1 s)")});
    form->addRow(Tr(L"時間重み付け(&T):"), m_time);
    m_seconds = new QDoubleSpinBox;
    m_seconds->setRange(1, 3600);
    m_seconds->setDecimals(0);
    m_seconds->setValue(10);
    m_seconds->setSuffix(Tr(L" 秒"));
    form->addRow(Tr(L"測定時間(&D):"), m_seconds);
    controls->addLayout(form);
    m_run = new QPushButton(Tr(L"Leq 測定開始(&M)"));
    controls->addWidget(m_run, 0, Qt::AlignBottom);
    controls->addStretch(1);
    v->addLayout(controls);
    m_status = new QLabel;
    v->addWidget(m_status);

    connect(m_frequency, &QComboBox::currentIndexChanged, this, [this] { WeightingsChanged(); });
    connect(m_time, &QComboBox::currentIndexChanged, this, [this] { WeightingsChanged(); });
    connect(m_run, &QPushButton::clicked, this, [this] { StartOrStopRun(); });
    m_timer = new QTimer(this);
    m_timer->setInterval(kIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { Poll(); });
    ShowReading();
}

LevelView::~LevelView() = default;

bool LevelView::Listen(const std::string& inputDevice, int channel, std::optional<reverb::Calibration> calibration)
{
    m_offset.reset();
    if (calibration) m_offset = calibration->referenceDbSpl - calibration->dbfsAtReference;
    m_bars->SetSplOffset(m_offset);
    m_device = inputDevice;
    m_channel = channel;
    m_timer->stop();
    std::string error;
    if (!m_monitor.Open(inputDevice, channel, error)) {
        m_status->setText(Tr(L"入力デバイスを開けません"));
        return false;
    }
    m_status->clear();
    WeightingsChanged();
    m_timer->start();
    return true;
}

void LevelView::WeightingsChanged()
{
    const level::FrequencyWeighting f[] = {level::FrequencyWeighting::A, level::FrequencyWeighting::C,
                                           level::FrequencyWeighting::Z};
    m_monitor.SetWeightings(f[std::max(0, m_frequency->currentIndex())],
                            m_time->currentIndex() == 1 ? level::TimeWeighting::Slow : level::TimeWeighting::Fast);
    m_reading = {};
    ShowReading();
}

void LevelView::StartOrStopRun()
{
    if (!m_monitor.IsOpen())
        return;
    if (m_reading.running) m_monitor.StopRun();
    else m_monitor.StartRun(m_seconds->value());
    m_reading.running = !m_reading.running;
    ShowReading();
}

void LevelView::Poll()
{
    m_reading = m_monitor.Poll();
    if (m_reading.lost) {
        m_timer->stop();
        m_monitor.Close();
        m_status->setText(Tr(L"入力デバイスが見つからなくなりました。接続を確かめてください。"));
    } else if (m_reading.clipped) {
        m_status->setText(Tr(L"入力がクリップしました。入力の感度を下げてください"));
    }
    ShowReading();
}

QString LevelView::Number(double dbfs) const
{
    if (!std::isfinite(dbfs)) return QStringLiteral("—");
    return QString::number(dbfs + m_offset.value_or(0.0), 'f', 1);
}

void LevelView::ShowReading()
{
    const LevelMonitor::Reading& r = m_reading;
    std::vector<QString> labels;
    for (int x : r.exponents) labels.push_back(QString::fromStdString(reverb::BandLabel(3, x)));
    m_bars->Show(labels, r.bandDb, r.bandLeqDb);
    const QString f = QString::fromLatin1(kFrequencyLetters[std::max(0, m_frequency->currentIndex())]);
    const QString t = m_time->currentIndex() == 1 ? QStringLiteral("S") : QStringLiteral("F");
    const QString unit = m_offset ? QStringLiteral(" dB") : QStringLiteral(" dBFS");
    m_level->setText(QStringLiteral("L%1%2 %3").arg(f, t, Number(r.levelDb)) + unit);
    m_leq->setText(QStringLiteral("L%1eq %2").arg(f, Number(r.leqDb)) + unit);
    m_max->setText(QStringLiteral("L%1%2max %3").arg(f, t, Number(r.maxDb)) + unit);
    if (r.running)
        m_timeLabel->setText(Tr(L"測定中: %1 秒、残り %2 秒")
                                 .arg(r.runSeconds, 0, 'f', 1)
                                 .arg(std::max(0.0, r.runLength - r.runSeconds), 0, 'f', 1));
    else if (r.runLength > 0)
        m_timeLabel->setText(Tr(L"測定終了: %1 秒間の Leq と最大値").arg(r.runSeconds, 0, 'f', 1));
    else
        m_timeLabel->setText(Tr(L"開いてから %1 秒 (Leq と最大値)").arg(r.runSeconds, 0, 'f', 1));
    m_run->setText(r.running ? Tr(L"Leq 測定中止(&M)") : Tr(L"Leq 測定開始(&M)"));
}

void LevelView::hideEvent(QHideEvent* event)
{
    // A hidden view does not keep the input open.
    m_timer->stop();
    m_monitor.Close();
    QDialog::hideEvent(event);
}

} // namespace rtwin
