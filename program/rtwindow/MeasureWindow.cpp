// The window as a whole: its parts put together, the menus, what is enabled when, messages, and
// the close. Each part has a file of its own: MeasureSetUp.cpp, MeasureMeter.cpp,
// MeasureCalibration.cpp, MeasureRun.cpp, MeasureResults.cpp, MeasureDecays.cpp, MeasureFiles.cpp.
#include "program/rtwindow/MeasureWindow.h"
#include "program/rtwindow/InsulationView.h"

#include "program/rtwindow/Texts.h"

#include <QAction>
#include <QFileDialog>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace rtwin {

MeasureWindow::MeasureWindow(std::filesystem::path sessionFolder, NoiseProvider noise,
                             std::optional<std::filesystem::path> devicesFile, QWidget* parent)
    : QMainWindow(parent), m_sessionFolder(std::move(sessionFolder)), m_noise(std::move(noise)),
      m_devicesFile(std::move(devicesFile))
{
    if (m_devicesFile)
        m_settingsFile = m_devicesFile->parent_path() / kWindowSettingsFileName;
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
    m_countdown = new QTimer(this);
    m_countdown->setInterval(kCountdownIntervalMs);
    connect(m_countdown, &QTimer::timeout, this, [this] { CountDown(); });
    m_reopenTimer = new QTimer(this);
    m_reopenTimer->setInterval(kReopenIntervalMs);
    connect(m_reopenTimer, &QTimer::timeout, this, [this] { ReopenInput(); });
    FillBands();
    if (m_devicesFile)
        ApplyDevices(snd::ReadMeasureDevices(*m_devicesFile));
    if (m_settingsFile)
        ApplySettings(ReadWindowSettings(*m_settingsFile));
    // Connected after the stored choices are shown, so that opening the window writes nothing.
    for (QComboBox* c : {m_output, m_outChannel, m_input, m_inChannel})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { KeepDevices(); });
    for (QComboBox* c : {m_from, m_to, m_level, m_reported})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { KeepSettings(); });
    connect(m_octaves, &QRadioButton::toggled, this, [this] { KeepSettings(); });
    for (QSpinBox* box : {m_decays, m_startDelay})
        connect(box, &QSpinBox::valueChanged, this, [this] { KeepSettings(); });
    UpdateCalibration();
    ShowReported();
    m_deviceListener = m_deviceUse->Listen([this] { UpdateEnabled(); });
    UpdateEnabled();
    // The meter listens from the start, so the loudspeaker's gain can be set before measuring.
    QTimer::singleShot(0, this, [this] { OpenMonitor(); });
}

MeasureWindow::~MeasureWindow()
{
    m_deviceUse->Unlisten(m_deviceListener);
    // The reader posts to this window: it must be done before the window goes.
    if (m_openThread.joinable())
        m_openThread.join();
    if (m_run) {
        m_run->Stop();
        m_run->Join();
    }
}

void MeasureWindow::BuildMenus()
{
    QMenu* file = menuBar()->addMenu(Tr(L"ファイル(&F)"));
    m_openAction = file->addAction(Tr(L"開く(&O)..."), this, [this] { OpenWithDialog(); });
    m_openAction->setShortcut(QKeySequence::Open);
    m_saveAction = file->addAction(Tr(L"保存(&S)..."), this, [this] { SaveWithDialog(); });
    m_saveAction->setShortcut(QKeySequence::Save);
    m_reportAction = file->addAction(Tr(L"報告書 (PDF)(&R)..."), this, [this] { ReportWithDialog(); });
    m_reportAction->setShortcut(Qt::CTRL | Qt::Key_R);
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
    m_decaysAction = measure->addAction(Tr(L"帯域の減衰(&Y)..."), this, [this] { ShowDecays(); });
    m_decaysAction->setShortcut(Qt::CTRL | Qt::Key_D);
    measure->addSeparator();
    QAction* meter = measure->addAction(Tr(L"騒音計(&L)..."), this, [this] { ShowLevelView(); });
    meter->setObjectName(QStringLiteral("levelViewAction"));
    meter->setShortcut(Qt::CTRL | Qt::Key_L);
    // The sound insulation view: one per window, its recordings in a folder of the session's own,
    // or in a kept session's folder opened again to be continued.
    measure->addAction(Tr(L"遮音測定(&I)..."), this, [this] { ShowInsulationView(); })
        ->setObjectName(QStringLiteral("insulationViewAction"));
    measure->addAction(Tr(L"遮音測定を開く(&J)..."), this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, Tr(L"遮音測定のフォルダーを開く"),
                                                                 QString::fromStdString(m_sessionFolder.string()));
        if (folder.isEmpty()) return;
        const std::filesystem::path path = folder.toStdString();
        ShowInsulationView(&path)->OpenSession(path);
    })->setObjectName(QStringLiteral("openInsulationAction"));
}

