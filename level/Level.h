// Band levels of a recording: the equivalent continuous level Leq of each octave or third-octave
// band over the recording (or a span of it), through the analysis's own band filters, with the
// broadband levels LAeq, LCeq and LZeq. Several recordings are positions of one room: their band
// levels are averaged as energy, and each position's own levels are kept.
//
// Levels read as the rest of the program reads them: dBFS, where a full-scale sine is 0 dBFS, or,
// with a calibration, dB SPL.
//
// Method: the mean power spectrum of the span (sine-windowed blocks of 2^16 points overlapping by
// half, whose squared windows add up to one at every sample, so that the spectrum's sum is the
// span's mean square and each sample weighs the same, as in Leq), weighted by
// each band filter's squared magnitude (reverb::AnalysisFilterGainDb: fourth-order Butterworth,
// class 1) or by the A and C weightings (IEC 61672-1:2013, 5.5 and Annex E: the analytic
// expressions), and summed. A steady signal's band level so found equals what the band filter run
// over the signal in time would give, to the spectrum's resolution (0.73 Hz at 48 kHz); a span
// shorter than a block is one block of its own length. Cost: linear in the span's length; memory:
// the samples read and two blocks.
//
// A live run feeds a Span as the samples come (Add) and combines it with Combine, the same recipe
// Analyze runs on recordings: a Span keeps only the samples of the blocks not yet transformed and
// the last kEdgeSeconds (about two blocks), whatever its length, once it is longer than a block.
//
// Threading: every function is reentrant; a Span belongs to one thread.
#pragma once

#include "reverb/Reverb.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace level {

struct Options {
    int fraction = 3;                         // 1 octaves, 3 third-octaves
    std::optional<int> first, last;           // band exponents (reverb's); unset: the fraction's default range
    std::optional<double> fromSeconds, toSeconds;   // the span; unset: the whole recording
    std::optional<reverb::Calibration> calibration; // set: dB SPL
};

struct Position {
    std::string name;              // the recording's file name
    double seconds = 0;            // the span's length
    std::vector<double> leqDb;     // per band, lowest first
    double laeqDb = 0, lceqDb = 0, lzeqDb = 0;
};

struct Band {
    int exponent = 0;
    double nominalHz = 0;          // as people write it: 100, 125, 1000, 1250
    double centreHz = 0;           // exact: 1000 * 10^(3x / 10b)
    std::string label;             // "125", "1k", "1.25k"
    double leqDb = 0;              // energy average over the positions
};

struct Result {
    bool spl = false;              // dB SPL, else dBFS
    int fraction = 3;
    std::vector<Band> bands;
    std::vector<Position> positions;
    double laeqDb = 0, lceqDb = 0, lzeqDb = 0;   // energy averages over the positions
};

enum class Error {
    EmptySpan,        // --from/--to leave no sample, or lie outside the recording
    NoBands,          // the band range is empty or outside the fraction's bands
    CannotRead,       // a recording's samples could not be read (a file cut short meanwhile)
};

struct Outcome {
    std::optional<Result> result;
    std::optional<Error> error;
    std::string detail;            // the recording that caused the error
};

// The A and C weightings at hz, dB (0 at 1 kHz to within 0.001 dB).
double AWeightingDb(double hz);
double CWeightingDb(double hz);

// The nominal frequency of a band as people write it (31.5, 63, 125, 1000, 1250, 3150).
double NominalHz(int fraction, int exponent);

Outcome Analyze(const std::vector<reverb::Recording>& positions, const Options& options);
// The same from sources read a piece at a time (reverb::WaveFileSource: a recording of any length
// in a few blocks' memory), with the same levels; a recording's name is its SourceRecording's.
Outcome Analyze(const std::vector<reverb::SourceRecording>& positions, const Options& options);

// One position's samples fed as they come: the running part of Analyze. Options' span
// (fromSeconds, toSeconds) does not apply: a Span is the span.
class Span {
public:
    Span(std::string name, double sampleRate);
    ~Span();
    Span(Span&&) noexcept;
    Span& operator=(Span&&) noexcept;

    void Add(const float* samples, std::size_t count);
    double Seconds() const;
    std::size_t Samples() const;
    const std::string& Name() const { return m_name; }

    // The span's mean power spectrum, bins 0 .. N/2 (their sum the span's mean square); the Span
    // is spent after. binHz receives the bins' spacing.
    std::vector<double> Finish(double& binHz);

private:
    struct State;
    std::string m_name;
    std::unique_ptr<State> m_state;
};

// Analyze on spans fed by the caller (spent by the call): EmptySpan for a span of fewer than two
// samples.
Outcome Combine(std::vector<Span>& positions, const Options& options);

// The text of an error in the user's language.
std::wstring ErrorText(Error error, const std::string& detail);

// A table for a terminal, CSV (one row a band, a column a position), and JSON (level_unit,
// fraction, files, bands with nominal_hz, centre_hz, label, leq_db and the positions' own,
// laeq_db, lceq_db, lzeq_db).
std::string FormatTable(const Result& result);
std::string FormatCsv(const Result& result);
std::string FormatJson(const Result& result);

} // namespace level
