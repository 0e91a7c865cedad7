// The ratings against a second computation written here from the definitions (a brute search over
// every shift in decibels, the sums in floating point), on random spectra, and the refusals.
#include "rating/Rating.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

using rating::BandValue;
using rating::Kind;

const std::vector<double> kThirds = {50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500,
                                     630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000};
const std::vector<double> kOctaves = {63, 125, 250, 500, 1000, 2000, 4000};

// The standards' curves and spectra as printed, keyed by band.
std::map<double, double> Curve(const std::vector<double>& hz, const std::vector<double>& db)
{
    std::map<double, double> m;
    for (std::size_t i = 0; i < hz.size(); ++i) m[hz[i]] = db[i];
    return m;
}
const std::vector<double> kRatedThirds = {100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150};
const std::vector<double> kRatedOctaves = {125, 250, 500, 1000, 2000};
const auto kAirThirds = Curve(kRatedThirds, {33, 36, 39, 42, 45, 48, 51, 52, 53, 54, 55, 56, 56, 56, 56, 56});
const auto kAirOctaves = Curve(kRatedOctaves, {36, 45, 52, 55, 56});
const auto kImpactThirds = Curve(kRatedThirds, {62, 62, 62, 62, 62, 62, 61, 60, 59, 58, 57, 54, 51, 48, 45, 42});
const auto kImpactOctaves = Curve(kRatedOctaves, {67, 67, 65, 62, 49});
const auto kC = Curve(kRatedThirds, {-29, -26, -23, -21, -19, -17, -15, -13, -12, -11, -10, -9, -9, -9, -9, -9});
const auto kCtr = Curve(kRatedThirds, {-20, -20, -18, -16, -15, -14, -13, -12, -11, -9, -8, -9, -10, -11, -13, -15});
const auto kCOct = Curve(kRatedOctaves, {-21, -14, -8, -5, -4});
const auto kCtrOct = Curve(kRatedOctaves, {-14, -10, -7, -4, -6});
// Traffic noise over the enlarged range: No. 2 with 50/63/80 Hz and 4/5 kHz added.
const auto kCtrWide = Curve(kThirds, {-25, -23, -21, -20, -20, -18, -16, -15, -14, -13, -12, -11, -9, -8, -9, -10, -11,
                                      -13, -15, -16, -18});
const auto kC50_3150 = Curve({50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150},
                             {-40, -36, -33, -29, -26, -23, -21, -19, -17, -15, -13, -12, -11, -10, -9, -9, -9, -9, -9});
const auto kC50_5000 = Curve(kThirds, {-41, -37, -34, -30, -27, -24, -22, -20, -18, -16, -14, -13, -12, -11, -10, -10,
                                       -10, -10, -10, -10, -10});
const auto kC100_5000 = Curve({100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000},
                              {-30, -27, -24, -22, -20, -18, -16, -14, -13, -12, -11, -10, -10, -10, -10, -10, -10, -10});

double Rounded(double v) { return std::round(v * 10.0) / 10.0; }

struct Oracle {
    int rating = 0;
    double sum = 0;
};

// Every shift from far below to far above; the best one whose sum is at most the limit.
Oracle Rate(const std::map<double, double>& values, const std::map<double, double>& reference, bool airborne,
            double limit, int offsetAt500)
{
    Oracle best{};
    bool found = false;
    for (int shift = -200; shift <= 200; ++shift) {
        double sum = 0;
        for (const auto& [hz, ref] : reference) {
            const double d = airborne ? ref + shift - Rounded(values.at(hz)) : Rounded(values.at(hz)) - ref - shift;
            if (d > 0) sum += d;
        }
        if (sum > limit + 1e-9) continue;
        // Airborne: the highest admissible shift; impact: the lowest.
        if (!found || (airborne ? shift > best.rating : shift < best.rating)) best = {shift, sum};
        found = true;
    }
    best.rating += static_cast<int>(reference.at(500)) - offsetAt500;
    return best;
}

