// Reverberation time per band from recordings of interrupted noise: the analysis, its results
// and their text, CSV and JSON forms.
//
// A recording holds repeated cycles of noise switched on and off in a room. For each band the
// recording is filtered, the decays after every switch-off are aligned on it and averaged as
// energy (ensemble average), the background energy is subtracted, and straight lines are fitted
// to the averaged decay in dB: EDT over 0 .. -10 dB, T20 over -5 .. -25 dB, T30 over -5 .. -35 dB,
// each extrapolated to a 60 dB decay. Several recordings (one per microphone position) combine
// into one result. References for the quantities:
//   ISO 3382-1:2009  EDT, T20, T30, curvature, the standard deviations of T20 and T30 (A.2)
//   ISO 3382-2:2008  interrupted noise, time-reversed filtering (7.3), grades (table 1)
//   IEC 61260-1:2014 the class 1 mask of the analysis filters (dsp/ClassOneMask.h)
//   Lundeby, Vigran, Bietz, Vorländer, Acustica 81 (1995): ending the evaluated decay where it
//   meets the background, found by iteration.
//
// The analysis filters are fourth-order Butterworth band-passes (geometric symmetry, -3 dB at the
// nominal band edges), applied in the frequency domain and run backwards in time: a band's value
// at time t depends only on the recording from t on, so the filter's own ringing falls before a
// switch-off and does not lengthen a short decay. The band energy is taken from the analytic
// signal, so it has no ripple at twice the band frequency.
//
// Cost and memory: linear in the recording's length. A recording of up to about 85 s at 48 kHz is
// transformed whole (padded by 1 s to a power of two, at most 2^22 points); a longer one in
// pieces of 2^21 points (44 s at 48 kHz, 32 MiB of transform), each band filtered from each
// piece's transform over at most four points per millisecond (the band's bins folded onto them)
// and keeping only its averaged decay. The samples are read from a RecordingSource a stretch at a
// time, a few times over (the mean, the broadband level twice, the stretch about each
// switch-off, the pieces), and none of its levels is held whole: the switch-off search keeps
// only every 16th point of the 0.1 s level for its spread (8 bytes a 10 ms, some 3 MiB an hour),
// so a WaveFileSource analyses an hour at 48 kHz in under 100 MiB. Switch-offs found in band
// noise keep, while they are sought, each cycle's broadband energy from 0.5 s before its
// switch-off to the next ON phase (8 bytes a block: some 25 MiB for an hour of 3 s OFF phases). A Recording in memory is read
// through a MemorySource the same way. bench/reverb_bench.cpp and bench/reverb_long_bench.cpp
// measure it.
//
// Threading: every function is reentrant; Analyze works on its arguments only (the transforms it
// calls may use a second thread of their own, see dsp/Fft.h).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reverb {

// ---- bands -------------------------------------------------------------------------------------

// Bands are named by their fraction (1 octave, 3 third-octave) and their base-ten exponent x:
// mid-band frequency 1000 * 10^(0.3 x) Hz for octaves, 1000 * 10^(0.1 x) Hz for third-octaves.
// They are the band table's (bands/Bands.h, bands::Band{fraction, x}); these functions read it.
inline constexpr int kOctaveFirst = -4, kOctaveLast = 3;          // 63 Hz .. 8 kHz
inline constexpr int kThirdFirst = -13, kThirdLast = 10;          // 50 Hz .. 10 kHz
inline constexpr int kOctaveDefaultFirst = -3, kOctaveDefaultLast = 2;   // 125 Hz .. 4 kHz
inline constexpr int kThirdDefaultFirst = -10, kThirdDefaultLast = 7;    // 100 Hz .. 5 kHz

