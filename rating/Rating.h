// Single-number ratings of sound insulation from band values: airborne (the weighted sound
// reduction index or level difference with its spectrum adaptation terms C and Ctr) and impact
// (the weighted impact level with CI), by the reference-curve method of ISO 717-1 and ISO 717-2.
//
// The rating does not care which quantity the values are (R, R', Dn, DnT; Ln, L'n, L'nT): the
// caller names it when the rating is written out ("DnT,w (C; Ctr) = 52 (-1; -4) dB").
//
// Values are compared as the standards ask, rounded to 0.1 dB first; the deviations and their sum
// are worked in whole tenths of a decibel, so that "not more than 32.0 dB" is decided exactly and
// a sum of 32.0 is never lost to a binary fraction.
//
// Computation only, no files: the refusals' texts are translated (i18n), the results' forms (the
// rating line, the table, the JSON) are the same in every language, as people write them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rating {

enum class Kind { Airborne, Impact };

struct BandValue {
    double nominalHz = 0;   // as people write it: 50, 63, 80, 100, 125, ... 3150, 4000, 5000
    double db = 0;          // the value in that band, dB
};

struct CurvePoint {
    double nominalHz = 0;
    double db = 0;             // the value, rounded to 0.1 dB
    double referenceDb = 0;    // the moved reference curve
    double unfavourableDb = 0; // the unfavourable deviation (0 where there is none)
};

struct Result {
    Kind kind = Kind::Airborne;
    int fraction = 3;              // 3 third-octaves, 1 octaves
    int rating = 0;                // dB: the moved curve at 500 Hz (impact octaves: less 5 dB)
    double unfavourableSumDb = 0;  // over the rated bands, 0.1 dB
    std::vector<CurvePoint> curve; // the rated bands, lowest first
    // Airborne: spectrum adaptation terms, whole dB; absent where a band of the range is missing.
    std::optional<int> c, ctr, c50_3150, ctr50_3150, c50_5000, ctr50_5000, c100_5000, ctr100_5000;
    // Impact.
    std::optional<int> ci, ci50_2500;
};

struct Refusal {
    enum class Why {
        UnknownBand,  // a frequency that is no band of the fraction's range
        NotFinite,    // a value that is NaN or infinite
        Repeated,     // the same band given twice
        MissingBand,  // a band the rating needs is not given
    } why = Why::UnknownBand;
    double nominalHz = 0;
};

struct Outcome {
    std::optional<Result> result;  // set when the values could be rated
    std::optional<Refusal> refusal;
};

// The bands a fraction accepts: thirds 50-5000 Hz, octaves 63-4000 Hz (63 and 4000 are accepted
// and not rated), lowest first.
const std::vector<double>& AcceptedBands(int fraction);

// Rates the values; `fraction` is 3 or 1. Bands may come in any order.
Outcome Rate(Kind kind, int fraction, const std::vector<BandValue>& values);

// What is wrong, naming the band, in the user's language.
std::wstring RefusalText(const Refusal& refusal);

// "DnT,w (C; Ctr) = 52 (-1; -4) dB", "L'nT,w (CI) = 55 (-2) dB"; `quantity` is the rated quantity's
// name without the ",w" ("DnT", "R'", "L'nT").
std::string RatingText(const Result& result, const std::string& quantity);

// The table for a terminal: band, value, moved curve, unfavourable deviation, then the sum and the
// rating line.
std::string FormatTable(const Result& result, const std::string& quantity);

// The rating as JSON: kind, fraction, rating, unfavourable_sum_db, the terms (null where their
// bands are missing) and the curve per band.
std::string FormatJson(const Result& result);

} // namespace rating
