// The sound insulation view of the measurement window (Measure > Sound insulation): the rooms'
// set-up, the positions to record in the order measure::InsulationSteps gives them (the current
// one highlighted), Record / Repeat / Discard for a position with a countdown while it records,
// the band levels of the rooms so far, and once every position is recorded and the receiving
// room's T2 is had (measured by the reverberation measurement on the receiving room's channel, or
// from a reverberation result the user opens), the table per band and the single-number ratings
// as `tess-cli insulation analyze` writes them, from the same library. A source that leaves most
// bands at the limit of measurement is said beside the result (insulation::WeakBands).
//
// With "音源を整形" checked (airborne), a first pass with the pink noise comes first (the first
// position of each room and the background, kept in first-pass/); the gains of
// insulation::ShapeSource are then shown, kept in shaping.json and in insulation.json, and the
// positions and the background that follow play the noise shaped by them.
//
// Every position's channels are kept in the view's folder under the names `insulation analyze`
// takes (source-N.wav, receive-N.wav, the corners' source-corner-N.wav and receive-corner-N.wav,
// background-1.wav) as soon as they are recorded, and the
// result as insulation.json (T2 measured: its files in t2/); a position discarded takes its files
// and the result with it.
//
// The set-up is kept between views (measure::InsulationSetup in kInsulationSettingsFileName, where the
// window keeps its own) and shown again when a view opens. The view and the window's run share
// the sound devices through the window's DeviceUse: while the run measures, Record and Measure T2
// are disabled (and refused with a text).
//
// Threading: UI thread only. A position records on a thread of its own, which posts its progress
// and its end to the view and never touches a widget.
#pragma once

#include "program/rtwindow/DeviceUse.h"
#include "program/rtwindow/Measure.h"

#include "insulation/Insulation.h"
#include "program/measure/InsulationSession.h"
#include "program/measure/Measurement.h"

#include <QDialog>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace rtwin {

class InsulationView : public QDialog {
public:
    // Table columns, in order (impact: L2 is Li, D DnT Dn R' are L'nT L'n, the rest empty).
    enum Column { kBand, kL1, kL2, kBackground, kCorrected, kT2, kD, kDnT, kDn, kRPrime, kColumns };

    // folder: where the recordings and insulation.json go (made when missing); devices: the
    // window's output and input (their channels taken from the view's own set-up); settingsFile:
    // where the set-up is kept (read now, written at every change; none: the defaults, not kept);
    // deviceUse: the devices' one user, shared with the window (none: the view alone uses them).
    InsulationView(std::filesystem::path folder, measure::StreamOptions devices,
                   std::optional<reverb::Calibration> calibration, SteadyNoiseProvider noise = EngineSteadyNoise(),
                   NoiseProvider bandNoise = EngineNoise(), std::optional<std::filesystem::path> settingsFile = std::nullopt,
                   std::shared_ptr<DeviceUse> deviceUse = nullptr, QWidget* parent = nullptr);
    ~InsulationView() override;

    // The buttons' actions. Record records the current position (while one records: stops it);
    // Repeat discards the last position recorded and records it again; Discard discards it.
    void Record();
    void Repeat();
    void Discard();
    // T2 from a reverberation result (results.json); false, with a message, when it is not one.
    bool OpenT2(const std::filesystem::path& resultsJson);
    // T2 measured: the reverberation measurement in the view's bands on the receiving room's
    // channel, its files in t2/ of the view's folder, then read from t2/results.json as OpenT2
    // reads a result (while it runs: stops it).
    void MeasureT2();

    // A session kept in `folder` opened to be looked at and continued: its set-up (its
    // kInsulationSetupFileName) taken, its positions recorded so far read in their order, and T2
    // from its t2/results.json where there is one; new positions are kept in that folder. False,
    // with a message and the view as it was, when the folder holds no session or a recording
    // of it cannot be read.
    bool OpenSession(const std::filesystem::path& folder);
    const std::filesystem::path& Folder() const { return m_folder; }

    bool Recording() const { return m_thread.joinable(); }
    const std::vector<measure::InsulationStep>& Steps() const { return m_steps; }
    int Recorded() const { return static_cast<int>(m_recorded.size()); }
    const std::optional<insulation::Result>& Result() const { return m_result; }
    QString LastMessage() const { return m_lastMessage; }
    // The gains of a shaped source, once its first pass is recorded and the next position begun.
    const std::optional<insulation::SourceShaping>& Shaping() const { return m_shaping; }
    // Where a shaped source's noise comes from (the engine's road unless replaced).
    void SetShapedNoise(ShapedNoiseProvider noise) { m_shapedNoise = std::move(noise); }