double CentreHz(int fraction, int exponent);
// Nominal band edges: the mid-band frequency times 10^(-+0.15) (octaves) or 10^(-+0.05) (thirds).
double LowerEdgeHz(int fraction, int exponent);
double UpperEdgeHz(int fraction, int exponent);
// Bandwidth B of the standard deviations: 0.71 fc for octaves, 0.23 fc for third-octaves, Hz.
double StatisticalBandwidthHz(int fraction, int exponent);
// The nominal name of a band: "63", "125", "1k", "1.25k", "3.15k", "10k".
std::string BandLabel(int fraction, int exponent);

// The analysis filter's gain at hz relative to mid-band, in dB (-infinity where it is cut off,
// about 80 dB down). The magnitude of what Analyze applies; checked against the class 1 mask.
double AnalysisFilterGainDb(int fraction, int exponent, double hz);

// ---- input -------------------------------------------------------------------------------------

// One microphone position: one channel of samples and, when the switch-off instants are known
// (a measurement that switched the noise itself), those instants.
struct Recording {
    std::vector<float> samples;   // full scale 1.0
    double sampleRate = 0.0;      // Hz, at least kMinSampleRate
    std::vector<double> offs;     // switch-off instants in seconds from the first sample,
                                  // ascending; empty: found from the recording's level
    std::string name;             // for the caller's messages (a file name); may be empty
};

inline constexpr double kMinSampleRate = 16000.0;   // Hz

enum class LoadError {
    CannotOpen,      // the file cannot be opened (errno tells why)
    NotWave,         // not a WAV file, or its chunks are damaged
    Unsupported,     // a format other than PCM 8/16/24/32 or float 32/64
    NoSuchChannel,   // the file has fewer channels than the one asked for
    CannotRead,      // the samples cannot be read
    RateTooLow,      // below kMinSampleRate
};

// Reads channel `channel` (0-based) of a WAV file (path in UTF-8) into a recording without offs.
// nullopt on failure, with the reason in *error when error is not null.
std::optional<Recording> LoadRecording(const std::string& path, int channel, LoadError* error = nullptr);

// The samples of one recording as the analysis reads them: any stretch by its offset, in any
// order and as often as it asks (it reads a recording a few times over, and the pieces it filters
// overlap), so that a recording of any length is analysed without being held in memory. A
// recording in memory (MemorySource) and a WAV file (WaveFileSource) feed the same analysis and
// give the same values to the bit.
class RecordingSource {
public:
    virtual ~RecordingSource() = default;
    virtual double SampleRate() const = 0;   // Hz
    virtual std::size_t Size() const = 0;    // samples
    // Samples [from, from + count) into out, full scale 1.0 (from + count <= Size()). False
    // when they cannot be read.
    virtual bool Read(std::size_t from, std::size_t count, float* out) = 0;
};

// A recording's samples in memory, not copied: the recording outlives the source.
class MemorySource final : public RecordingSource {
public:
    explicit MemorySource(const Recording& recording) : m_recording(recording) {}
    double SampleRate() const override { return m_recording.sampleRate; }
    std::size_t Size() const override { return m_recording.samples.size(); }
    bool Read(std::size_t from, std::size_t count, float* out) override;

private:
    const Recording& m_recording;
};

// Channel `channel` (0-based) of a WAV file held open and read a stretch at a time: any file
// LoadRecording reads, with the same samples, in some 256 KiB of memory however long it is.
class WaveFileSource final : public RecordingSource {
public:
    // The file at path (UTF-8); nullptr on failure, with the reason in *error when error is not
    // null (LoadRecording's reasons).
    static std::unique_ptr<WaveFileSource> Open(const std::string& path, int channel, LoadError* error = nullptr);
    ~WaveFileSource() override;
    double SampleRate() const override;
    std::size_t Size() const override;
    bool Read(std::size_t from, std::size_t count, float* out) override;

private:
    struct File;
    explicit WaveFileSource(std::unique_ptr<File> file);
    std::unique_ptr<File> m_file;
};

// One microphone position read from a source: Recording's switch-offs and name beside it.
struct SourceRecording {
    RecordingSource* source = nullptr;   // not owned; outlives the analysis
    std::vector<double> offs;
    std::string name;
};

