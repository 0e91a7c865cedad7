// What the measurement window asks of the layers below it, in one place: the device lists and
// the file its device choices are kept in, the input level, the bands offered, the run of a
// measurement and the input's calibration. Results are the analysis's own (reverb::Result,
// reverb::BandResult with its decay curve), written and read by its writers and reader.
//
// Threading: the free functions may be called from any thread. A Run is started and stopped by
// the window's thread; its callbacks arrive on the run's own thread (see Run).
#pragma once

#include "level/BandMeter.h"
#include "level/Meter.h"
#include "program/engine/Selection.h"
#include "program/measure/Calibration.h"
#include "program/measure/InsulationSession.h"
#include "program/measure/Measurement.h"
#include "program/measure/Recordings.h"
#include "sound/MeasureDevices.h"
#include "sound/OutputDevice.h"
#include "reverb/Reverb.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rtwin {

// The folder a session's recordings go to until they are saved: Measurements/<date-time>/ in
// the program folder (the engine's, shared with the window and the command line), made now and
// this session's alone (measure::CreateSessionFolder: "-2" ... after a session of the same second).
std::filesystem::path NewSessionFolder();

// ---- devices and the input level --------------------------------------------------------------

// The sound server's devices as they are now, in its order (the default is the empty name).
std::vector<std::string> OutputDeviceNames();
std::vector<std::string> InputDeviceNames();

// Where the window keeps its device choices between starts (snd::MeasureDevices): beside the
// settings file of the program folder, where `tess-cli rt measure` finds them too.
std::filesystem::path DevicesFile();

// The window's own choices besides its devices, kept in a sibling of the devices file
// (kWindowSettingsFileName beside DevicesFile()), in the same line format (snd::ReadChoiceLines):
//   line 1  the bands: "octave" or "third"
//   line 2  the lowest band of the range, by its label ("125", "1.25k")
//   line 3  the highest band of the range
//   line 4  the level the noise is made at, dB (0 .. -60 in the main window's steps)
//   line 5  the decays per position (1 .. kMaxDecays)
//   line 6  the start delay, seconds (0 .. kMaxStartDelaySeconds)
//   line 7  the decay time reported: "t20" or "t30"
// Written whole (sys::WriteWholeFile) at every change. No file, or one this window did not write
// (a value out of its range), reads as the defaults.
inline constexpr const char* kWindowSettingsFileName = "MeasureWindow.txt";
inline constexpr int kMaxDecays = 100;
inline constexpr int kMaxStartDelaySeconds = 60;
// The decay time a set reports as the room's T (ISO 3382-2 names T20 and T30; T30 needs 10 dB
// more range above the background).
enum class Reported { T20, T30 };
struct WindowSettings {
    int fraction = 1;
    int first = reverb::kOctaveDefaultFirst, last = reverb::kOctaveDefaultLast; // band exponents
    int levelDb = 0;
    int decays = 3;
    int startDelaySeconds = 0;
    Reported reported = Reported::T20;
    bool operator==(const WindowSettings&) const = default;
};
WindowSettings ReadWindowSettings(const std::filesystem::path& file);
// False with the reason in `error` when the file cannot be written.
bool WriteWindowSettings(const std::filesystem::path& file, const WindowSettings& settings, std::string& error);

// The sound insulation view's set-up, kept between views in kInsulationSettingsFileName beside
// kWindowSettingsFileName, in the format a session keeps its own (measure::InsulationSetup),
// written whole at every change.
inline constexpr const char* kInsulationSettingsFileName = "InsulationView.txt";
inline constexpr int kMaxInsulationChannel = 32;
inline constexpr double kMinPositionSeconds = 1, kMaxPositionSeconds = 300;
inline constexpr int kMaxInsulationPositions = 20;
inline constexpr double kMaxVolumeM3 = 100000, kMaxAreaM2 = 10000;
// The bands the view offers: third-octaves 50-5000 Hz, octaves 63-4000 Hz (exponents from 1 kHz).
inline constexpr int kInsulationThirdLow = -13, kInsulationThirdHigh = 7, kInsulationOctaveLow = -4, kInsulationOctaveHigh = 2;
// A set-up the view offers (its channels, times, rooms, bands and level in its ranges): a kept
// one that is not, or no set-up at all, reads as nullopt and the view shows its defaults.
std::optional<measure::InsulationSetup> ReadInsulationViewSetup(const std::filesystem::path& file);