InsulationView* MeasureWindow::ShowInsulationView(const std::filesystem::path* opening)
{
    auto* view = findChild<InsulationView*>();
    if (!view) {
        std::optional<std::filesystem::path> settings;
        if (m_settingsFile) settings = m_settingsFile->parent_path() / kInsulationSettingsFileName;
        std::optional<std::filesystem::path> folder;
        if (opening) folder = *opening;
        else folder = measure::CreateSessionFolder(m_sessionFolder, "insulation-");
        view = new InsulationView(folder ? *folder : m_sessionFolder / "insulation", CurrentDevices(), m_calibration,
                                  EngineSteadyNoise(), m_noise, settings, m_deviceUse, this);
    }
    view->show();
    view->raise();
    return view;
}

measure::StreamOptions MeasureWindow::CurrentDevices() const
{
    const RunSettings s = CurrentSettings();
    measure::StreamOptions devices;
    devices.outputDevice = s.outputDevice;
    devices.outputChannels = s.outputChannels;
    devices.inputDevice = s.inputDevice;
    devices.inputChannel = s.inputChannel;
    return devices;
}

void MeasureWindow::UpdateEnabled()
{
    const bool running = Running() || m_waiting;
    for (QWidget* w : std::initializer_list<QWidget*>{m_output, m_outChannel, m_input, m_inChannel, m_octaves,
                                                       m_thirds, m_from, m_to, m_level, m_decays, m_sourcePosition, m_startDelay, m_reported, m_autoTimes,
                                                       m_calibrate})
        w->setEnabled(!running);
    m_on->setEnabled(!running && !m_autoTimes->isChecked());
    m_off->setEnabled(!running && !m_autoTimes->isChecked());
    m_start->setText(running ? Tr(L"停止(&S)") : Tr(L"開始(&S)"));
    // The insulation view records: no run starts until it ends.
    m_start->setEnabled(running || !m_deviceUse->TakenFrom(DeviceUse::User::Reverberation));
    const bool anyMeasured = !m_current.bands.empty() || !m_positions.empty();
    m_next->setEnabled(!running && anyMeasured);
    m_nextAction->setEnabled(m_next->isEnabled());
    m_saveAction->setEnabled(!running && !m_result.bands.empty());
    m_decaysAction->setEnabled(!running && !m_result.bands.empty());
    m_decaysButton->setEnabled(m_decaysAction->isEnabled());
    m_reportAction->setEnabled(m_saveAction->isEnabled());
    // A set opened while a position is measured would take the place of what it measures.
    m_openAction->setEnabled(!running && !m_opening);
    m_positionLabel->setText(QString::number(m_positions.size() + 1));
}

void MeasureWindow::ShowMessage(const QString& text)
{
    m_lastMessage = text;
    statusBar()->showMessage(text);
    // Window-modal and not waited for: the window goes on showing what is measured.
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    SayButtons(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void MeasureWindow::closeEvent(QCloseEvent* event)
{
    if (m_run) {
        m_run->Stop();
        m_run->Join();
        m_run.reset();
    }
    m_deviceUse->Release(DeviceUse::User::Reverberation);
    m_meterTimer->stop();
    m_reopenTimer->stop();
    m_countdown->stop();
    m_waiting = false;
    m_monitor.Close();
    event->accept();
}

} // namespace rtwin