// ---- options -----------------------------------------------------------------------------------

// A calibration of the input: the level in dBFS a calibrator of referenceDbSpl reads at.
struct Calibration {
    Calibration() = default;
    Calibration(double dbfs, double reference = 94.0, std::string when = {})
        : dbfsAtReference(dbfs), referenceDbSpl(reference), date(std::move(when))
    {
    }
    double dbfsAtReference = 0.0;
    double referenceDbSpl = 94.0;
    std::string date;   // when the calibrator was read, local "YYYY-MM-DD HH:MM"; empty: not known
};

struct Options {
    int fraction = 1;                    // 1 octaves, 3 third-octaves
    std::optional<int> first, last;      // band exponents; unset: the default range of the fraction
    std::optional<Calibration> calibration;   // set: levels in dB SPL, otherwise in dBFS
};

// The level in dBFS of a mean square (full scale 1.0): a full-scale sine reads 0 dBFS.
double DbfsOfMeanSquare(double meanSquare);

// ---- results -----------------------------------------------------------------------------------

// What limits a band's values. Range nulls the value it concerns; the others keep it and warn.
enum Flag : unsigned {
    kFlagRange = 1,       // a fit's bottom is less than 10 dB above the background
                          // (EDT needs 20 dB of range, T20 35 dB, T30 45 dB)
    kFlagBt = 2,          // B x T below 4: the filter may shorten the decay
    kFlagCurved = 4,      // curvature C = 100 (T30 / T20 - 1) beyond +-10 % and beyond twice
                          // the chance scatter of T30 - T20, sqrt(sigmaT20^2 - sigmaT30^2)
    kFlagNonlinear = 8,   // the non-linearity xi of T20 or T30 above 10 per mille (ISO 3382-2
                          // Annex B: the decay is not straight over the fit), or a fit that
                          // does not fall (value null)
    kFlagShort = 16,      // the OFF phases end before the decay reaches a fit's bottom (value
                          // null), or no cycle has ON and OFF phases long enough
    kFlagDropout = 32,    // the recording held samples that are not numbers (NaN, infinite),
                          // taken as silence; PositionResult::dropouts says where
    kFlagClipped = 64,    // the band's recording clipped: the band was not analysed (values null)
};
// "range", "bt", "curved", "nonlinear", "short", "dropout", in that order, then "clipped".
std::vector<std::string> FlagNames(unsigned flags);

// A straight line fitted to the decay: level = interceptDb + slopeDbPerSecond * t, fitted over
// fromSeconds .. toSeconds after the switch-off.
struct Fit {
    double seconds = 0.0;          // the 60 dB decay time the slope gives
    double correlation = 0.0;      // Pearson's r of the points (negative for a decay)
    double slopeDbPerSecond = 0.0;
    double interceptDb = 0.0;
    double fromSeconds = 0.0, toSeconds = 0.0;
};

// A band's averaged decay at one position, for plotting: levels re the steady level.
struct DecayCurve {
    double stepSeconds = 0.0;           // between points
    double startSeconds = 0.0;          // time of the first point re the switch-off (negative)
    std::vector<float> levelDb;         // the ensemble average as measured
    std::vector<float> compensatedDb;   // background subtracted; NaN past truncationSeconds
    double backgroundDb = 0.0;          // the background re the steady level
    double truncationSeconds = 0.0;     // where the decay meets the background
    std::optional<Fit> edt, t20, t30;   // the fits made (a value nulled by `range` has none)
};

