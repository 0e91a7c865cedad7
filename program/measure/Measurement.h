// A reverberation measurement by interrupted noise: for each band, the band's noise file played
// in ON/OFF cycles on an output device while an input device of the same sound server records
// the room, then the recorded decays analysed.
//
// Each ON phase starts at another, random point of the band's file, so that the decays are
// independent (bursts that restart the same samples would average the same noise), and is
// switched on and off to the sample by a gated output stream. Where a switch-off lies in the
// recording is found by correlating what was played just before it with what was recorded: the
// output and input streams of a server have a latency of their own between them, and a room
// adds the sound's travel.
//
// ON and OFF: unless given, a first decay (ON kProbeOnSeconds, OFF until the recorded level has
// settled on the background) estimates the band's T; the counted cycles then run ON max(1 s, T)
// and OFF 2 T plus kBackgroundSeconds for the background. The first decay is not counted.
//
// Every band's raw recording is saved as "<label>.wav" (mono float, the noise's rate) in the
// output folder, with "<label>.offs.txt" (the switch-offs in seconds, one a line) beside it,
// and "results.json" there is rewritten after each band: what is measured is on disk before the
// next band starts. A band whose recording clips, or whose level leaves no valid value, ends
// with that outcome and the run goes on with the next band; a device that goes away or a Stop
// ends the run, keeping every band measured before.
//
// The rules of a band (program/measure/BandRun.h) read time as the streams' frames, so that a run
// on simulated streams (Run with Streams) goes faster than real time; a capture that stalls ends
// the run (InputStalled) within a few seconds, and closing the devices never waits without end.
//
// Threading: Run() belongs to one thread, which also answers the NoiseSource; Stop() may be
// called from any thread (a signal handler's flag, a window's button); the callbacks run on
// Run()'s thread. A window runs Run() on a worker of its own and posts what it shows.
#pragma once

#include "bands/Bands.h"
#include "program/measure/Analysis.h"
#include "program/measure/BandPlan.h"
#include "program/measure/Recordings.h"
#include "sound/OutputDevice.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace measure {

// A band of the run: the table's band, with the centre its noise is made at and its name.
struct BandId {
    BandId() = default;
    // The table's band at its exact centre.
    BandId(bands::Band band);
    // The band of fraction that label names ("125", "1k", "1.25k"; the table's names), its noise
    // made at centreHz (say a nominal 1000 Hz); std::invalid_argument for a name of no band.
    BandId(double centreHz, int fraction, std::string label);

    double centreHz = 0;  // mid-band frequency, Hz
    int fraction = 1;     // 1 octave, 3 third-octave: band.fraction
    std::string label;    // band.Label(): also the stem of the band's files
    bands::Band band;
};

// The band's noise file (mono 32-bit float), made or found by the engine's generation road on
// Run()'s thread; nullopt when it cannot be had (the source has shown or logged why), or when
// the run was stopped meanwhile.
using NoiseSource = std::function<std::optional<std::string>(const BandId& band)>;

struct Settings {
    std::vector<BandId> bands;
    std::string outputDevice;   // empty: the default output
    snd::ChannelChoice outputChannels = snd::ChannelChoice::Both; // one loudspeaker of a pair, or both
    std::string inputDevice;    // empty: the default input
    int inputChannel = 0;       // 0 the input's mono mix, 1..n one of its channels
    int decays = 3;             // counted decays per band, 1..100
    std::optional<double> onSeconds, offSeconds; // both or neither; seconds
    std::filesystem::path outFolder;
    std::optional<reverb::Calibration> calibration;
    unsigned seed = 0;          // of the ON phases' starting points; 0: from the clock
    int sourcePosition = 1;     // the loudspeaker's position (1 .. kMaxSourcePositions), kept in
                                // results.json: the grade counts source positions
    // Bands of this position an earlier run into outFolder measured: kept in results.json and in
    // the report's result before the bands of this run (which should not repeat them).
    std::vector<reverb::BandResult> measuredBefore;
    // For the set-up results.json records: the front end ("tess-cli", "tess-measure") and the
    // level the noise source makes the noise at, dB re full scale.
    std::string program;
    std::optional<double> levelDb;
};

enum class Phase { Preparing, On, Off, Analysing };

struct Progress {
    int band = 0, bands = 0;    // band counts from 0
    BandId id;
    int decay = 0, decays = 0;  // decay counts from 1; 0 is the first decay that estimates T
    Phase phase = Phase::Preparing;
    double secondsLeft = 0;     // of the phase
    double inputDbfs = -300;    // the input's level over the last 0.1 s
    // The band's ON and OFF times, seconds, once they are set (given, or fitted to the first
    // decay); 0 before.
    double onSeconds = 0, offSeconds = 0;
};

enum class BandEnd {
    Measured,    // analysed; `band` holds the values (some may still be null, see its flags)
    Clipped,     // the recording clipped: lower the level or the input's gain
    TooQuiet,    // the level above the background leaves no valid value
    NoSignal,    // the input heard nothing of the noise: a wrong device or channel, a muted input
    OffTooShort, // the OFF phases (given) end before the decay reaches the background: no values
    NoNoise,     // the noise file could not be had or read
    Stopped,     // Stop() during the band
    DeviceLost,  // the input or output went away during the band
    InputStalled, // the input delivered nothing while the output played on
};