std::optional<int> Term(const std::map<double, double>& values, const std::map<double, double>& spectrum, int rating)
{
    double sum = 0;
    for (const auto& [hz, l] : spectrum) {
        if (!values.count(hz)) return std::nullopt;
        sum += std::pow(10.0, (l - Rounded(values.at(hz))) / 10.0);
    }
    return static_cast<int>(std::lround(-10.0 * std::log10(sum) - rating));
}

std::optional<int> ImpactSum(const std::map<double, double>& values, double from, double to, int rating)
{
    double sum = 0;
    for (double hz : kThirds)
        if (hz >= from && hz <= to) {
            if (!values.count(hz)) return std::nullopt;
            sum += std::pow(10.0, Rounded(values.at(hz)) / 10.0);
        }
    return static_cast<int>(std::lround(10.0 * std::log10(sum) - 15.0 - rating));
}

std::vector<BandValue> Values(const std::map<double, double>& m)
{
    std::vector<BandValue> v;
    for (const auto& [hz, db] : m) v.push_back({hz, db});
    return v;
}

struct Case {
    const char* name;
    Kind kind;
    int fraction;
    bool wide; // the bands outside the rated range given too
};

class RandomSpectra : public testing::TestWithParam<Case> {};

TEST_P(RandomSpectra, EqualTheDefinitions)
{
    const Case c = GetParam();
    std::mt19937 random(717);
    const bool airborne = c.kind == Kind::Airborne, thirds = c.fraction == 3;
    const auto& reference = airborne ? (thirds ? kAirThirds : kAirOctaves) : (thirds ? kImpactThirds : kImpactOctaves);
    for (int round = 0; round < 400; ++round) {
        // A wall's rising curve or a floor's falling one with dips and peaks, and values on a
        // twentieth of a decibel so that the rounding to 0.1 dB is exercised.
        std::uniform_real_distribution<double> base(20, 70), slope(-1.5, 1.5), ripple(-8, 8);
        const double b = base(random), s = slope(random);
        std::map<double, double> values;
        const auto& bands = thirds ? kThirds : kOctaves;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            if (!c.wide && !reference.count(bands[i])) continue;
            values[bands[i]] = std::round((b + s * static_cast<double>(i) * (thirds ? 1 : 3) + ripple(random)) * 20) / 20;
        }
        const rating::Outcome got = rating::Rate(c.kind, c.fraction, Values(values));
        ASSERT_TRUE(got.result) << c.name << " round " << round;
        const Oracle want = Rate(values, reference, airborne, thirds ? 32.0 : 10.0, !airborne && !thirds ? 5 : 0);
        const rating::Result& r = *got.result;
        ASSERT_EQ(r.rating, want.rating) << c.name << " round " << round;
        EXPECT_NEAR(r.unfavourableSumDb, want.sum, 1e-9);
        EXPECT_LE(r.unfavourableSumDb, thirds ? 32.0 : 10.0);
        if (airborne) {
            EXPECT_EQ(r.c, Term(values, thirds ? kC : kCOct, r.rating));
            EXPECT_EQ(r.ctr, Term(values, thirds ? kCtr : kCtrOct, r.rating));
            if (thirds) {
                std::map<double, double> ctr50_3150, ctr100_5000;
                for (const auto& [hz, l] : kCtrWide) {
                    if (hz <= 3150) ctr50_3150[hz] = l;
                    if (hz >= 100) ctr100_5000[hz] = l;
                }
                EXPECT_EQ(r.c50_3150, c.wide ? Term(values, kC50_3150, r.rating) : std::nullopt);
                EXPECT_EQ(r.c50_5000, c.wide ? Term(values, kC50_5000, r.rating) : std::nullopt);
                EXPECT_EQ(r.c100_5000, c.wide ? Term(values, kC100_5000, r.rating) : std::nullopt);
                EXPECT_EQ(r.ctr50_3150, c.wide ? Term(values, ctr50_3150, r.rating) : std::nullopt);
                EXPECT_EQ(r.ctr50_5000, c.wide ? Term(values, kCtrWide, r.rating) : std::nullopt);
                EXPECT_EQ(r.ctr100_5000, c.wide ? Term(values, ctr100_5000, r.rating) : std::nullopt);
            } else {
                EXPECT_FALSE(r.c50_3150);
            }
            EXPECT_FALSE(r.ci);
        } else {
            EXPECT_EQ(r.ci, thirds ? ImpactSum(values, 100, 2500, r.rating)
                                   : [&] {
                                         double sum = 0;
                                         for (double hz : kRatedOctaves) sum += std::pow(10.0, Rounded(values.at(hz)) / 10.0);
                                         return std::optional<int>(static_cast<int>(std::lround(10.0 * std::log10(sum) - 15.0 - r.rating)));
                                     }());
            EXPECT_EQ(r.ci50_2500, thirds && c.wide ? ImpactSum(values, 50, 2500, r.rating) : std::nullopt);
            EXPECT_FALSE(r.c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ratings, RandomSpectra,
                         testing::Values(Case{"AirborneThirds", Kind::Airborne, 3, false},
                                         Case{"AirborneThirdsEnlarged", Kind::Airborne, 3, true},
                                         Case{"AirborneOctaves", Kind::Airborne, 1, true},
                                         Case{"ImpactThirds", Kind::Impact, 3, false},
                                         Case{"ImpactThirdsEnlarged", Kind::Impact, 3, true},
                                         Case{"ImpactOctaves", Kind::Impact, 1, true}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Spectrum No. 1 over each range is A-weighted pink noise normalised to 0 dB there: the printed
// values are that construction rounded to whole decibels (IEC 61672-1 A-weighting at the nominal
// centres, to 0.1 dB).
TEST(Spectra, PinkNoiseAWeightedAndNormalised)
{
    const std::map<double, double> a = {{50, -30.2}, {63, -26.2}, {80, -22.5}, {100, -19.1}, {125, -16.1}, {160, -13.4},
                                        {200, -10.9}, {250, -8.6}, {315, -6.6}, {400, -4.8}, {500, -3.2}, {630, -1.9},
                                        {800, -0.8}, {1000, 0.0}, {1250, 0.6}, {1600, 1.0}, {2000, 1.2}, {2500, 1.3},
                                        {3150, 1.2}, {4000, 1.0}, {5000, 0.5}};
    for (const auto* spectrum : {&kC, &kC50_3150, &kC50_5000, &kC100_5000}) {
        double sum = 0;
        for (const auto& [hz, l] : *spectrum) sum += std::pow(10.0, a.at(hz) / 10.0);
        const double k = 10.0 * std::log10(sum);
        for (const auto& [hz, l] : *spectrum) EXPECT_NEAR(l, a.at(hz) - k, 0.55) << hz << " Hz";
    }
}

// Shapes whose rating is known by hand. Values on the reference curve itself let the curve move
// 2 dB past them: 2.0 dB in each of 16 thirds is exactly the 32.0 dB allowed (in each of 5
// octaves, the 10.0 dB); the rounding to 0.1 dB decides the cases beside that limit.
TEST(Ratings, KnownShapes)
{
    auto shifted = [](const std::map<double, double>& curve, double by) {
        std::map<double, double> m;
        for (const auto& [hz, l] : curve) m[hz] = l + by;
        return Values(m);
    };
    struct Row {
        Kind kind;
        int fraction;
        std::vector<BandValue> values;
        int rating;
        double sum;
    } rows[] = {
        {Kind::Airborne, 3, shifted(kAirThirds, 10.0), 64, 32.0},
        {Kind::Airborne, 3, shifted(kAirThirds, 9.96), 64, 32.0},  // 2.04 rounds to 2.0
        {Kind::Airborne, 3, shifted(kAirThirds, 9.94), 63, 17.6},  // 2.06 rounds to 2.1: 33.6 is too much
        {Kind::Airborne, 1, shifted(kAirOctaves, 3.0), 57, 10.0},
        {Kind::Airborne, 1, shifted(kAirOctaves, 2.5), 56, 7.5},
        {Kind::Impact, 3, shifted(kImpactThirds, 3.0), 61, 32.0},
        {Kind::Impact, 3, shifted(kImpactThirds, 3.06), 62, 17.6}, // 3.1 over: 2.1 each at 61 is too much
        {Kind::Impact, 1, shifted(kImpactOctaves, 0.0), 58, 10.0}, // 63 at 500 Hz, less 5
    };
    for (const Row& row : rows) {
        const rating::Outcome got = rating::Rate(row.kind, row.fraction, row.values);
        ASSERT_TRUE(got.result);
        EXPECT_EQ(got.result->rating, row.rating);
        EXPECT_DOUBLE_EQ(got.result->unfavourableSumDb, row.sum);
    }
}

TEST(Ratings, RefuseWhatCannotBeRated)
{
    std::vector<BandValue> good;
    for (const auto& [hz, l] : kAirThirds) good.push_back({hz, l});
    using Why = rating::Refusal::Why;
    struct Row {
        const char* what;
        std::vector<BandValue> values;
        int fraction;
        Why why;
        double hz;
    };
    auto with = [&](BandValue extra) {
        auto v = good;
        v.push_back(extra);
        return v;
    };
    auto without = [&](double hz) {
        std::vector<BandValue> v;
        for (const BandValue& b : good)
            if (b.nominalHz != hz) v.push_back(b);
        return v;
    };
    const std::vector<Row> rows = {
        {"a core band missing", without(1250), 3, Why::MissingBand, 1250},
        {"not a number", with({4000, std::nan("")}), 3, Why::NotFinite, 4000},
        {"infinite", with({50, INFINITY}), 3, Why::NotFinite, 50},
        {"absurd", with({63, 1e300}), 3, Why::NotFinite, 63},
        {"no such band", with({1100, 40}), 3, Why::UnknownBand, 1100},
        {"a third in octaves", good, 1, Why::UnknownBand, 100},
        {"twice", with({500, 40}), 3, Why::Repeated, 500},
    };
    for (const Row& row : rows) {
        const rating::Outcome got = rating::Rate(Kind::Airborne, row.fraction, row.values);
        ASSERT_FALSE(got.result) << row.what;
        ASSERT_TRUE(got.refusal) << row.what;
        EXPECT_EQ(got.refusal->why, row.why) << row.what;
        EXPECT_EQ(got.refusal->nominalHz, row.hz) << row.what;
        EXPECT_NE(rating::RefusalText(*got.refusal).find(L" Hz"), std::wstring::npos);
    }
    // Octaves take 63 Hz and 4 kHz without rating them.
    std::vector<BandValue> octaves;
    for (const auto& [hz, l] : kAirOctaves) octaves.push_back({hz, l});
    octaves.push_back({63, 10});
    octaves.push_back({4000, 90});
    const rating::Outcome got = rating::Rate(Kind::Airborne, 1, octaves);
    ASSERT_TRUE(got.result);
    EXPECT_EQ(got.result->rating, 54);
    EXPECT_EQ(got.result->curve.size(), 5u);
}

TEST(Ratings, WrittenAsPeopleWriteThem)
{
    std::vector<BandValue> values;
    for (const auto& [hz, l] : kAirThirds) values.push_back({hz, l + 0.04});
    const rating::Result r = *rating::Rate(Kind::Airborne, 3, values).result;
    const std::string line = rating::RatingText(r, "DnT");
    EXPECT_EQ(line, "DnT,w (C; Ctr) = 54 (" + std::to_string(*r.c) + "; " + std::to_string(*r.ctr) + ") dB");
    const std::string json = rating::FormatJson(r);
    for (const char* key : {"\"kind\": \"airborne\"", "\"fraction\": 3", "\"rating\": 54", "\"unfavourable_sum_db\": 32.0",
                            "\"c_50_3150\": null", "\"ctr_100_5000\": null", "{\"nominal_hz\": 100, \"value_db\": 33.0"})
        EXPECT_NE(json.find(key), std::string::npos) << key;
    EXPECT_NE(rating::FormatTable(r, "DnT").find(line), std::string::npos);
}

} // namespace
