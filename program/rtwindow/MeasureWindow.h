// The reverberation measurement window: set-up, a live input level, the run of a measurement per
// microphone position, and the results per band with the decay of the selected band. A front end
// of its own beside the main window and the command line, in Qt Widgets; what it asks of the
// measurement, the analysis and the sound server goes through program/rtwindow/Measure.h.
//
// The positions measured are combined into one result: "next position" keeps what is measured
// and starts the same set-up again for another microphone position. Stop keeps every band
// measured before it, and Start then goes on with the bands this position has not measured yet:
// a band measured is never measured over. Each position names its source position (the
// loudspeaker's), which the grade counts. A saved set is a folder: results.json (the command
// line's schema), results.csv, one decay-<band>.png per band, and the recordings of every
// position. Each run has a folder of its own in the session's folder (position-1, position-1-2
// after a restart, ...); a set is saved only into a folder that holds no other set and lies
// outside the session's. File > Report writes the set shown as a PDF.
//
// Threading: UI thread only. A run calls back on its own thread, and Open reads its file on a
// thread of its own; the window posts what they give to itself and never touches a widget from
// there.
#pragma once

#include "program/rtwindow/DeviceUse.h"
#include "program/rtwindow/Measure.h"

#include "program/measure/Streams.h"

#include <QMainWindow>

#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace rtwin {

class DecayPlot;
class LevelMeter;
class LevelView;
class InsulationView;

class MeasureWindow : public QMainWindow {
public:
    // Table columns, in order.
    enum Column { kBand, kEdt, kT20, kT30, kSigmaT20, kSigmaT30, kRange, kDecays, kPositions, kFlags, kColumns };
    // Columns of the chosen band's positions.
    enum PositionColumn { kPositionNumber, kPositionSource, kPositionEdt, kPositionT20, kPositionT30, kPositionColumns };

    // sessionFolder: where the recordings of this session's positions go until they are saved
    // (created when missing); noise: where the band noise comes from (the engine's road);
    // devicesFile: where the device choices are kept between starts (DevicesFile()), read now and
    // written at every change, with the bands, level and decays in kWindowSettingsFileName beside
    // it; none: they start as the defaults and are not kept.
    explicit MeasureWindow(std::filesystem::path sessionFolder, NoiseProvider noise = EngineNoise(),
                           std::optional<std::filesystem::path> devicesFile = std::nullopt, QWidget* parent = nullptr);
    ~MeasureWindow() override;

    // The actions of the buttons and menus, without their file dialogs.
    void StartOrStop();
    void NextPosition();
    // Writes the set into `folder` (made when missing): the recordings first, results.json last.
    // Refused with a message when `folder` is or lies inside the session's folder, or holds
    // another set (a folder this window saved the set to before may take it again); false, with
    // a message naming the file, when a write fails.
    bool SaveTo(const std::filesystem::path& folder);
    // Reads a saved results.json on a thread of its own (a regular file of at most
    // kMaxResultsBytes: never a FIFO or a device) and shows it, or a message, when read; Opening()
    // until then. Ignored while another Open is reading or a position is measured. The set's
    // positions are read back from the recordings saved with it (ReadSavedSet): the plot shows
    // their decays, Next position adds a position to the set, Start asks whether to add one or
    // start a new set, and a Save copies their recordings into the new folder.
    void OpenFrom(const std::filesystem::path& resultsJson);
    bool Opening() const { return m_opening; }
    // The report of the set shown, as `tess-cli rt report` writes it (program/report/Report.h).
    bool ReportTo(const std::filesystem::path& pdf);
    // Shows a table as the result (what a run or an opened set gives).
    void ShowTable(const reverb::Result& table);

    // The decays of a band at each position, as its recording's switch-offs list them, and
    // whether each is used (all are until one is discarded).
    struct Decay {
        int position = 0;            // from 0, in the order of the table's positions
        int index = 0;               // from 0, the decay's place in its recording
        double offSeconds = 0;       // its switch-off in the recording
        bool kept = true;
        std::filesystem::path recording;
    };
    std::vector<Decay> DecaysOf(int fraction, int exponent) const;
    // One decay alone, analysed from its recording for the plot; none when it cannot be read.
    std::optional<reverb::BandResult> DecayAlone(const Decay& decay) const;
    // Leaves a decay out of its position's band (or takes it back): the band is analysed again
    // from its recording with the other decays' switch-offs, and the table (average, T, sigma)
    // follows. False with a message when the recording cannot be read or it is the band's last
    // decay there; never while a position is measured. A Save writes the switch-offs kept.
    bool KeepDecay(const Decay& decay, bool keep);
    // The decays dialog of the band chosen in the table (Measure > Decays...).
    void ShowDecays();