// A live view of an input's level for the meter while nothing is measured: the level and the
// peak of what arrived since the last Poll.
class InputMonitor {
public:
    InputMonitor();
    ~InputMonitor();
    InputMonitor(const InputMonitor&) = delete;
    InputMonitor& operator=(const InputMonitor&) = delete;

    // device: one of InputDeviceNames() or empty; channel 0 the mono mix, 1..n one channel.
    bool Open(const std::string& device, int channel, std::string& error);
    void Close();
    bool IsOpen() const;

    struct Reading {
        bool any = false;          // samples arrived since the last Poll
        double rmsDbfs = -300;     // 10 log10 of their mean square (full-scale sine: -3 dBFS)
        double peakDbfs = -300;    // 20 log10 of their largest magnitude
        bool clipped = false;      // a sample at full scale
        bool lost = false;         // the device went away
    };
    Reading Poll();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The sound level meter's view of an input: the third-octave bands' time-weighted levels
// (level::BandMeter), the broadband level with the chosen frequency and time weighting
// (level::Meter), and a run of a set length whose Leq and maximum stay once it ends. Levels in
// dBFS (a full-scale sine at 0 dBFS); the view adds the calibration's step.
class LevelMonitor {
public:
    LevelMonitor();
    ~LevelMonitor();
    LevelMonitor(const LevelMonitor&) = delete;
    LevelMonitor& operator=(const LevelMonitor&) = delete;

    // device: one of InputDeviceNames() or empty; channel 0 the mono mix, 1..n one channel.
    bool Open(const std::string& device, int channel, std::string& error);
    void Close();
    bool IsOpen() const;
    // New weightings start the meters again (and end a run).
    void SetWeightings(level::FrequencyWeighting frequency, level::TimeWeighting time);
    // A run of `seconds` from now: its Leq, maximum and time start at zero.
    void StartRun(double seconds);
    void StopRun();