    // Widgets for tests and screenshots.
    QComboBox* KindCombo() const { return m_kind; }
    QSpinBox* SourceChannelBox() const { return m_sourceChannel; }
    QSpinBox* ReceiveChannelBox() const { return m_receiveChannel; }
    QDoubleSpinBox* SecondsBox() const { return m_seconds; }
    QSpinBox* PositionsBox() const { return m_positions; }
    QDoubleSpinBox* VolumeBox() const { return m_volume; }
    QDoubleSpinBox* AreaBox() const { return m_area; }
    QComboBox* FractionCombo() const { return m_fraction; }
    QComboBox* LowBandCombo() const { return m_from; }
    QComboBox* HighBandCombo() const { return m_to; }
    QComboBox* LevelCombo() const { return m_level; }
    QCheckBox* ShapedBox() const { return m_shaped; }
    QListWidget* StepList() const { return m_stepList; }
    QPushButton* RecordButton() const { return m_record; }
    QPushButton* MeasureT2Button() const { return m_measureT2; }
    QSpinBox* DecaysBox() const { return m_decays; }
    QLabel* CountdownLabel() const { return m_countdown; }
    QTableWidget* TableWidget() const { return m_table; }
    QLabel* RatingsLabel() const { return m_ratings; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Kept {
        std::vector<float> first, second;
        int rate = 0;
    };

    void FillBands();
    void SetUpChanged();
    measure::InsulationSetup Setup() const;
    void ApplySetup(const measure::InsulationSetup& setup);
    void KeepSettings();
    // Takes the devices for a position or the T2 run; false, with a message, while the window's
    // run has them.
    bool TakeDevices();
    void ReleaseDevices();
    measure::InsulationPlan Plan() const;
    insulation::Options AnalysisOptions() const;
    // The positions recorded (firstPass: those of a shaped source's first pass instead).
    insulation::Input Input(bool firstPass = false) const;
    bool ShapeFromFirstPass();
    QString ShapingText() const;   // the gains, a band after another
    void OnProgress(const measure::SteadyProgress& progress);
    void OnEnded(measure::SteadyRecording recording, int rate);
    void OnT2Progress(const measure::Progress& progress);
    void OnT2Ended(measure::Report report);
    void Refresh();
    void ShowMessage(const QString& text);
    void OpenT2WithDialog();

    std::filesystem::path m_folder;
    measure::StreamOptions m_devices;
    std::optional<reverb::Calibration> m_calibration;
    SteadyNoiseProvider m_noise;
    NoiseProvider m_bandNoise;
    ShapedNoiseProvider m_shapedNoise = EngineShapedNoise();
    std::optional<insulation::SourceShaping> m_shaping;
    QCheckBox* m_shaped = nullptr;
    std::optional<std::filesystem::path> m_settingsFile;
    std::shared_ptr<DeviceUse> m_deviceUse;
    int m_deviceListener = 0;

    QComboBox *m_kind = nullptr, *m_fraction = nullptr, *m_from = nullptr, *m_to = nullptr, *m_level = nullptr;
    QSpinBox *m_sourceChannel = nullptr, *m_receiveChannel = nullptr, *m_positions = nullptr;
    QDoubleSpinBox *m_seconds = nullptr, *m_volume = nullptr, *m_area = nullptr;
    QListWidget* m_stepList = nullptr;
    QPushButton *m_record = nullptr, *m_repeat = nullptr, *m_discard = nullptr, *m_openT2 = nullptr, *m_measureT2 = nullptr;
    QSpinBox* m_decays = nullptr;
    QLabel *m_countdown = nullptr, *m_t2Label = nullptr, *m_ratings = nullptr, *m_message = nullptr;
    QTableWidget* m_table = nullptr;

    std::vector<measure::InsulationStep> m_steps;
    std::vector<Kept> m_recorded;               // the steps recorded, in order
    std::optional<insulation::T2Table> m_t2;
    std::optional<insulation::Result> m_result;
    std::thread m_thread;                       // a position's recording or the T2 run
    std::unique_ptr<measure::Measurement> m_t2Run;
    std::atomic<bool> m_stop{false};
    QString m_lastMessage;
};

} // namespace rtwin