struct BandResult {
    int fraction = 1;
    int exponent = 0;
    double centreHz = 0.0;
    std::optional<double> edtSeconds, t20Seconds, t30Seconds;
    std::optional<double> sigmaT20Seconds, sigmaT30Seconds;   // ISO 3382-1 A.2
    std::optional<double> correlationEdt, correlationT20, correlationT30;
    // The non-linearity parameter xi = 1000 (1 - r^2) of the T20 and T30 fits, per mille
    // (ISO 3382-2 Annex B); set with its value.
    std::optional<double> xiT20PerMille, xiT30PerMille;
    double steadyDb = 0.0;       // in the result's level unit (NaN, written null, without decays)
    double backgroundDb = 0.0;
    double rangeDb = 0.0;        // steadyDb - backgroundDb
    std::optional<double> curvaturePercent;
    int decays = 0;              // decays averaged per position (the fewest of any position);
                                 // 0: none usable (levels NaN, flag short)
    int positions = 0;           // positions combined (a sigma counts those with its value)
    unsigned flags = 0;          // Flag bits
    DecayCurve curve;            // filled in the results of single positions only
    // The ON and OFF phases a measurement played for the band, s; none for a recording analysed.
    std::optional<double> onSeconds, offSeconds;
};

enum class Grade { Survey, Engineering, Precision };
const char* GradeName(Grade grade);   // "survey", "engineering", "precision"
std::optional<Grade> ParseGrade(std::string_view name);
// The grade of ISO 3382-2 table 1 that N positions of n decays each reach: survey from 2
// positions, engineering from 6 positions of 2 decays, precision from 12 positions of 3 decays.
std::optional<Grade> GradeOf(int positions, int decaysPerPosition);

struct PositionResult {
    std::string name;                 // the recording's name
    std::vector<double> offs;         // the switch-off instants used, s (given, or found: the
                                      // decays of band-limited noise found so are aligned a
                                      // little after them, by the instants' own scatter)
    std::vector<double> dropouts;     // where runs of non-finite samples start, s (flag dropout)
    std::vector<BandResult> bands;    // positions == 1, with the decay curves
};

// What a result was measured or analysed with, kept beside its values so that a report of it
// stands on its own. Empty strings and unset values are not known (written null).
struct SetUp {
    std::string dateTime;                  // local time it began, "YYYY-MM-DD HH:MM:SS +ZZZZ"
    std::string program, version;          // the front end ("tess-cli", "tess-measure"), its version
    std::string outputDevice, inputDevice; // the devices' names; "default" for the default device
    std::string outputChannels;            // "left", "right", "both"
    std::optional<int> inputChannel;       // 0 the input's mono mix, 1..n one channel
    std::optional<double> levelDb;         // the noise's level, dB re full scale
    std::optional<int> decays;             // counted decays asked per band
    std::optional<double> onSeconds, offSeconds;   // asked; none: fitted to each band's T
};

struct Result {
    std::vector<BandResult> bands;           // the positions combined, lowest band first
    std::optional<Grade> grade;              // none below survey (a single position)
    bool splLevels = false;                  // levels in dB SPL (calibrated), else dBFS
    std::optional<Calibration> calibration;  // the calibration of those dB SPL, when known
    std::vector<PositionResult> positions;   // one per recording or position measured
    std::optional<SetUp> setUp;              // how it was made, when the front end said
};

// ---- analysis ----------------------------------------------------------------------------------

enum class AnalysisError {
    NoRecording,        // no recordings given
    RateTooLow,         // a recording below kMinSampleRate
    BadBands,           // fraction not 1 or 3, or first/last outside the fraction's bands
    BandAboveNyquist,   // a band's upper edge at or above 0.95 x half the sample rate
    BadOffs,            // given offs not ascending, or outside the recording
    NoDecays,           // no switch-off found, or none with a usable ON and OFF phase
    CannotRead,         // a source's samples could not be read (a file cut short meanwhile)
};

struct AnalysisFailure {
    AnalysisError error = AnalysisError::NoRecording;
    int position = -1;     // the recording concerned (0-based), -1 for all
};

// Analyses each recording and combines them. nullopt on failure, described in *failure when
// failure is not null.
std::optional<Result> Analyze(const std::vector<Recording>& positions, const Options& options,
                              AnalysisFailure* failure = nullptr);
