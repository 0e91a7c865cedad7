// Sound insulation between rooms from recordings: airborne (the level difference D, the
// standardized level difference DnT, the normalized level difference Dn and the apparent sound
// reduction index R') and impact (the standardized and normalized impact sound pressure levels
// L'nT and L'n), band by band, with their single-number ratings.
//
// References:
//   ISO 16283-1:2014  airborne: D = L1 - L2, DnT = D + 10 lg (T / T0) with T0 = 0.5 s,
//                     Dn = D - 10 lg (A / A0) with A0 = 10 m2, R' = D + 10 lg (S / A) with Sabine's
//                     A = 0.16 V / T; the low-frequency procedure (clause 8), the correction for
//                     background noise (9.2), the receiving room's reverberation time (clause 10)
//   ISO 16283-2       impact: L'nT = Li - 10 lg (T / T0), L'n = Li + 10 lg (A / A0), with the same
//                     background correction and low-frequency procedure
//   ISO 717-1/-2      the ratings (rating/Rating.h); a rating from a band that is a limit of
//                     measurement is written as a bound: "DnT,w >= 52 dB", "L'nT,w <= 55 dB"
//
// Each recording is one microphone position in steady noise (for impact, the tapping machine
// running), its level the band Leq over the whole recording (level/Level.h); the positions of a
// room are averaged as energy.
//
// Background correction of the receiving room's levels (ISO 16283-1, 9.2), per band, with L the
// level with the signal and B the background:
//   L - B >= 10 dB        no correction
//   6 dB < L - B < 10 dB  L' = 10 lg (10^(L/10) - 10^(B/10))
//   L - B <= 6 dB         L' = L - 1.3 dB, and the band is a limit of measurement: its D, DnT, ...
//                         are lower bounds (airborne), its L'nT, L'n upper bounds (impact)
//
// Low-frequency procedure (clause 8): where corner recordings of a room are given, its level in
// the 50, 63 and 80 Hz third-octaves (the 63 Hz octave in octaves) combines the highest corner
// level Lc with the default positions' L as L = 10 lg ((10^(Lc/10) + 2 x 10^(L/10)) / 3), and T2
// there is the 63 Hz octave's (from a result of third-octaves alone, the mean of its 50, 63 and
// 80 Hz values, named so in the band's T2 source). A receiving room under 25 m3 measured below 100 Hz needs its
// corners. In the receiving room the default level and the corner level are each corrected for
// the background before they combine.
//
// Threading: every function is reentrant.
#pragma once

#include "level/Level.h"
#include "rating/Rating.h"
#include "reverb/Reverb.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace insulation {

enum class Kind { Airborne, Impact };

// ISO 16283-1: the reference reverberation time of dwellings, s.
inline constexpr double kReferenceSeconds = 0.5;
// ISO 16283-1: the reference equivalent absorption area, m2.
inline constexpr double kReferenceAreaM2 = 10.0;
// Sabine's constant of A = 0.16 V / T, s/m.
inline constexpr double kSabine = 0.16;
// ISO 16283-1, clause 8: below this volume, m3, a room's bands under 100 Hz need the low-frequency procedure.
inline constexpr double kSmallRoomM3 = 25.0;
// ISO 16283-1, 9.2: the background correction's limits and the limit's fixed correction, dB.
inline constexpr double kNoCorrectionDb = 10.0, kLimitDb = 6.0, kLimitCorrectionDb = 1.3;

// ---- reverberation time of the receiving room --------------------------------------------------

struct T2Band {
    int fraction = 3;          // 1 octave, 3 third-octave
    double nominalHz = 0;      // 50, 63, ... 5000
    double seconds = 0;
    std::string source;        // "T20", "T30", "given"
};

// T2 per band, from a reverberation result (T20, or T30 where T20 is missing; bands with
// neither are left out) or given by the user.
struct T2Table {
    std::vector<T2Band> bands;
    const T2Band* Find(int fraction, double nominalHz) const;
};
T2Table T2FromReverb(const reverb::Result& result);

// The gains a source noise is shaped with (ShapingGains, below), with the first pass they came from.
// One band of a shaping: the first pass's levels and the gain.
struct ShapingBand {
    int exponent = 0;
    double nominalHz = 0;
    std::string label;
    double l1Db = 0, l2Db = 0, backgroundDb = 0;
    double gainDb = 0;
};

struct SourceShaping {
    int fraction = 3;
    std::vector<ShapingBand> bands;   // lowest first, contiguous
    std::vector<double> Gains() const;
};

// ---- input and result --------------------------------------------------------------------------

struct Options {
    Kind kind = Kind::Airborne;
    int fraction = 3;                        // 3 third-octaves, 1 octaves
    std::optional<int> first, last;          // band exponents (reverb's); unset: the default range,
                                             // 100-3150 Hz, or 50-5000 Hz where the receiving room
                                             // is 25 m3 or more or its corners were recorded
    std::optional<double> volumeM3;          // the receiving room's volume V
    std::optional<double> areaM2;            // the partition's area S (airborne)
    std::optional<reverb::Calibration> calibration;   // set: dB SPL
};

