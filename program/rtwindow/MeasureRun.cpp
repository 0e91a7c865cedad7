// The run of a position: its panel, start and stop, the next position, and what the run's thread
// reports, posted to the window.
#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/Texts.h"
#include "platform/sys/FileIdentity.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace rtwin {

QWidget* MeasureWindow::BuildLive()
{
    auto* box = new QGroupBox(Tr(L"測定"));
    auto* v = new QVBoxLayout(box);
    auto* meterLabel = new QLabel(Tr(L"入力レベル:"));
    m_meter = new LevelMeter;
    v->addWidget(meterLabel);
    v->addWidget(m_meter);

    auto* grid = new QFormLayout;
    m_positionLabel = new QLabel;
    m_bandLabel = new QLabel(QStringLiteral("—"));
    m_decayLabel = new QLabel(QStringLiteral("—"));
    m_phaseLabel = new QLabel(Tr(L"停止中"));
    QFont big = m_phaseLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_phaseLabel->setFont(big);
    grid->addRow(Tr(L"位置:"), m_positionLabel);
    grid->addRow(Tr(L"測定中の帯域:"), m_bandLabel);
    grid->addRow(Tr(L"減衰:"), m_decayLabel);
    grid->addRow(Tr(L"状態:"), m_phaseLabel);
    // The times the band's decays are played with: given, or fitted to its first decay.
    m_timesLabel = new QLabel(QStringLiteral("—"));
    grid->addRow(Tr(L"使った ON/OFF:"), m_timesLabel);
    v->addLayout(grid);

    m_start = new QPushButton(Tr(L"開始(&S)"));
    m_next = new QPushButton(Tr(L"次の位置(&P)"));
    m_start->setToolTip(Tr(L"スペースキーでも開始・停止できます"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_next);
    v->addLayout(buttons);
    connect(m_start, &QPushButton::clicked, this, [this] { StartOrStop(); });
    connect(m_next, &QPushButton::clicked, this, [this] { NextPosition(); });
    return box;
}

void MeasureWindow::StartOrStop()
{
    if (Running()) {
        m_run->Stop();
        m_phaseLabel->setText(Tr(L"停止しています..."));
        return;
    }
    if (m_waiting) {
        m_countdown->stop();
        m_waiting = false;
        m_deviceUse->Release(DeviceUse::User::Reverberation);
        m_phaseLabel->setText(Tr(L"停止中"));
        UpdateEnabled();
        return;
    }
    // An Open still reading would replace what this run measures when it ends.
    if (m_opening)
        return;
    // An opened set is replaced only when the user says so.
    if (m_opened && m_current.bands.empty() && !ContinueOpenedSet())
        return;
    // The position goes on where it stopped: the bands it measured stay as they are.
    RunSettings settings = CurrentSettings();
    settings.measuredBefore = m_current.bands;
    if (BandsToMeasure(settings).empty()) {
        if (AskYesNo(this, Tr(L"開始"), Tr(L"この位置では選んだ帯域をすべて測定しました。次の位置で測定しますか?")))
            NextPosition();
        return;
    }
    // The devices are this run's from the start delay on, until it ends or the delay is cancelled.
    if (!m_deviceUse->Take(DeviceUse::User::Reverberation)) {
        ShowMessage(Tr(L"遮音測定が録音中です: 終わってから開始してください"));
        return;
    }
    // The operator leaves the room (or reaches the loudspeaker) before the noise starts.
    if (m_startDelay->value() > 0) {
        m_waiting = true;
        m_startAt = std::chrono::steady_clock::now() + std::chrono::seconds(m_startDelay->value());
        m_countdown->start();
        UpdateEnabled();
        CountDown();
        return;
    }
    Launch();
}

void MeasureWindow::CountDown()
{
    const double left = std::chrono::duration<double>(m_startAt - std::chrono::steady_clock::now()).count();
    if (left > 0) {
        m_phaseLabel->setText(Tr(L"開始まで %1 秒").arg(std::ceil(left), 0, 'f', 0));
        return;
    }
    m_countdown->stop();
    m_waiting = false;
    Launch();
}

void MeasureWindow::Launch()
{
    RunSettings settings = CurrentSettings();
    settings.measuredBefore = m_current.bands;
    // A folder of this run's own: a position continued after a Stop neither replaces the first
    // run's recordings nor mixes with them; a position none of whose bands was measured starts
    // afresh.
    const std::optional<std::filesystem::path> folder =
        sys::CreateFreshFolder(m_sessionFolder, settings.outFolder.filename().string());
    if (!folder) {
        ShowMessage(Tr(L"録音用のフォルダを作成できません: %1").arg(QString::fromStdString(settings.outFolder.string())));
        m_deviceUse->Release(DeviceUse::User::Reverberation);
        UpdateEnabled();
        return;
    }
    settings.outFolder = *folder;
    if (m_current.bands.empty()) {
        m_currentSource = settings.sourcePosition;
        m_currentFolders.clear();
    }
    m_currentFolders.push_back(*folder);
    m_meterTimer->stop();
    m_monitor.Close();
    m_meter->Reset();
    // The set's record is its first position's: when and with what it began.
    if (m_positions.empty() && m_current.bands.empty()) m_setUp = WindowSetUp(settings);
    m_run = MakeRun(m_noise);
    UpdateEnabled();
    RunCallbacks callbacks;
    callbacks.progress = [this](const measure::Progress& p) {
        QMetaObject::invokeMethod(this, [this, p] { OnProgress(p); }, Qt::QueuedConnection);
    };
    callbacks.bands = [this](const reverb::PositionResult& position, const std::wstring& problem) {
        QMetaObject::invokeMethod(this, [this, position, problem] { OnBands(position, problem); },
                                  Qt::QueuedConnection);
    };
    callbacks.finished = [this](measure::RunEnd end, const std::wstring& message) {
        QMetaObject::invokeMethod(this, [this, end, message] { OnFinished(end, message); }, Qt::QueuedConnection);
    };
    m_phaseLabel->setText(Tr(L"準備中"));
    m_run->Start(settings, std::move(callbacks));
}

void MeasureWindow::NextPosition()
{
    if (Running())
        return;
    if (m_current.bands.empty()) {
        // An opened set: the next position is added to its positions.
        if (m_opened && !m_positions.empty() && AddToOpenedSet())
            StartOrStop();
        return;
    }
    m_positions.push_back(std::move(m_current));
    m_positionFolders.push_back(std::move(m_currentFolders));
    m_positionSources.push_back(m_currentSource);
    m_current = {};
    m_currentFolders.clear();
    ShowTable(CombinePositions(AllPositions(), AllSources(), m_calibration.has_value()));
    m_positionLabel->setText(QString::number(m_positions.size() + 1));
    StartOrStop();
}

bool MeasureWindow::AddToOpenedSet()
{
    // One table holds one unit and one kind of band: a position added must be measured alike.
    const bool spl = m_calibration.has_value();
    if (m_opened->splLevels != spl) {
        ShowMessage(Tr(L"開いた測定結果のレベルは %1 です。同じ単位で測定するには校正を合わせてください")
                        .arg(m_opened->splLevels ? QStringLiteral("dB SPL") : QStringLiteral("dBFS")));
        return false;
    }
    const int fraction = CurrentSettings().fraction;
    for (const reverb::PositionResult& p : m_positions)
        for (const reverb::BandResult& b : p.bands)
            if (b.fraction != fraction) {
                ShowMessage(b.fraction == 3 ? Tr(L"開いた測定結果は 1/3 オクターブです。帯域を合わせてください")
                                            : Tr(L"開いた測定結果はオクターブです。帯域を合わせてください"));
                return false;
            }
    m_opened.reset();
    return true;
}

bool MeasureWindow::ContinueOpenedSet()
{
    const bool canAdd = !m_positions.empty();
    QMessageBox box(QMessageBox::Question, Tr(L"開始"),
                    canAdd ? Tr(L"開いた測定結果に位置を加えて測定しますか?\n「いいえ」で開いた結果を閉じ、新しい測定を始めます。")
                           : Tr(L"開いた測定結果には録音がないため、位置を加えられません。開いた結果を閉じ、新しい測定を始めますか?"),
                    canAdd ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel : QMessageBox::Yes | QMessageBox::Cancel,
                    this);
    box.setObjectName(QStringLiteral("continueOpenedSet"));
    SayButtons(&box);
    const int answer = box.exec();
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes && canAdd)
        return AddToOpenedSet();
    // A new set: the opened one goes from the window (its file stays as it is).
    m_opened.reset();
    m_positions.clear();
    m_positionFolders.clear();
    m_positionSources.clear();
    m_decaysKept.clear();
    ShowTable({});
    UpdateEnabled();
    return true;
}

