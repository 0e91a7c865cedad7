// The window's set-up: the devices (kept between starts), the bands, level, decays and times, the
// calibration in use, and the run settings they make.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/Texts.h"
#include "program/engine/Limits.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>

#include <algorithm>

namespace rtwin {

QWidget* MeasureWindow::BuildSetUp()
{
    auto* box = new QGroupBox(Tr(L"設定"));
    auto* form = new QFormLayout(box);

    m_output = new QComboBox;
    m_output->addItem(Tr(L"既定のデバイス"));
    for (const auto& name : m_outputNames)
        m_output->addItem(QString::fromStdString(name));
    m_input = new QComboBox;
    m_input->addItem(Tr(L"既定のデバイス"));
    for (const auto& name : m_inputNames)
        m_input->addItem(QString::fromStdString(name));
    // The side the noise plays on: both loudspeakers of a pair, or one (the other silent), with
    // the main window's words for them.
    m_outChannel = new QComboBox;
    m_outChannel->addItem(Tr(L"左右両方"), int(snd::ChannelChoice::Both));
    m_outChannel->addItem(Tr(L"左のみ"), int(snd::ChannelChoice::Left));
    m_outChannel->addItem(Tr(L"右のみ"), int(snd::ChannelChoice::Right));
    m_inChannel = new QComboBox;
    m_inChannel->addItem(Tr(L"モノラル合成"));
    for (int c = 1; c <= 8; ++c)
        m_inChannel->addItem(QString::number(c));
    form->addRow(Tr(L"出力デバイス(&O):"), m_output);
    form->addRow(Tr(L"出力チャンネル(&H):"), m_outChannel);
    form->addRow(Tr(L"入力デバイス(&I):"), m_input);
    form->addRow(Tr(L"入力チャンネル(&N):"), m_inChannel);

    m_octaves = new QRadioButton(Tr(L"オクターブ(&C)"));
    m_thirds = new QRadioButton(Tr(L"1/3 オクターブ(&T)"));
    m_octaves->setChecked(true);
    auto* group = new QButtonGroup(box);
    group->addButton(m_octaves);
    group->addButton(m_thirds);
    auto* fractions = new QHBoxLayout;
    fractions->addWidget(m_octaves);
    fractions->addWidget(m_thirds);
    fractions->addStretch(1);
    form->addRow(Tr(L"帯域:"), fractions);
    m_from = new QComboBox;
    m_to = new QComboBox;
    // The lists are filled anew for each fraction: sized to what they hold now ("1.25k"), not to
    // the octaves they held when first shown.
    for (QComboBox* c : {m_from, m_to})
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* range = new QHBoxLayout;
    range->addWidget(m_from);
    range->addWidget(new QLabel(QStringLiteral("–")));
    range->addWidget(m_to);
    range->addWidget(new QLabel(QStringLiteral("Hz")));
    range->addStretch(1);
    auto* rangeLabel = new QLabel(Tr(L"範囲(&R):"));
    rangeLabel->setBuddy(m_from);
    form->addRow(rangeLabel, range);
    connect(m_octaves, &QRadioButton::toggled, this, [this] { FillBands(); });

    // The levels the noise files are made at, as in the main window.
    m_level = new QComboBox;
    for (int db = engine::kLevelMaxDb; db >= engine::kLevelMinDb; db -= engine::kLevelStepDb)
        m_level->addItem(QStringLiteral("%1 dB").arg(db), db);
    form->addRow(Tr(L"レベル(&L):"), m_level);
    m_decays = new QSpinBox;
    m_decays->setRange(1, kMaxDecays);
    m_decays->setValue(3);
    form->addRow(Tr(L"位置ごとの減衰回数(&D):"), m_decays);
    m_sourcePosition = new QSpinBox;
    m_sourcePosition->setRange(1, measure::kMaxSourcePositions);
    m_sourcePosition->setValue(1);
    m_sourcePosition->setToolTip(Tr(L"スピーカーの位置の番号。等級は音源の位置の数も数えます (ISO 3382-2)"));
    form->addRow(Tr(L"音源の位置(&U):"), m_sourcePosition);
    m_startDelay = new QSpinBox;
    m_startDelay->setRange(0, kMaxStartDelaySeconds);
    m_startDelay->setSuffix(Tr(L" 秒"));
    m_startDelay->setToolTip(Tr(L"開始を押してからノイズが出るまでの時間 (部屋を出るため)"));
    form->addRow(Tr(L"開始までの待ち時間(&W):"), m_startDelay);
    m_reported = new QComboBox;
    m_reported->addItem(QStringLiteral("T20"), int(Reported::T20));
    m_reported->addItem(QStringLiteral("T30"), int(Reported::T30));
    m_reported->setToolTip(Tr(L"部屋の残響時間として報告する値。表のその列と位置間のばらつきに示します"));
    form->addRow(Tr(L"報告する値(&V):"), m_reported);
    connect(m_reported, &QComboBox::currentIndexChanged, this, [this] { ShowReported(); });

    m_autoTimes = new QCheckBox(Tr(L"最初の減衰から自動で決める(&A)"));
    m_autoTimes->setChecked(true);
    m_on = new QDoubleSpinBox;
    m_off = new QDoubleSpinBox;
    for (QDoubleSpinBox* s : {m_on, m_off}) {
        s->setRange(0.5, 60.0);
        s->setDecimals(1);
        s->setSingleStep(0.5);
        s->setSuffix(Tr(L" 秒"));
    }
    m_on->setValue(3.0);
    m_off->setValue(5.0);
    auto* times = new QHBoxLayout;
    times->addWidget(new QLabel(QStringLiteral("ON")));
    times->addWidget(m_on);
    times->addWidget(new QLabel(QStringLiteral("OFF")));
    times->addWidget(m_off);
    times->addStretch(1);
    form->addRow(Tr(L"ON/OFF 時間:"), m_autoTimes);
    form->addRow(QString(), times);
    connect(m_autoTimes, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });

    m_calibrationLabel = new QLabel;
    m_calibrate = new QPushButton(Tr(L"校正(&B)..."));
    auto* cal = new QHBoxLayout;
    cal->addWidget(m_calibrationLabel, 1);
    cal->addWidget(m_calibrate);
    form->addRow(Tr(L"校正:"), cal);
    connect(m_calibrate, &QPushButton::clicked, this, [this] { Calibrate(); });
    connect(m_input, &QComboBox::currentIndexChanged, this, [this] {
        m_calibration = LoadCalibration(CurrentSettings().inputDevice);
        UpdateCalibration();
        OpenMonitor();
    });
    connect(m_inChannel, &QComboBox::currentIndexChanged, this, [this] { OpenMonitor(); });
    return box;
}

void MeasureWindow::FillBands()
{
    const int fraction = m_thirds->isChecked() ? 3 : 1;
    for (QComboBox* c : {m_from, m_to}) {
        c->clear();
        for (int x : OfferedExponents(fraction))
            c->addItem(QString::fromStdString(reverb::BandLabel(fraction, x)), x);
    }
    m_from->setCurrentIndex(m_from->findData(DefaultFirstExponent(fraction)));
    m_to->setCurrentIndex(m_to->findData(DefaultLastExponent(fraction)));
}

// A device the sound server does not list now shows as the default; its choice is replaced only
// when the user chooses again.
void MeasureWindow::ApplyDevices(const snd::MeasureDevices& devices)
{
    auto indexOf = [](const std::vector<std::string>& names, const std::string& name) {
        const auto at = std::find(names.begin(), names.end(), name);
        return name.empty() || at == names.end() ? 0 : int(at - names.begin()) + 1;
    };
    // Before the meter listens: it opens once, on the devices shown.
    const QSignalBlocker blockOutput(m_output), blockSide(m_outChannel), blockInput(m_input), blockChannel(m_inChannel);
    m_output->setCurrentIndex(indexOf(m_outputNames, devices.outputDevice));
    m_outChannel->setCurrentIndex(std::max(0, m_outChannel->findData(int(devices.outputChannels))));
    m_input->setCurrentIndex(indexOf(m_inputNames, devices.inputDevice));
    m_inChannel->setCurrentIndex(devices.inputChannel < m_inChannel->count() ? devices.inputChannel : 0);
    m_calibration = LoadCalibration(CurrentSettings().inputDevice);
}