    bool Running() const { return m_run != nullptr; }
    // Start was pressed and the start delay is counting down; Stop (StartOrStop) cancels it.
    bool Waiting() const { return m_waiting; }
    const reverb::Result& Result() const { return m_result; }
    int Positions() const { return static_cast<int>(m_positions.size()); }
    RunSettings CurrentSettings() const;
    // The input meter is listening (false while the input is missing or a run measures).
    bool MonitorOpen() const { return m_monitor.IsOpen(); }
    // The last message shown (a device lost, a file refused); empty when none.
    QString LastMessage() const { return m_lastMessage; }

    // Widgets for tests and screenshots.
    QTableWidget* TableWidget() const { return m_tableWidget; }
    DecayPlot* Plot() const { return m_plot; }
    LevelMeter* Meter() const { return m_meter; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* NextButton() const { return m_next; }
    QComboBox* InputCombo() const { return m_input; }
    QComboBox* OutputCombo() const { return m_output; }
    QComboBox* OutputChannelCombo() const { return m_outChannel; }
    QComboBox* InputChannelCombo() const { return m_inChannel; }
    QComboBox* LowBandCombo() const { return m_from; }
    QComboBox* HighBandCombo() const { return m_to; }
    QRadioButton* ThirdsButton() const { return m_thirds; }
    QComboBox* LevelCombo() const { return m_level; }
    QSpinBox* DecaysBox() const { return m_decays; }
    QSpinBox* SourcePositionBox() const { return m_sourcePosition; }
    QLabel* PhaseLabel() const { return m_phaseLabel; }
    QLabel* BandStatusLabel() const { return m_bandLabel; }
    QLabel* DecayStatusLabel() const { return m_decayLabel; }
    QLabel* GradeLabel() const { return m_gradeLabel; }
    QLabel* TimesLabel() const { return m_timesLabel; }
    QTableWidget* PositionsTable() const { return m_positionsTable; }
    QLabel* SpreadLabel() const { return m_spreadLabel; }
    QSpinBox* StartDelayBox() const { return m_startDelay; }
    QComboBox* ReportedCombo() const { return m_reported; }
    // The decay time the set reports as the room's (the set-up's choice).
    Reported ReportedValue() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The meter's reading period, while idle and in the calibration dialog.
    static constexpr int kMeterIntervalMs = 100;
    // How often a missing input is looked for: a plugged-in card is back within a second, and
    // the sound server is asked for its list no oftener.
    static constexpr int kReopenIntervalMs = 1000;
    // The start delay's countdown shows whole seconds.
    static constexpr int kCountdownIntervalMs = 100;
    static constexpr std::size_t kMaxResultsBytes = measure::kResultsFileCap;

    QWidget* BuildSetUp();
    QWidget* BuildLive();
    QWidget* BuildResults();
    void BuildMenus();
    void ApplyDevices(const snd::MeasureDevices& devices);
    void KeepDevices();
    void ApplySettings(const WindowSettings& settings);
    void KeepSettings();
    void FillBands();
    void UpdateEnabled();
    void UpdateCalibration();
    void OpenMonitor();
    void FollowLevelView();
    bool OpenMeter();
    void PollMonitor();
    void ReopenInput();
    void Calibrate();
public:
    // Shows the sound level meter view on the input chosen, with the calibration in use (the
    // menu's Measure > Sound level meter).
    void ShowLevelView();
    // The sound insulation view, made the first time (in `opening` when given, else in a new
    // folder of the session's) and shown.
    InsulationView* ShowInsulationView(const std::filesystem::path* opening = nullptr);
    measure::StreamOptions CurrentDevices() const;
    LevelView* LevelViewDialog() const { return m_levelView; }
private:
    void CountDown();
    // The run of the position started: its folder made, the meter closed, the run begun.
    void Launch();
    void OnProgress(const measure::Progress& progress);
    void OnBands(const reverb::PositionResult& position, const std::wstring& problem);
    void OnFinished(measure::RunEnd end, const std::wstring& message);
    void ShowMessage(const QString& text);
    void SelectedBandChanged();
    void ShowPositionsOfBand();
    // The table's column of the value reported stands out; the spread is of that value.
    void ShowReported();
    std::vector<reverb::PositionResult> AllPositions() const;
    std::vector<int> AllSources() const;
    // The band with the decay curve of the latest position that measured it, for the plot.
    reverb::BandResult WithCurve(reverb::BandResult band) const;
    void SaveWithDialog();
    void OpenWithDialog();
    void OpenEnded(const std::filesystem::path& resultsJson, const std::optional<OpenedSet>& set);
    // Start on an opened set: asks whether to add a position to it or start a new set; false
    // when neither (cancelled, or the set's level unit is not the window's now).
    bool ContinueOpenedSet();
    // The opened set takes another position when it is measured alike (its level unit and its
    // fraction); a message otherwise.
    bool AddToOpenedSet();
    void ReportWithDialog();

    std::filesystem::path m_sessionFolder;
    NoiseProvider m_noise;
    std::optional<std::filesystem::path> m_devicesFile;
    std::optional<std::filesystem::path> m_settingsFile; // the window's other choices, beside it
    std::vector<std::string> m_outputNames, m_inputNames; // as listed when the window opened

    // No output channel: the measurement plays the band's file on every channel of the output.
    QComboBox *m_output = nullptr, *m_outChannel = nullptr, *m_input = nullptr, *m_inChannel = nullptr;
    QRadioButton *m_octaves = nullptr, *m_thirds = nullptr;
    QComboBox *m_from = nullptr, *m_to = nullptr;
    QComboBox* m_level = nullptr;
    QSpinBox* m_decays = nullptr;
    QSpinBox* m_sourcePosition = nullptr;
    QSpinBox* m_startDelay = nullptr;                // seconds before the noise starts
    QComboBox* m_reported = nullptr;
    QTimer* m_countdown = nullptr;
    std::chrono::steady_clock::time_point m_startAt;
    bool m_waiting = false;
    QCheckBox* m_autoTimes = nullptr;
    QDoubleSpinBox *m_on = nullptr, *m_off = nullptr;
    QLabel* m_calibrationLabel = nullptr;
    QPushButton* m_calibrate = nullptr;

    LevelMeter* m_meter = nullptr;
    QLabel* m_timesLabel = nullptr;
    QLabel *m_positionLabel = nullptr, *m_bandLabel = nullptr, *m_decayLabel = nullptr, *m_phaseLabel = nullptr;
    QPushButton *m_start = nullptr, *m_next = nullptr;

    QTableWidget* m_tableWidget = nullptr;
    DecayPlot* m_plot = nullptr;
    QLabel* m_gradeLabel = nullptr;
    QTableWidget* m_positionsTable = nullptr;
    QLabel* m_spreadLabel = nullptr;
    QAction* m_decaysAction = nullptr;
    QPushButton* m_decaysButton = nullptr;
    QAction *m_startAction = nullptr, *m_nextAction = nullptr, *m_saveAction = nullptr, *m_openAction = nullptr;
    QAction* m_reportAction = nullptr;

    InputMonitor m_monitor;
    QTimer* m_meterTimer = nullptr;
    QTimer* m_reopenTimer = nullptr;                 // while the input is missing
    bool m_inputMissing = false;
    LevelView* m_levelView = nullptr;
    std::optional<reverb::Calibration> m_calibration;

    std::unique_ptr<Run> m_run;
    // The sound devices' one user: this window's run or its insulation view.
    std::shared_ptr<DeviceUse> m_deviceUse = std::make_shared<DeviceUse>();
    int m_deviceListener = 0;
    std::vector<reverb::PositionResult> m_positions; // finished positions
    std::vector<std::vector<std::filesystem::path>> m_positionFolders; // their recordings: each run's folder
    std::vector<int> m_positionSources;              // the source position of each
    reverb::PositionResult m_current;                // the bands of the position being measured
    std::vector<std::filesystem::path> m_currentFolders; // its recordings, a folder for each run
    int m_currentSource = 1;
    std::optional<std::filesystem::path> m_savedTo;  // where this set was saved last
    // The set shown was opened from a file, and no position has been added to it yet.
    struct OpenedFrom {
        std::filesystem::path resultsJson;
        bool splLevels = false;
        std::optional<reverb::Calibration> calibration;
    };
    std::optional<OpenedFrom> m_opened;
    // The decays discarded, by position (as Decay::position), fraction and exponent: each
    // switch-off of the band's recording, true when used.
    std::map<std::tuple<int, int, int>, std::vector<bool>> m_decaysKept;
    // The calibration and unit of the levels of the set shown.
    std::optional<reverb::Calibration> SetCalibration() const;
    // The folders a position's recordings are in, oldest run first.
    const std::vector<std::filesystem::path>& FoldersOf(int position) const;
    // Into a saved position's folder (its recordings copied there): the switch-offs of the
    // decays kept and the position's results of them, where a decay was discarded.
    bool WriteKeptDecays(const std::filesystem::path& folder, int position,
                         std::optional<std::filesystem::path>& failed) const;
    std::thread m_openThread;
    bool m_opening = false;
    reverb::Result m_result;
    std::optional<reverb::SetUp> m_setUp;            // of the set shown: its first position's start
    QString m_lastMessage;
};

} // namespace rtwin
