#include "program/rtwindow/MeasureWindow.h"

#include "program/rtwindow/DecayPlot.h"
#include "program/rtwindow/LevelMeter.h"
#include "program/rtwindow/Texts.h"
#include "program/engine/Limits.h"
#include "platform/sys/AtomicFile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace rtwin {

namespace {

constexpr int kMeterIntervalMs = 100;

// Times in ms and levels in hundredths of a dB, as the analysis's writers keep them: the table
// is what a saved set holds and shows again when it is opened.
constexpr int kSecondsDecimals = 3;
constexpr int kDbDecimals = 2;

QString Seconds(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'f', kSecondsDecimals) : QStringLiteral("—");
}

// The meaning of a flag, shown when the pointer rests on it.
QString FlagMeaning(const std::string& flag)
{
    if (flag == "range")
        return Tr(L"range: 暗騒音までの余裕が足りず、その値は出せません (EDT 20 dB, T20 35 dB, T30 45 dB 必要)");
    if (flag == "bt")
        return Tr(L"bt: 帯域幅と残響時間の積が小さく、フィルタが減衰を短く見せるおそれがあります");
    if (flag == "curved")
        return Tr(L"curved: 減衰が曲がっています (T30 が T20 より 1 割以上長いか短い)");
    if (flag == "nonlinear")
        return Tr(L"nonlinear: 減衰が直線からはずれています (T20 か T30 の非直線性 ξ が大きい)");
    if (flag == "short")
        return Tr(L"short: OFF の時間が短く、減衰が評価範囲の下まで届いていません");
    if (flag == "dropout")
        return Tr(L"dropout: 録音に数でないサンプルがあり、無音として扱いました");
    return QString::fromStdString(flag);
}

QString GradeText(const std::optional<reverb::Grade>& grade)
{
    if (!grade)
        return Tr(L"等級なし (2 位置以上で簡易級)");
    switch (*grade) {
    case reverb::Grade::Precision: return Tr(L"精密級");
    case reverb::Grade::Engineering: return Tr(L"実用級");
    case reverb::Grade::Survey: break;
    }
    return Tr(L"簡易級");
}

QString LabelOf(const reverb::BandResult& band)
{
    return QString::fromStdString(reverb::BandLabel(band.fraction, band.exponent));
}

bool WriteWhole(const std::filesystem::path& path, const void* data, std::size_t bytes)
{
    sys::AtomicFile file;
    return file.Create(path.string()) && file.Write(data, bytes) && file.Commit();
}

} // namespace

MeasureWindow::MeasureWindow(std::filesystem::path sessionFolder, NoiseProvider noise, QWidget* parent)
    : QMainWindow(parent), m_sessionFolder(std::move(sessionFolder)), m_noise(std::move(noise))
{
    setWindowTitle(Tr(L"残響時間の測定"));
    m_outputNames = OutputDeviceNames();
    m_inputNames = InputDeviceNames();

    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    auto* left = new QVBoxLayout;
    left->addWidget(BuildSetUp());
    left->addWidget(BuildLive());
    left->addStretch(1);
    columns->addLayout(left, 0);
    columns->addWidget(BuildResults(), 1);
    setCentralWidget(central);
    BuildMenus();

    m_meterTimer = new QTimer(this);
    m_meterTimer->setInterval(kMeterIntervalMs);
    connect(m_meterTimer, &QTimer::timeout, this, [this] { PollMonitor(); });
    FillBands();
    UpdateCalibration();
    UpdateEnabled();
    // The meter listens from the start, so the loudspeaker's gain can be set before measuring.
    QTimer::singleShot(0, this, [this] { OpenMonitor(); });
}

MeasureWindow::~MeasureWindow()
{
    if (m_run) {
        m_run->Stop();
        m_run->Join();
    }
}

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
    m_decays->setRange(1, 100);
    m_decays->setValue(3);
    form->addRow(Tr(L"位置ごとの減衰回数(&D):"), m_decays);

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