struct BandOutcome {
    BandId id;
    BandEnd end = BandEnd::Measured;
    std::optional<reverb::BandResult> band;   // Measured and TooQuiet
    std::filesystem::path recording;    // the saved raw recording; empty when none was saved
    std::filesystem::path unsaved;      // a file of the band that could not be written; empty: none
    double onSeconds = 0, offSeconds = 0;
    double neededOffSeconds = 0;        // OffTooShort: 2 T + 1 s, T from the decays heard
};

enum class RunEnd {
    Done,        // every band ran (each with its own outcome)
    Stopped,
    DeviceLost,
    InputStalled, // the input stopped delivering: the run ended, the bands before kept
    Failed,      // a device could not be opened, or the output folder cannot be made or holds
                 // a measurement already (HoldsMeasurement)
    NotSaved,    // a band's recording, its switch-offs or results.json could not be written (a
                 // full disk): the run ended, everything written before kept; Report::unsaved
};

struct Report {
    RunEnd end = RunEnd::Done;
    std::string detail;                 // the devices' own reason, for a log (English)
    std::filesystem::path unsaved;      // NotSaved: the file that could not be written
    std::vector<BandOutcome> bands;
    reverb::Result result;              // the bands measured (and clipped), as written to results.json
};

// True when `folder` holds a measurement already: results.json, or a band's recording or its
// switch-offs (of any band, under the names FileStem gives). A run into it would replace them,
// so a run refuses such a folder (RunEnd::Failed) and a front end asks for another first. A run
// makes results.json at its start, exclusively: a folder is one run's from then on.
bool HoldsMeasurement(const std::filesystem::path& folder);

// Every file a run of these settings writes in its output folder: results.json and each band's
// recording and switch-offs. For a front end that must not let another output name one of them.
std::vector<std::filesystem::path> FilesOfRun(const Settings& settings);

// A session's own folder in `parent`: `prefix` and the local date and time
// ("rt-20270101-120000"), with "-2", "-3" ... when a session of the same second has it already;
// made at once (sys::CreateFreshFolder), so two windows or command lines never share one.
// nullopt when it cannot be made.
std::optional<std::filesystem::path> CreateSessionFolder(const std::filesystem::path& parent, const std::string& prefix);

class Streams;

class Measurement {
public:
    static constexpr double kProbeOnSeconds = PlanTimes::kProbeOnSeconds;
    static constexpr double kBackgroundSeconds = PlanTimes::kBackgroundSeconds;
    // A first decay waits at most this long for the level to settle.
    static constexpr double kProbeOffLimitSeconds = PlanTimes::kProbeOffLimitSeconds;

    using ProgressCallback = std::function<void(const Progress&)>;
    // After each band, once results.json holds it: the report so far (its result with the
    // position's decay curves), for a front end that shows each band as it ends.
    using BandCallback = std::function<void(const Report& soFar)>;

    explicit Measurement(Settings settings);
    Measurement(const Measurement&) = delete;
    Measurement& operator=(const Measurement&) = delete;

    // Runs every band on the user's sound server; returns when done, stopped or failed.
    Report Run(const NoiseSource& noise, const ProgressCallback& progress, const BandCallback& bandEnded = {});
    // The same on the given streams (opened and closed by the run).
    Report Run(Streams& streams, const NoiseSource& noise, const ProgressCallback& progress,
               const BandCallback& bandEnded = {});
    void Stop() { m_stop.store(true); }

private:
    bool WriteResults(const std::vector<BandOutcome>& outcomes, Report& report) const;

    Settings m_settings;
    std::atomic<bool> m_stop{false};
    std::string m_started;   // when Run began, for the record (LocalTimeText)
};

// The text shown for a band's outcome and a run's end (Japanese original, translated); empty for
// a band measured with values and a run done.
std::wstring OutcomeText(const BandOutcome& outcome);
std::wstring RunEndText(const Report& report);

// A calibrator's level at the input: the input recorded for `seconds` (the first half second, while
// the input settles, left out).
inline constexpr double kCalibratorFloorDbfs = -80.0; // below this no calibrator is heard

struct InputLevel {
    enum class End {
        Ok, NoDevice, Lost, Clipped, TooQuiet, Stopped,
        NotATone,        // the sound is not one tone (noise, several tones)
        WrongFrequency,  // a tone, but not at the calibrator's frequency
        NotSteady,       // the tone's level changes while it is recorded
    } end = End::Ok;
    double dbfs = -300;     // as LevelDbfs
    double toneHz = 0;      // the strongest frequency heard (0: not looked at)
    double frequencyHz = 1000; // the calibrator's frequency asked for
    std::string detail;     // the device's own reason (English), for NoDevice
};
// The recording checked as a calibrator at frequencyHz (CheckCalibrator, Calibration.h).
InputLevel MeasureInputLevel(const std::string& device, int channel, double seconds, const std::atomic<bool>& stop,
                             double frequencyHz = 1000.0);

} // namespace measure