    struct Reading {
        bool lost = false;                // the device went away
        bool clipped = false;             // a sample at full scale since the last Poll
        std::vector<int> exponents;       // the bands, third-octaves by the analysis's exponent
        std::vector<double> bandDb;       // each band's time-weighted level now
        std::vector<double> bandLeqDb;    // each band's Leq over the run (or since the start)
        double levelDb = -INFINITY;       // broadband, weighted: LAF, LCS, ...
        double leqDb = -INFINITY;         // over the run (or since the start)
        double maxDb = -INFINITY;         // of the weighted level over the run
        double runSeconds = 0;            // measured of the run (or since the start)
        double runLength = 0;             // the run's length; 0 before any run
        bool running = false;             // a run is measuring
    };
    Reading Poll();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ---- bands -----------------------------------------------------------------------------------

// The bands a fraction offers (1 octaves 63 Hz .. 8 kHz, 3 third-octaves 50 Hz .. 10 kHz) by the
// analysis's exponent, and the default range of each (125 Hz .. 4 kHz, 100 Hz .. 5 kHz): the
// analysis's own (reverb/Reverb.h).
std::vector<int> OfferedExponents(int fraction);
int DefaultFirstExponent(int fraction);
int DefaultLastExponent(int fraction);

// ---- calibration -------------------------------------------------------------------------------

// The calibration stored for an input device, beside the settings file of the program folder.
std::optional<reverb::Calibration> LoadCalibration(const std::string& inputDevice);

// The calibrator step: the input's level while a calibrator sounds, recorded for
// kCalibratorSeconds (as the command line's step). Blocks; stop ends it early.
inline constexpr double kCalibratorSeconds = 3.0;
measure::InputLevel MeasureCalibrator(const std::string& inputDevice, int channel, const std::atomic<bool>& stop,
                                      double frequencyHz = measure::kCalibratorHz);
// The calibrator's level checked and kept (or refused, the previous calibration staying), as
// `tess-cli calibrate` keeps it; CalibrationStepText says what happened.
measure::CalibrationStep KeepCalibration(const std::string& inputDevice, const measure::InputLevel& level,
                                         double referenceDbSpl);

// ---- a saved set -------------------------------------------------------------------------------

// A saved set opened again: the table its results.json holds, and its positions with their decay
// curves, as results.json keeps them (or, from a set saved before it kept them, read back from
// the recordings beside it: position-<n>/, each band analysed again from its recording and
// switch-offs with the set's calibration), with the folder of each one's recordings (empty when
// there is none) and its source.
struct OpenedSet {
    reverb::Result table;
    std::vector<reverb::PositionResult> positions;
    std::vector<std::filesystem::path> folders;
    std::vector<int> sources;
};
// nullopt when resultsJson is no regular file of at most maxBytes, or not a set's results.
std::optional<OpenedSet> ReadSavedSet(const std::filesystem::path& resultsJson, std::size_t maxBytes);

// ---- the run -----------------------------------------------------------------------------------

// The measurement's own settings (devices, decays, ON and OFF, calibration, the position's
// folder in outFolder), its bands given as the window offers them: a range of the analysis's
// band exponents of one fraction, with the level the noise is made at.
struct RunSettings : measure::Settings {
    int fraction = 1;
    int first = reverb::kOctaveDefaultFirst, last = reverb::kOctaveDefaultLast; // band exponents
    int levelDb = 0;                         // 0 .. -60
    // measuredBefore (measure::Settings): the bands this position has measured already (a run
    // stopped and started again), not measured again, their recordings left as they are.
};

// The bands of a range not measured yet, lowest first: what a Start measures.
std::vector<bands::Band> BandsToMeasure(const RunSettings& settings);

// The positions combined, graded by ISO 3382-2 with the source of each (measure::GradeOf).
reverb::Result CombinePositions(std::vector<reverb::PositionResult> positions, const std::vector<int>& sources,
                                bool splLevels);

struct RunCallbacks {
    std::function<void(const measure::Progress&)> progress;
    // The bands of this position measured so far, each time one more has ended, and once more
    // at the end with their decay curves (the window combines positions with
    // reverb::CombinePositions); problem: what limited the bands, in the user's language, or empty.
    std::function<void(const reverb::PositionResult& position, const std::wstring& problem)> bands;
    // Last: how the position ended, with a message in the user's language (empty when done).
    std::function<void(measure::RunEnd end, const std::wstring& message)> finished;
};

// One position's measurement on a thread of its own. Start returns at once; the callbacks arrive
// on the run's thread, finished last. Stop may be called from any thread; what was measured
// before it is kept (bands has been called with it).
class Run {
public:
    virtual ~Run() = default;
    virtual void Start(const RunSettings& settings, RunCallbacks callbacks) = 0;
    virtual void Stop() = 0;
    // Waits for the run's thread (after finished).
    virtual void Join() = 0;
};
// A band's noise: the path of a mono float WAV file of the band at the level, or none when it
// cannot be had, with why (the engine's own words, in the user's language; may be empty).
struct BandNoise {
    BandNoise(std::optional<std::string> file = std::nullopt, std::wstring why = {})
        : path(std::move(file)), problem(std::move(why))
    {
    }
    std::optional<std::string> path;
    std::wstring problem;
};
// Where a run's band noise comes from (none as well when stop became true while it was made).
// Called on the run's thread.
using NoiseProvider =
    std::function<BandNoise(const measure::BandId& band, int levelDb, const std::atomic<bool>& stop)>;
// The engine's one road, run on the run's thread: the file the command line makes for the band,
// in the program folder's cache, made with the band filter when it is not there yet.
NoiseProvider EngineNoise();
// The steady noise of a sound insulation position: the program's whole pink noise (All Pass) at
// the level, on the same road.
using SteadyNoiseProvider = std::function<BandNoise(int levelDb, const std::atomic<bool>& stop)>;
SteadyNoiseProvider EngineSteadyNoise();
// The steady noise of a shaped source: the program's source noise through the equaliser of gains
// (engine::BandGains), at the level, on the same road.
using ShapedNoiseProvider =
    std::function<BandNoise(const engine::BandGains& gains, int levelDb, const std::atomic<bool>& stop)>;
ShapedNoiseProvider EngineShapedNoise();

std::unique_ptr<Run> MakeRun(NoiseProvider noise);

// What a position begun now with settings records (measure::SetUpOf, as the window's program).
reverb::SetUp WindowSetUp(const RunSettings& settings);

} // namespace rtwin
