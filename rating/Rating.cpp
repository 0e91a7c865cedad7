// The reference curves and spectra are those of ISO 717-1:2013 (4.2, 4.5, Tables 3 and 4, Annex B
// Table B.1) and ISO 717-2:2013 (4.2 Table 3, Annex A).
#include "rating/Rating.h"

#include "platform/i18n/Translate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace rating {

namespace {

// Values of one band range, lowest band first.
struct Row {
    const double* hz;
    const int* db;
    std::size_t count;
};

constexpr double kThirds[] = {50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500,
                              630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000};
constexpr double kOctaves[] = {63, 125, 250, 500, 1000, 2000, 4000};

// The rated ranges: thirds 100-3150 Hz, octaves 125-2000 Hz.
constexpr double kRatedThirds[] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150};
constexpr double kRatedOctaves[] = {125, 250, 500, 1000, 2000};

constexpr int kAirborneThirds[] = {33, 36, 39, 42, 45, 48, 51, 52, 53, 54, 55, 56, 56, 56, 56, 56};
constexpr int kAirborneOctaves[] = {36, 45, 52, 55, 56};
constexpr int kImpactThirds[] = {62, 62, 62, 62, 62, 62, 61, 60, 59, 58, 57, 54, 51, 48, 45, 42};
constexpr int kImpactOctaves[] = {67, 67, 65, 62, 49};

// Spectrum No. 1 (A-weighted pink noise, 0 dB over its range) and No. 2 (A-weighted urban traffic
// noise), per range.
constexpr int kSpectrum1Thirds[] = {-29, -26, -23, -21, -19, -17, -15, -13, -12, -11, -10, -9, -9, -9, -9, -9};
constexpr int kSpectrum2Thirds[] = {-20, -20, -18, -16, -15, -14, -13, -12, -11, -9, -8, -9, -10, -11, -13, -15};
constexpr int kSpectrum1Octaves[] = {-21, -14, -8, -5, -4};
constexpr int kSpectrum2Octaves[] = {-14, -10, -7, -4, -6};

constexpr double kThirds50To3150[] = {50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500,
                                      630, 800, 1000, 1250, 1600, 2000, 2500, 3150};
constexpr double kThirds100To5000[] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000,
                                       1250, 1600, 2000, 2500, 3150, 4000, 5000};
constexpr int kSpectrum1_50To3150[] = {-40, -36, -33, -29, -26, -23, -21, -19, -17, -15,
                                       -13, -12, -11, -10, -9, -9, -9, -9, -9};
constexpr int kSpectrum1_50To5000[] = {-41, -37, -34, -30, -27, -24, -22, -20, -18, -16, -14,
                                       -13, -12, -11, -10, -10, -10, -10, -10, -10, -10};
constexpr int kSpectrum1_100To5000[] = {-30, -27, -24, -22, -20, -18, -16, -14, -13,
                                        -12, -11, -10, -10, -10, -10, -10, -10, -10};
constexpr int kSpectrum2_50To3150[] = {-25, -23, -21, -20, -20, -18, -16, -15, -14, -13,
                                       -12, -11, -9, -8, -9, -10, -11, -13, -15};
constexpr int kSpectrum2_50To5000[] = {-25, -23, -21, -20, -20, -18, -16, -15, -14, -13, -12,
                                       -11, -9, -8, -9, -10, -11, -13, -15, -16, -18};
constexpr int kSpectrum2_100To5000[] = {-20, -20, -18, -16, -15, -14, -13, -12, -11,
                                        -9, -8, -9, -10, -11, -13, -15, -16, -18};

// The impact sums: thirds 100-2500 Hz and 50-2500 Hz, octaves 125-2000 Hz.
constexpr double kThirds100To2500[] = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500};
constexpr double kThirds50To2500[] = {50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500,
                                      630, 800, 1000, 1250, 1600, 2000, 2500};

// The largest sum of unfavourable deviations, tenths of a decibel: 32.0 dB over sixteen thirds,
// 10.0 dB over five octaves.
constexpr long long kLimitThirds = 320, kLimitOctaves = 100;
// A level further out than this is a typing mistake, not a measurement.
constexpr double kLargestMagnitudeDb = 1000.0;