struct Input {
    std::vector<reverb::Recording> source;         // airborne: the source room's positions
    std::vector<reverb::Recording> receive;        // the receiving room's positions (impact: the
                                                   // tapping machine running)
    std::vector<reverb::Recording> background;     // the receiving room, no signal
    std::vector<reverb::Recording> sourceCorners;  // the low-frequency procedure's corners
    std::vector<reverb::Recording> receiveCorners;
    T2Table t2;
};

enum class Correction { None, Corrected, Limit };

// Whose T2 a band takes: its own, or in the corner procedure's bands the 63 Hz octave's (given, or
// in a result of third-octaves alone the mean of its 50, 63 and 80 Hz values).
enum class T2Origin { Band, Octave63, MeanOfThirds };
const char* CorrectionName(Correction c);     // "none", "corrected", "limit"

// One band. Airborne fills l1..rPrime, impact li (in l2Db and l2CorrectedDb) and lPrimeNt, lPrimeN.
struct Band {
    int exponent = 0;
    double nominalHz = 0, centreHz = 0;
    std::string label;                      // "125", "1.25k"
    bool lowFrequency = false;              // the corner procedure made this band's levels
    double l1Db = 0;                        // source room (airborne)
    double l2Db = 0;                        // receiving room as measured, with the background (impact: Li)
    double backgroundDb = 0;
    Correction correction = Correction::None;
    double l2CorrectedDb = 0;
    double t2Seconds = 0;
    std::string t2Source;                   // "T20", "T30", "given"
    T2Origin t2Origin = T2Origin::Band;
    double dDb = 0, dntDb = 0;
    std::optional<double> dnDb, rPrimeDb;
    double lPrimeNtDb = 0;
    std::optional<double> lPrimeNDb;
};

// A rating and whether a band it rates is a limit of measurement.
struct Rated {
    rating::Result result;
    bool limit = false;
};

struct Result {
    Kind kind = Kind::Airborne;
    bool spl = false;                       // levels in dB SPL, else dBFS
    int fraction = 3;
    std::optional<double> volumeM3, areaM2;
    std::vector<Band> bands;                // lowest first
    // Airborne: dnt, dn, rPrime; impact: lPrimeNt (in dnt), lPrimeN (in dn). Absent where the
    // quantity cannot be had (no V, no S) or its rated bands are not all measured.
    std::optional<Rated> dnt, dn, rPrime;
    // Each recording's own band levels, by room.
    level::Result source, receive, background, sourceCorners, receiveCorners;
    // The gains the source noise was shaped with, when it was (set by the measurement, not by
    // Analyze: the analysis is the same whatever the source played); FormatJson writes it as
    // "source_shaping".
    std::optional<SourceShaping> shaping;
};

enum class Error {
    NoReceive,          // no receiving-room recording
    NoSource,           // airborne without a source-room recording
    SourceInImpact,     // impact with source-room recordings
    NoBackground,       // no background recording
    BadVolume,          // V not a positive number
    BadArea,            // S not a positive number, or S without V
    BadT2,              // a T2 that is not a positive number (detail: the band)
    MissingT2,          // a band without T2 (detail: the band)
    NeedCorners,        // a receiving room under 25 m3, bands below 100 Hz, no corners
    Level,              // the band levels could not be had (detail: level::ErrorText's)
};

struct Outcome {
    std::optional<Result> result;
    std::optional<Error> error;
    std::string detail;
};

// The background correction of one band's level l with background b, dB.
struct Corrected {
    double db = 0;
    Correction correction = Correction::None;
};
Corrected CorrectForBackground(double levelDb, double backgroundDb);

// Where a band's T2 came from, as the JSON and CSV say it: "T20", "given", "63 Hz octave (T20)",
// "63 Hz octave as the mean of the 50-80 Hz thirds (T20)".
std::string T2SourceText(const Band& band);

// The low-frequency level of a room from its default positions' level and its highest corner level.
double LowFrequencyLevel(double defaultDb, double highestCornerDb);

// Whether a measurement with these options needs the corner recordings: a receiving room under
// 25 m3 whose bands (options.first..last; unset: the default range, from 100 Hz in such a room)
// reach a band of the low-frequency procedure. A measurement's sequence of positions asks this.
bool NeedsCorners(const Options& options);

Outcome Analyze(const Input& input, const Options& options);

// The labels of the bands whose receiving-room level does not clear the background by more than
// 6 dB (a limit of measurement), when they are most of the bands: a source too weak (or a tapping
// machine too quiet) to measure with. Empty when most bands clear it, or the levels cannot be had.
std::vector<std::string> WeakBands(const Input& input, const Options& options);