QWidget* MeasureWindow::BuildResults()
{
    auto* split = new QSplitter(Qt::Vertical);
    auto* top = new QWidget;
    auto* v = new QVBoxLayout(top);
    v->setContentsMargins(0, 0, 0, 0);
    m_tableWidget = new QTableWidget(0, kColumns);
    m_tableWidget->setHorizontalHeaderLabels({Tr(L"帯域 (Hz)"), QStringLiteral("EDT (s)"), QStringLiteral("T20 (s)"),
                                              QStringLiteral("T30 (s)"), QStringLiteral("σT20 (s)"),
                                              QStringLiteral("σT30 (s)"), Tr(L"暗騒音との差 (dB)"), Tr(L"減衰数"),
                                              Tr(L"位置数"), Tr(L"フラグ")});
    m_tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableWidget->verticalHeader()->hide();
    m_tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_tableWidget->horizontalHeader()->setStretchLastSection(true);
    m_tableWidget->setAccessibleName(Tr(L"帯域ごとの結果"));
    m_tableWidget->horizontalHeaderItem(kRange)->setToolTip(Tr(L"定常レベルと暗騒音の差"));
    m_tableWidget->horizontalHeaderItem(kFlags)->setToolTip(Tr(L"値を制限しているもの (フラグに合わせると意味を表示します)"));
    connect(m_tableWidget, &QTableWidget::itemSelectionChanged, this, [this] { SelectedBandChanged(); });
    auto* tableLabel = new QLabel(Tr(L"結果(&E):"));
    tableLabel->setBuddy(m_tableWidget);
    v->addWidget(tableLabel);
    v->addWidget(m_tableWidget, 1);
    m_gradeLabel = new QLabel;
    v->addWidget(m_gradeLabel);
    split->addWidget(top);
    m_plot = new DecayPlot;
    split->addWidget(m_plot);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    ShowTable({});
    return split;
}

void MeasureWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(Tr(L"ファイル(&F)"));
    QAction* open = file->addAction(Tr(L"開く(&O)..."), this, [this] { OpenWithDialog(); });
    open->setShortcut(QKeySequence::Open);
    m_saveAction = file->addAction(Tr(L"保存(&S)..."), this, [this] { SaveWithDialog(); });
    m_saveAction->setShortcut(QKeySequence::Save);
    file->addSeparator();
    QAction* close = file->addAction(Tr(L"閉じる(&C)"), this, [this] { this->close(); });
    close->setShortcut(QKeySequence::Close);

    QMenu* measure = menuBar()->addMenu(Tr(L"測定(&M)"));
    m_startAction = measure->addAction(Tr(L"開始/停止(&S)"), this, [this] { StartOrStop(); });
    // Space starts and stops wherever the focus is, as on a hand-held meter.
    m_startAction->setShortcut(Qt::Key_Space);
    m_startAction->setShortcutContext(Qt::WindowShortcut);
    m_nextAction = measure->addAction(Tr(L"次の位置(&P)"), this, [this] { NextPosition(); });
    m_nextAction->setShortcut(Qt::CTRL | Qt::Key_N);
    measure->addAction(Tr(L"校正(&B)..."), this, [this] { Calibrate(); });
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
    s.folder = m_sessionFolder / ("position-" + std::to_string(m_positions.size() + 1));
    return s;
}