template <std::size_t N>
std::vector<double> Vector(const double (&a)[N]) { return {a, a + N}; }

std::optional<double> Find(const std::vector<BandValue>& values, double hz)
{
    for (const BandValue& v : values)
        if (v.nominalHz == hz) return v.db;
    return std::nullopt;
}

long long Tenths(double db) { return std::llround(db * 10.0); }

// -10 lg sum 10^((L_j - X_j)/10) less the rating, rounded to whole decibels; nullopt where a band of
// the range is missing. `x` are the rounded values.
std::optional<int> AdaptationTerm(const std::vector<BandValue>& rounded, const double* hz, const int* spectrum,
                                  std::size_t n, int rating)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> x = Find(rounded, hz[i]);
        if (!x) return std::nullopt;
        sum += std::pow(10.0, (spectrum[i] - *x) / 10.0);
    }
    return static_cast<int>(std::lround(-10.0 * std::log10(sum) - rating));
}

// 10 lg sum 10^(L_i/10) - 15 less the rating, whole decibels (ISO 717-2, Annex A).
std::optional<int> ImpactTerm(const std::vector<BandValue>& rounded, const double* hz, std::size_t n, int rating)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> x = Find(rounded, hz[i]);
        if (!x) return std::nullopt;
        sum += std::pow(10.0, *x / 10.0);
    }
    return static_cast<int>(std::lround(10.0 * std::log10(sum) - 15.0 - rating));
}

std::string Number(double v, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    // No "-0.0": a deviation of nothing is written as nothing.
    if (std::string(text).find_first_not_of("-0.") == std::string::npos) std::snprintf(text, sizeof text, "%.*f", decimals, 0.0);
    return text;
}

std::string Hz(double hz) { return Number(hz, hz == std::floor(hz) ? 0 : 1); }

std::string Signed(int v) { return std::to_string(v); }

std::string JsonTerm(const std::optional<int>& v) { return v ? std::to_string(*v) : "null"; }

} // namespace

const std::vector<double>& AcceptedBands(int fraction)
{
    static const std::vector<double> thirds = Vector(kThirds), octaves = Vector(kOctaves);
    return fraction == 1 ? octaves : thirds;
}