std::vector<reverb::PositionResult> MeasureWindow::AllPositions() const
{
    auto all = m_positions;
    if (!m_current.bands.empty())
        all.push_back(m_current);
    return all;
}

std::vector<int> MeasureWindow::AllSources() const
{
    auto all = m_positionSources;
    if (!m_current.bands.empty())
        all.push_back(m_currentSource);
    return all;
}

void MeasureWindow::OnProgress(const measure::Progress& p)
{
    m_bandLabel->setText(QStringLiteral("%1 Hz (%2 / %3)")
                             .arg(QString::fromStdString(p.id.label))
                             .arg(p.band + 1)
                             .arg(p.bands));
    m_decayLabel->setText(p.decay == 0 ? Tr(L"最初の減衰 (時間を決めます)")
                                       : QStringLiteral("%1 / %2").arg(p.decay).arg(p.decays));
    QString phase;
    switch (p.phase) {
    case measure::Phase::Preparing: phase = Tr(L"準備中"); break;
    case measure::Phase::On: phase = Tr(L"ON ノイズを出しています"); break;
    case measure::Phase::Off: phase = Tr(L"OFF 減衰を録音しています"); break;
    case measure::Phase::Analysing: phase = Tr(L"解析中"); break;
    }
    if (p.phase == measure::Phase::On || p.phase == measure::Phase::Off)
        phase += QStringLiteral("  ") + Tr(L"残り %1 秒").arg(p.secondsLeft, 0, 'f', 1);
    m_phaseLabel->setText(phase);
    if (p.onSeconds > 0)
        m_timesLabel->setText(Tr(L"ON %1 秒 / OFF %2 秒").arg(p.onSeconds, 0, 'f', 1).arg(p.offSeconds, 0, 'f', 1));
    m_meter->Show(p.inputDbfs, p.inputDbfs, false);
}

void MeasureWindow::OnBands(const reverb::PositionResult& position, const std::wstring& problem)
{
    if (!problem.empty())
        statusBar()->showMessage(QString::fromStdWString(problem).replace('\n', QStringLiteral("  ")));
    m_current = position;
    ShowTable(CombinePositions(AllPositions(), AllSources(), m_calibration.has_value()));
}

void MeasureWindow::OnFinished(measure::RunEnd end, const std::wstring& message)
{
    if (m_run) {
        m_run->Join();
        m_run.reset();
    }
    m_deviceUse->Release(DeviceUse::User::Reverberation);
    switch (end) {
    case measure::RunEnd::Done: m_phaseLabel->setText(Tr(L"終了")); break;
    case measure::RunEnd::Stopped: m_phaseLabel->setText(Tr(L"停止しました (測定済みの帯域は残ります)")); break;
    case measure::RunEnd::DeviceLost:
    case measure::RunEnd::InputStalled:
    case measure::RunEnd::Failed:
    case measure::RunEnd::NotSaved:
        m_phaseLabel->setText(Tr(L"停止中"));
        ShowMessage(QString::fromStdWString(message));
        break;
    }
    UpdateEnabled();
    OpenMonitor();
}

} // namespace rtwin