void MeasureWindow::UpdateEnabled()
{
    const bool running = Running();
    for (QWidget* w : std::initializer_list<QWidget*>{m_output, m_outChannel, m_input, m_inChannel, m_octaves,
                                                       m_thirds, m_from, m_to, m_level, m_decays, m_autoTimes,
                                                       m_calibrate})
        w->setEnabled(!running);
    m_on->setEnabled(!running && !m_autoTimes->isChecked());
    m_off->setEnabled(!running && !m_autoTimes->isChecked());
    m_start->setText(running ? Tr(L"停止(&S)") : Tr(L"開始(&S)"));
    const bool anyMeasured = !m_current.bands.empty() || !m_positions.empty();
    m_next->setEnabled(!running && anyMeasured);
    m_nextAction->setEnabled(m_next->isEnabled());
    m_saveAction->setEnabled(!running && !m_result.bands.empty());
    m_positionLabel->setText(QString::number(m_positions.size() + 1));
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

void MeasureWindow::OpenMonitor()
{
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
        switch (level.end) {
        case measure::InputLevel::End::Ok:
            measured = level.dbfs;
            meter->Show(level.dbfs, level.dbfs, false);
            status->setText(Tr(L"校正器のレベル: %1 dBFS").arg(level.dbfs, 0, 'f', 1));
            done->setEnabled(true);
            break;
        case measure::InputLevel::End::Clipped:
            status->setText(Tr(L"入力がクリップしました。入力のゲインを下げてください。"));
            break;
        case measure::InputLevel::End::TooQuiet: status->setText(Tr(L"校正器の音が聞こえません。")); break;
        case measure::InputLevel::End::NoDevice:
        case measure::InputLevel::End::Lost:
            status->setText(Tr(L"入力デバイスが見つからなくなりました。接続を確かめてください。"));
            break;
        case measure::InputLevel::End::Stopped: break;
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

void MeasureWindow::StartOrStop()
{
    if (Running()) {
        m_run->Stop();
        m_phaseLabel->setText(Tr(L"停止しています..."));
        return;
    }
    m_meterTimer->stop();
    m_monitor.Close();
    m_meter->Reset();
    m_current = {};
    m_run = MakeRun(m_noise);
    UpdateEnabled();
    RunCallbacks callbacks;
    callbacks.progress = [this](const RunProgress& p) {
        QMetaObject::invokeMethod(this, [this, p] { OnProgress(p); }, Qt::QueuedConnection);
    };
    callbacks.bands = [this](const reverb::PositionResult& position, const std::wstring& problem) {
        QMetaObject::invokeMethod(this, [this, position, problem] { OnBands(position, problem); },
                                  Qt::QueuedConnection);
    };
    callbacks.finished = [this](RunEnd end, const std::wstring& message) {
        QMetaObject::invokeMethod(this, [this, end, message] { OnFinished(end, message); }, Qt::QueuedConnection);
    };
    m_phaseLabel->setText(Tr(L"準備中"));
    m_run->Start(CurrentSettings(), std::move(callbacks));
}

void MeasureWindow::NextPosition()
{
    if (Running() || m_current.bands.empty())
        return;
    m_positions.push_back(std::move(m_current));
    m_current = {};
    ShowTable(reverb::CombinePositions(AllPositions(), m_calibration.has_value()));
    m_positionLabel->setText(QString::number(m_positions.size() + 1));
    StartOrStop();
}

std::vector<reverb::PositionResult> MeasureWindow::AllPositions() const
{
    auto all = m_positions;
    if (!m_current.bands.empty())
        all.push_back(m_current);
    return all;
}

void MeasureWindow::OnProgress(const RunProgress& p)
{
    m_bandLabel->setText(QStringLiteral("%1 Hz (%2 / %3)")
                             .arg(QString::fromStdString(p.label))
                             .arg(p.band + 1)
                             .arg(p.bands));
    m_decayLabel->setText(p.decay == 0 ? Tr(L"最初の減衰 (時間を決めます)")
                                       : QStringLiteral("%1 / %2").arg(p.decay).arg(p.decays));
    QString phase;
    switch (p.phase) {
    case RunProgress::Phase::Preparing: phase = Tr(L"準備中"); break;
    case RunProgress::Phase::On: phase = Tr(L"ON ノイズを出しています"); break;
    case RunProgress::Phase::Off: phase = Tr(L"OFF 減衰を録音しています"); break;
    case RunProgress::Phase::Analysing: phase = Tr(L"解析中"); break;
    }
    if (p.phase == RunProgress::Phase::On || p.phase == RunProgress::Phase::Off)
        phase += QStringLiteral("  ") + Tr(L"残り %1 秒").arg(p.secondsLeft, 0, 'f', 1);
    m_phaseLabel->setText(phase);
    m_meter->Show(p.inputDbfs, p.inputDbfs, p.clipped);
}

void MeasureWindow::OnBands(const reverb::PositionResult& position, const std::wstring& problem)
{
    if (!problem.empty())
        statusBar()->showMessage(QString::fromStdWString(problem).replace('\n', QStringLiteral("  ")));
    m_current = position;
    ShowTable(reverb::CombinePositions(AllPositions(), m_calibration.has_value()));
}

void MeasureWindow::OnFinished(RunEnd end, const std::wstring& message)
{
    if (m_run) {
        m_run->Join();
        m_run.reset();
    }
    switch (end) {
    case RunEnd::Done: m_phaseLabel->setText(Tr(L"終了")); break;
    case RunEnd::Stopped: m_phaseLabel->setText(Tr(L"停止しました (測定済みの帯域は残ります)")); break;
    case RunEnd::DeviceLost:
        m_phaseLabel->setText(Tr(L"停止中"));
        ShowMessage(QString::fromStdWString(message));
        break;
    case RunEnd::Failed:
        m_phaseLabel->setText(Tr(L"停止中"));
        ShowMessage(QString::fromStdWString(message));
        break;
    }
    UpdateEnabled();
    OpenMonitor();
}

void MeasureWindow::ShowMessage(const QString& text)
{
    m_lastMessage = text;
    statusBar()->showMessage(text);
    // Window-modal and not waited for: the window goes on showing what is measured.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void MeasureWindow::ShowTable(const reverb::Result& table)
{
    const int selected = m_tableWidget->currentRow();
    m_result = table;
    m_tableWidget->setRowCount(static_cast<int>(table.bands.size()));
    for (int r = 0; r < static_cast<int>(table.bands.size()); ++r) {
        const reverb::BandResult& b = table.bands[std::size_t(r)];
        const QString cells[kColumns] = {
            LabelOf(b), Seconds(b.edtSeconds), Seconds(b.t20Seconds), Seconds(b.t30Seconds),
            Seconds(b.sigmaT20Seconds), Seconds(b.sigmaT30Seconds),
            std::isfinite(b.rangeDb) ? QString::number(b.rangeDb, 'f', kDbDecimals) : QStringLiteral("—"),
            QString::number(b.decays), QString::number(b.positions), QString()};
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == kFlags ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            m_tableWidget->setItem(r, c, item);
        }
        QStringList flags, meanings;
        for (const std::string& f : reverb::FlagNames(b.flags)) {
            flags << QString::fromStdString(f);
            meanings << FlagMeaning(f);
        }
        m_tableWidget->item(r, kFlags)->setText(flags.join(QStringLiteral(", ")));
        m_tableWidget->item(r, kFlags)->setToolTip(meanings.join(QStringLiteral("\n")));
    }
    const QString unit = table.splLevels ? QStringLiteral("dB SPL") : QStringLiteral("dBFS");
    m_gradeLabel->setText(Tr(L"等級: %1    レベルの単位: %2").arg(GradeText(table.grade), unit));
    if (!table.bands.empty())
        m_tableWidget->selectRow(selected >= 0 && selected < int(table.bands.size()) ? selected
                                                                                  : int(table.bands.size()) - 1);
    SelectedBandChanged();
    if (m_saveAction)
        m_saveAction->setEnabled(!Running() && !table.bands.empty());
}

reverb::BandResult MeasureWindow::WithCurve(reverb::BandResult band) const
{
    // A combined band has no curve of its own: the decay shown is the latest position's.
    if (band.curve.levelDb.empty())
        for (auto p = m_result.positions.rbegin(); p != m_result.positions.rend(); ++p)
            for (const reverb::BandResult& b : p->bands)
                if (b.fraction == band.fraction && b.exponent == band.exponent && !b.curve.levelDb.empty()) {
                    band.curve = b.curve;
                    return band;
                }
    return band;
}

void MeasureWindow::SelectedBandChanged()
{
    const int r = m_tableWidget->currentRow();
    if (r >= 0 && r < int(m_result.bands.size()))
        m_plot->SetBand(WithCurve(m_result.bands[std::size_t(r)]));
    else
        m_plot->SetBand(std::nullopt);
}

bool MeasureWindow::SaveTo(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ec.clear();
    const std::string json = reverb::FormatJson(m_result);
    const std::string csv = reverb::FormatCsv(m_result);
    bool ok = WriteWhole(folder / "results.json", json.data(), json.size()) &&
              WriteWhole(folder / "results.csv", csv.data(), csv.size());
    const QSize size(m_plot->fontMetrics().height() * 40, m_plot->fontMetrics().height() * 24);
    DecayPlot painter;
    painter.setFont(m_plot->font());
    for (const reverb::BandResult& b : m_result.bands) {
        painter.SetBand(WithCurve(b));
        QByteArray png;
        {
            QImage image = painter.Render(size);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            ok = ok && image.save(&buffer, "PNG");
        }
        const auto name = "decay-" + reverb::BandLabel(b.fraction, b.exponent) + ".png";
        ok = ok && WriteWhole(folder / name, png.constData(), std::size_t(png.size()));
    }
    // The recordings of every position, so the set can be analysed again.
    std::error_code none;
    if (std::filesystem::is_directory(m_sessionFolder, none) && folder != m_sessionFolder)
        for (const auto& entry : std::filesystem::directory_iterator(m_sessionFolder, none))
            if (entry.is_directory())
                std::filesystem::copy(entry.path(), folder / entry.path().filename(),
                                      std::filesystem::copy_options::recursive |
                                          std::filesystem::copy_options::overwrite_existing,
                                      ec);
    if (!ok || ec) {
        ShowMessage(Tr(L"保存できませんでした: %1").arg(QString::fromStdString(folder.string())));
        return false;
    }
    statusBar()->showMessage(Tr(L"保存しました: %1").arg(QString::fromStdString(folder.string())));
    return true;
}

bool MeasureWindow::OpenFrom(const std::filesystem::path& resultsJson)
{
    std::ifstream in(resultsJson, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto table = in || in.eof() ? reverb::ParseJson(text) : std::nullopt;
    if (!table) {
        ShowMessage(Tr(L"測定結果のファイルではありません: %1").arg(QString::fromStdString(resultsJson.string())));
        return false;
    }
    m_positions.clear();
    m_current = {};
    ShowTable(*table);
    UpdateEnabled();
    return true;
}

void MeasureWindow::SaveWithDialog()
{
    const QString folder = QFileDialog::getExistingDirectory(this, Tr(L"保存先のフォルダ"));
    if (!folder.isEmpty())
        SaveTo(folder.toStdString());
}

void MeasureWindow::OpenWithDialog()
{
    const QString file = QFileDialog::getOpenFileName(this, Tr(L"測定結果を開く"), QString(),
                                                      Tr(L"測定結果 (*.json)"));
    if (!file.isEmpty())
        OpenFrom(file.toStdString());
}

void MeasureWindow::closeEvent(QCloseEvent* event)
{
    if (m_run) {
        m_run->Stop();
        m_run->Join();
        m_run.reset();
    }
    m_meterTimer->stop();
    m_monitor.Close();
    event->accept();
}

} // namespace rtwin