// ---- the source noise shaped from a first pass -------------------------------------------------
//
// A first pass with the program's pink noise gives per band the source room's level L1, the
// receiving room's L2 and its background B. ShapingGains turns them into a gain per band for the
// source noise, g <= 0 dB:
//   1. each band's lift t = (B + margin) - L2, the dB it lacks to clear its background by the
//      margin (0 where it clears it already), at most kShapingRangeDb;
//   2. the shaped source spectrum S = L1 + t raised where it must be so that neighbouring bands
//      differ by no more than the standard allows (ISO 16283-1, 7.2: 6 dB between neighbouring
//      third-octaves in the source room); the least such raise: S(i) = max over j of
//      (L1(j) + t(j) - step |i - j|): a weak band next to a strong one lifts the strong one (and
//      its neighbours, as far as the rule reaches) with it instead of being held back;
//   3. g = S - L1, less its largest value, so the loudest gain is 0 dB; a cut below
//      -kShapingRangeDb is held there (which breaks the rule only where the source itself steps
//      by more than the range can mend: ShapedStepDb tells); rounded to kShapingStepDb.
// The margin is the background correction's 10 dB (9.2), where no correction is needed.
// The noise made with these gains is normalised to a full-scale peak like every noise file, so
// the level setting keeps its meaning (the peak relative to full scale), and the bands at 0 dB
// are those that needed most: the cuts elsewhere are what lifts them.
//
// Octaves: an octave's gain is applied to its three thirds alike, so the step between two
// octaves' gains lands whole between the two thirds either side of their shared edge, on top of
// the source's own slope there, a third of the two octaves' difference (a spectrum falling s dB a
// third has octaves 3 s apart). The rule held is then that of those two thirds:
// |(L1(k+1) - L1(k)) / 3 + g(k+1) - g(k)| <= 6 dB.

// ISO 16283-1, 7.2: the largest level difference between neighbouring third-octaves of the
// source room's spectrum, dB.
inline constexpr double kNeighbourThirdsDb = 6.0;
// The gains are rounded to this, dB, so that a noise made again from the same gains is the same
// file; the rule is held 0.1 dB inside its limit, so that the rounding cannot break it.
inline constexpr double kShapingStepDb = 0.1;
// The deepest cut relative to the loudest band, dB. A band cut by 20 dB gives back 1 % of its
// power: a deeper cut lifts the others by nothing worth having, while the cut band, nearer its
// own background, would fall to the limit of measurement instead.
inline constexpr double kShapingRangeDb = 20.0;

// The gains in dB, one per band, from the first pass's levels (dB, lowest band first; fraction 3
// third-octaves, 1 octaves). nullopt when the lists differ in length, are empty or hold a value
// that is not finite.
std::optional<std::vector<double>> ShapingGains(int fraction, const std::vector<double>& l1Db,
                                                const std::vector<double>& l2Db,
                                                const std::vector<double>& backgroundDb,
                                                double marginDb = kNoCorrectionDb);

// The largest step of the shaped source spectrum L1 + g between neighbouring third-octaves, dB (for
// octaves, between the two thirds at each shared edge, as above): what the rule holds to 6 dB.
double ShapedStepDb(int fraction, const std::vector<double>& l1Db, const std::vector<double>& gainsDb);

// The shaping of a first pass (input.source, input.receive, input.background; airborne) in the
// bands of options (their default range as Analyze takes it). nullopt with the error when the
// levels cannot be had.
struct ShapingOutcome {
    std::optional<SourceShaping> shaping;
    std::optional<Error> error;
    std::string detail;
};
ShapingOutcome ShapeSource(const Input& firstPass, const Options& options);

// A table for a terminal (a band a line: L1, L2, B of the first pass and the gain) and JSON
// ({"fraction", "bands": [{"nominal_hz", "label", "l1_db", "l2_db", "background_db", "gain_db"}]}).
std::string FormatShapingTable(const SourceShaping& shaping);
std::string FormatShapingJson(const SourceShaping& shaping);

// The text of an error in the user's language.
std::wstring ErrorText(Error error, const std::string& detail);

// The name of the quantity a report leads with, as rating::RatingText takes it: "DnT", "L'nT".
std::string MainQuantity(Kind kind);
// The rating line, a limit written as a bound: "DnT,w (C; Ctr) >= 52 (-1; -4) dB".
std::string RatingLine(const Rated& rated, const std::string& quantity);
// The rating lines of a result as the table ends with them, a line per rating had (a limit band
// among the rated ones said after it).
std::vector<std::string> RatingLines(const Result& result);
// The nominal frequencies of the limit bands among a rating's rated bands.
std::vector<double> LimitBandsRated(const Result& result, const Rated& rated);

// A table for a terminal (a band a line: "*" after a corrected level, ">" (airborne) or "<"
// (impact) before a limit band's values, "~" after a band of the corner procedure; then the
// rating lines), CSV (a band a row, heads as the JSON keys) and JSON (snake_case: standard, kind,
// level_unit, fraction, volume_m3, area_m2, bands, ratings as rating::FormatJson writes them,
// rating_lines, rating_limits, and under positions each room's level::FormatJson).
std::string FormatTable(const Result& result);
std::string FormatCsv(const Result& result);
std::string FormatJson(const Result& result);

} // namespace insulation