void MeasureWindow::KeepDevices()
{
    if (!m_devicesFile)
        return;
    const RunSettings s = CurrentSettings();
    std::string error;
    if (!snd::WriteMeasureDevices(*m_devicesFile, {s.outputDevice, s.outputChannels, s.inputDevice, s.inputChannel},
                                  error))
        statusBar()->showMessage(Tr(L"デバイスの選択を保存できません: %1").arg(QString::fromStdString(error)));
}

void MeasureWindow::ApplySettings(const WindowSettings& settings)
{
    // The fraction first: choosing it fills the range lists anew.
    (settings.fraction == 3 ? m_thirds : m_octaves)->setChecked(true);
    FillBands();
    if (const int i = m_from->findData(settings.first); i >= 0) m_from->setCurrentIndex(i);
    if (const int i = m_to->findData(settings.last); i >= 0) m_to->setCurrentIndex(i);
    if (const int i = m_level->findData(settings.levelDb); i >= 0) m_level->setCurrentIndex(i);
    m_decays->setValue(settings.decays);
    m_startDelay->setValue(settings.startDelaySeconds);
    m_reported->setCurrentIndex(std::max(0, m_reported->findData(int(settings.reported))));
}

void MeasureWindow::KeepSettings()
{
    // While the range lists are filled anew they hold no band.
    if (!m_settingsFile || m_from->currentIndex() < 0 || m_to->currentIndex() < 0)
        return;
    const RunSettings s = CurrentSettings();
    std::string error;
    if (!WriteWindowSettings(*m_settingsFile, {s.fraction, s.first, s.last, s.levelDb, s.decays, m_startDelay->value(), ReportedValue()}, error))
        statusBar()->showMessage(Tr(L"設定を保存できません: %1").arg(QString::fromStdString(error)));
}

RunSettings MeasureWindow::CurrentSettings() const
{
    RunSettings s;
    s.fraction = m_thirds->isChecked() ? 3 : 1;
    s.first = m_from->currentData().toInt();
    s.last = m_to->currentData().toInt();
    if (s.first > s.last)
        std::swap(s.first, s.last);
    if (m_output->currentIndex() > 0)
        s.outputDevice = m_outputNames[std::size_t(m_output->currentIndex() - 1)];
    if (m_input->currentIndex() > 0)
        s.inputDevice = m_inputNames[std::size_t(m_input->currentIndex() - 1)];
    s.outputChannels = snd::ChannelChoice(m_outChannel->currentData().toInt());
    s.inputChannel = m_inChannel->currentIndex();
    s.levelDb = m_level->currentData().toInt();
    s.decays = m_decays->value();
    if (!m_autoTimes->isChecked()) {
        s.onSeconds = m_on->value();
        s.offSeconds = m_off->value();
    }
    s.calibration = m_calibration;
    s.sourcePosition = m_sourcePosition->value();
    s.outFolder = m_sessionFolder / ("position-" + std::to_string(m_positions.size() + 1));
    return s;
}

void MeasureWindow::UpdateCalibration()
{
    if (m_calibration) {
        m_calibrationLabel->setText(QStringLiteral("%1 dBFS = %2 dB SPL")
                                        .arg(m_calibration->dbfsAtReference, 0, 'f', 1)
                                        .arg(m_calibration->referenceDbSpl, 0, 'f', 1));
        m_meter->SetSplOffset(m_calibration->referenceDbSpl - m_calibration->dbfsAtReference);
    } else {
        m_calibrationLabel->setText(Tr(L"なし (レベルは dBFS)"));
        m_meter->SetSplOffset(std::nullopt);
    }
}

} // namespace rtwin