// The same from sources: what Analyze above does through a MemorySource on each recording.
// A source that cannot be read is AnalysisError::CannotRead.
std::optional<Result> Analyze(const std::vector<SourceRecording>& positions, const Options& options,
                              AnalysisFailure* failure = nullptr);

// Positions analysed apart (a measurement that records one position after another) combined as
// Analyze combines its recordings: each band, matched by fraction and exponent, from the
// positions that have it, lowest band first; the grade from the fewest positions and decays of
// any band. The positions are kept in the result; the combined bands have no curves.
Result CombinePositions(std::vector<PositionResult> positions, bool splLevels);

// The switch-off instants (s) the analysis finds in a recording by its broadband level, as a
// meter's trigger does; empty when the level does not show ON and OFF phases 20 dB apart. In
// band-limited noise (most of its energy in one octave) each is the likeliest instant for the
// decays' energies, an exponential of one decay rate: it scatters by about tau / sqrt(B L)
// (energy decay time tau, noise bandwidth B, 20 dB of decay of length L), some 15 to 30 ms in an
// octave at 125 Hz in a room of 1.4 s, a few ms at 1 kHz, and is not late or early on average.
std::vector<double> FindSwitchOffs(const Recording& recording);
std::vector<double> FindSwitchOffs(RecordingSource& source);

// ---- writers and reader ------------------------------------------------------------------------

// A text table, one band a line, values in seconds and dB ("-" where null), with the column
// heads: band, Hz, EDT, T20, T30, sT20, sT30, xi20, xi30, steady, bg, range, C%, n, N, flags
// (xi in per mille). Language-free:
// the grade and level unit are for the caller to say in the user's language.
std::string FormatTable(const Result& result);
// The same columns as CSV, heads as the JSON keys, empty fields where null.
std::string FormatCsv(const Result& result);
// {"bands": [{"centre_hz", "fraction", "edt_s", "t20_s", "t30_s", "sigma_t20_s", "sigma_t30_s",
// "xi_t20_permille", "xi_t30_permille", "steady_db", "background_db", "range_db",
// "curvature_pct", "decays", "positions", "flags"}],
//  "grade", "level_unit"}, null where not valid; "level_unit" is "dBFS" or "dB SPL"; with a known
// calibration also "calibration": {"dbfs_at_reference", "reference_db_spl"}, so that what reads the
// recordings later (tess-cli level analyze) reads them in the same dB SPL.
std::string FormatJson(const Result& result);
// Reads what FormatJson writes (any order of keys, any white space; unknown keys ignored), and
// the files written before the xi keys were added (their xi null).
// The positions and their curves come back as written (see below). nullopt when the text is not
// of that schema, with a short English reason in *error for a developer.
std::optional<Result> ParseJson(std::string_view text, std::string* error = nullptr);

// What the forms above carry for a report, added after the keys above (a reader of the older
// files finds every key it knew where it was):
// - CSV: after "flags", "band" (the nominal name: "125", "1k"), "level_unit" and "grade" (the
//   same on every row; empty grade below survey).
// - JSON: "measurement" (the set-up: "date", "program", "version", "output_device",
//   "output_channels", "input_device", "input_channel", "level_db", "decays", "on_s", "off_s";
//   null where not known), "date" in "calibration" (when the calibrator was read), and
//   "positions": [{"name", "offs", "bands", "grade", "level_unit"}], each position's bands with
//   the keys of the combined ones and "band", "on_s", "off_s" and "decay" (the averaged decay for
//   pictures: "step_s", "start_s", "level_db", "compensated_db", "background_db",
//   "truncation_s", and the fits "edt", "t20", "t30" as {"seconds", "correlation",
//   "slope_db_per_s", "intercept_db", "from_s", "to_s"}). The decay keeps at most
//   kStoredDecayPoints points, each the mean in dB of the samples it stands for.
// The combined bands also carry "band". A band flagged clipped has null values.
inline constexpr std::size_t kStoredDecayPoints = 600;

} // namespace reverb