Outcome Rate(Kind kind, int fraction, const std::vector<BandValue>& values)
{
    Outcome outcome;
    const std::vector<double>& accepted = AcceptedBands(fraction);
    std::vector<BandValue> rounded;
    for (const BandValue& v : values) {
        if (std::find(accepted.begin(), accepted.end(), v.nominalHz) == accepted.end()) {
            outcome.refusal = Refusal{Refusal::Why::UnknownBand, v.nominalHz};
            return outcome;
        }
        if (!std::isfinite(v.db) || std::fabs(v.db) > kLargestMagnitudeDb) {
            outcome.refusal = Refusal{Refusal::Why::NotFinite, v.nominalHz};
            return outcome;
        }
        if (Find(rounded, v.nominalHz)) {
            outcome.refusal = Refusal{Refusal::Why::Repeated, v.nominalHz};
            return outcome;
        }
        rounded.push_back({v.nominalHz, static_cast<double>(Tenths(v.db)) / 10.0});
    }
    const bool thirds = fraction != 1;
    const double* rated = thirds ? kRatedThirds : kRatedOctaves;
    const std::size_t n = thirds ? std::size(kRatedThirds) : std::size(kRatedOctaves);
    const int* reference = kind == Kind::Airborne ? (thirds ? kAirborneThirds : kAirborneOctaves)
                                                  : (thirds ? kImpactThirds : kImpactOctaves);
    const long long limit = thirds ? kLimitThirds : kLimitOctaves;
    std::vector<long long> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::optional<double> v = Find(rounded, rated[i]);
        if (!v) {
            outcome.refusal = Refusal{Refusal::Why::MissingBand, rated[i]};
            return outcome;
        }
        x[i] = Tenths(*v);
    }
    // Airborne values below the curve are unfavourable, impact values above it.
    const int sign = kind == Kind::Airborne ? 1 : -1;
    auto deviation = [&](std::size_t i, long long shift) {
        return std::max(0LL, sign * (10LL * (reference[i] + shift) - x[i]));
    };
    auto sum = [&](long long shift) {
        long long s = 0;
        for (std::size_t i = 0; i < n; ++i) s += deviation(i, shift);
        return s;
    };
    // From a shift with no unfavourable deviation at all, move the curve towards the values one
    // decibel at a time while the sum stays within the limit. Each step adds at least the nearest
    // band's ten tenths once it deviates, so this takes few steps whatever the values.
    long long shift = 0;
    if (kind == Kind::Airborne) {
        long long lowest = x[0] - 10LL * reference[0];
        for (std::size_t i = 1; i < n; ++i) lowest = std::min(lowest, x[i] - 10LL * reference[i]);
        shift = lowest >= 0 ? lowest / 10 : -((-lowest + 9) / 10);
        while (sum(shift + 1) <= limit) ++shift;
    } else {
        long long highest = x[0] - 10LL * reference[0];
        for (std::size_t i = 1; i < n; ++i) highest = std::max(highest, x[i] - 10LL * reference[i]);
        shift = highest >= 0 ? (highest + 9) / 10 : -((-highest) / 10);
        while (sum(shift - 1) <= limit) --shift;
    }
    Result r;
    r.kind = kind;
    r.fraction = thirds ? 3 : 1;
    const std::size_t at500 = thirds ? 7 : 2;
    r.rating = static_cast<int>(reference[at500] + shift) - (kind == Kind::Impact && !thirds ? 5 : 0);
    r.unfavourableSumDb = static_cast<double>(sum(shift)) / 10.0;
    for (std::size_t i = 0; i < n; ++i)
        r.curve.push_back({rated[i], static_cast<double>(x[i]) / 10.0, static_cast<double>(reference[i] + shift),
                           static_cast<double>(deviation(i, shift)) / 10.0});
    if (kind == Kind::Airborne) {
        if (thirds) {
            r.c = AdaptationTerm(rounded, kRatedThirds, kSpectrum1Thirds, n, r.rating);
            r.ctr = AdaptationTerm(rounded, kRatedThirds, kSpectrum2Thirds, n, r.rating);
            r.c50_3150 = AdaptationTerm(rounded, kThirds50To3150, kSpectrum1_50To3150, std::size(kThirds50To3150), r.rating);
            r.ctr50_3150 = AdaptationTerm(rounded, kThirds50To3150, kSpectrum2_50To3150, std::size(kThirds50To3150), r.rating);
            r.c50_5000 = AdaptationTerm(rounded, kThirds, kSpectrum1_50To5000, std::size(kThirds), r.rating);
            r.ctr50_5000 = AdaptationTerm(rounded, kThirds, kSpectrum2_50To5000, std::size(kThirds), r.rating);
            r.c100_5000 = AdaptationTerm(rounded, kThirds100To5000, kSpectrum1_100To5000, std::size(kThirds100To5000), r.rating);
            r.ctr100_5000 = AdaptationTerm(rounded, kThirds100To5000, kSpectrum2_100To5000, std::size(kThirds100To5000), r.rating);
        } else {
            r.c = AdaptationTerm(rounded, kRatedOctaves, kSpectrum1Octaves, n, r.rating);
            r.ctr = AdaptationTerm(rounded, kRatedOctaves, kSpectrum2Octaves, n, r.rating);
        }
    } else if (thirds) {
        r.ci = ImpactTerm(rounded, kThirds100To2500, std::size(kThirds100To2500), r.rating);
        r.ci50_2500 = ImpactTerm(rounded, kThirds50To2500, std::size(kThirds50To2500), r.rating);
    } else {
        r.ci = ImpactTerm(rounded, kRatedOctaves, n, r.rating);
    }
    outcome.result = r;
    return outcome;
}

std::wstring RefusalText(const Refusal& refusal)
{
    const wchar_t* format = L"";
    switch (refusal.why) {
    case Refusal::Why::UnknownBand: format = L"%s Hz はこの評価の帯域ではありません"; break;
    case Refusal::Why::NotFinite: format = L"%s Hz の値はデシベルの値ではありません"; break;
    case Refusal::Why::Repeated: format = L"%s Hz が二度指定されています"; break;
    case Refusal::Why::MissingBand: format = L"%s Hz の値がありません"; break;
    }
    const std::wstring translated = i18n::Tr(format);
    const std::string hz = Hz(refusal.nominalHz);
    const std::size_t at = translated.find(L"%s");
    if (at == std::wstring::npos) return translated;
    return translated.substr(0, at) + std::wstring(hz.begin(), hz.end()) + translated.substr(at + 2);
}

std::string RatingText(const Result& r, const std::string& quantity)
{
    const std::string name = quantity + ",w";
    if (r.kind == Kind::Airborne) {
        if (r.c && r.ctr)
            return name + " (C; Ctr) = " + std::to_string(r.rating) + " (" + Signed(*r.c) + "; " + Signed(*r.ctr) + ") dB";
        return name + " = " + std::to_string(r.rating) + " dB";
    }
    if (r.ci) return name + " (CI) = " + std::to_string(r.rating) + " (" + Signed(*r.ci) + ") dB";
    return name + " = " + std::to_string(r.rating) + " dB";
}

std::string FormatTable(const Result& r, const std::string& quantity)
{
    std::string text = "   band Hz   value dB   curve dB   unfavourable dB\n";
    char line[96];
    for (const CurvePoint& p : r.curve) {
        std::snprintf(line, sizeof line, "%10s %10s %10s %17s\n", Hz(p.nominalHz).c_str(), Number(p.db, 1).c_str(),
                      Number(p.referenceDb, 0).c_str(), p.unfavourableDb > 0 ? Number(p.unfavourableDb, 1).c_str() : "");
        text += line;
    }
    text += "sum of unfavourable deviations: " + Number(r.unfavourableSumDb, 1) + " dB\n";
    auto term = [&](const char* name, const std::optional<int>& v) {
        if (v) text += std::string(name) + " = " + Signed(*v) + " dB\n";
    };
    term("C50-3150", r.c50_3150);
    term("Ctr,50-3150", r.ctr50_3150);
    term("C50-5000", r.c50_5000);
    term("Ctr,50-5000", r.ctr50_5000);
    term("C100-5000", r.c100_5000);
    term("Ctr,100-5000", r.ctr100_5000);
    term("CI,50-2500", r.ci50_2500);
    text += RatingText(r, quantity) + "\n";
    return text;
}

std::string FormatJson(const Result& r)
{
    std::string j = "{\n";
    j += "  \"kind\": \"" + std::string(r.kind == Kind::Airborne ? "airborne" : "impact") + "\",\n";
    j += "  \"fraction\": " + std::to_string(r.fraction) + ",\n";
    j += "  \"rating\": " + std::to_string(r.rating) + ",\n";
    j += "  \"unfavourable_sum_db\": " + Number(r.unfavourableSumDb, 1) + ",\n";
    if (r.kind == Kind::Airborne) {
        j += "  \"c\": " + JsonTerm(r.c) + ",\n";
        j += "  \"ctr\": " + JsonTerm(r.ctr) + ",\n";
        j += "  \"c_50_3150\": " + JsonTerm(r.c50_3150) + ",\n";
        j += "  \"ctr_50_3150\": " + JsonTerm(r.ctr50_3150) + ",\n";
        j += "  \"c_50_5000\": " + JsonTerm(r.c50_5000) + ",\n";
        j += "  \"ctr_50_5000\": " + JsonTerm(r.ctr50_5000) + ",\n";
        j += "  \"c_100_5000\": " + JsonTerm(r.c100_5000) + ",\n";
        j += "  \"ctr_100_5000\": " + JsonTerm(r.ctr100_5000) + ",\n";
    } else {
        j += "  \"ci\": " + JsonTerm(r.ci) + ",\n";
        j += "  \"ci_50_2500\": " + JsonTerm(r.ci50_2500) + ",\n";
    }
    j += "  \"curve\": [\n";
    for (std::size_t i = 0; i < r.curve.size(); ++i) {
        const CurvePoint& p = r.curve[i];
        j += "    {\"nominal_hz\": " + Hz(p.nominalHz) + ", \"value_db\": " + Number(p.db, 1) +
             ", \"reference_db\": " + Number(p.referenceDb, 0) + ", \"unfavourable_db\": " + Number(p.unfavourableDb, 1) +
             "}" + (i + 1 < r.curve.size() ? "," : "") + "\n";
    }
    j += "  ]\n}\n";
    return j;
}

} // namespace rating
