// Sound insulation from recordings whose truth is known from their construction: noise shaped
// bin by bin (testsupport/ShapedNoise.h) in a source room, the same spectrum less a wall's loss
// (smooth in frequency, known per bin) in the receiving room, with a background of its own; the
// expected values are the standards' arithmetic on the ideal band energies (sums of bin powers
// between the nominal band edges), done here in the test.
#include "insulation/Insulation.h"

#include "platform/sys/Sys.h"
#include "testsupport/ShapedNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRate = 48000.0;
constexpr int kLog2 = 19;   // 10.9 s a recording; 0.09 Hz bins, 127 of them in the 50 Hz third
// The band level read through the analysis filters agrees with the ideal sum to about 0.2 dB on
// smooth spectra (level/tests); a difference of two such levels, or a corrected one, to 0.3 dB.
constexpr double kToleranceDb = 0.3;

double Db(double meanSquare) { return reverb::DbfsOfMeanSquare(meanSquare); }
double Power(double db) { return std::pow(10.0, db / 10.0); }

// A density smooth in log frequency: `db` at 1 kHz, `slope` dB per octave, a bump of `bumpDb` at
// bumpHz with a width of `widthOctaves` (a Gaussian in octaves). Mean square per hertz.
struct Shape {
    double db = -40, slope = 0, bumpDb = 0, bumpHz = 1000, widthOctaves = 0.4;
    double operator()(double hz) const
    {
        const double octaves = std::log2(hz / 1000.0), fromBump = std::log2(hz / bumpHz) / widthOctaves;
        // A third-octave at 1 kHz is 231.6 Hz wide: the level is per band there.
        return Power(db + slope * octaves + bumpDb * std::exp(-0.5 * fromBump * fromBump)) / 231.6;
    }
};

reverb::Recording Record(const testsupport::ShapedNoise& noise, const char* name)
{
    reverb::Recording r;
    r.samples = noise.samples;
    r.sampleRate = noise.rate;
    r.name = name;
    return r;
}

// Rooms made of shapes: each recording's noise and its ideal band energies.
struct Room {
    std::vector<testsupport::ShapedNoise> noises;
    std::vector<reverb::Recording> recordings;
    void Add(const Shape& shape, unsigned seed, const char* name)
    {
        noises.push_back(testsupport::MakeShapedNoise(shape, kRate, kLog2, seed));
        recordings.push_back(Record(noises.back(), name));
    }
    // The energy mean of the positions' ideal band energies, and the highest of them.
    double MeanDb(int fraction, double centreHz) const
    {
        double sum = 0;
        for (const auto& n : noises) sum += n.BandMeanSquare(fraction, centreHz);
        return Db(sum / static_cast<double>(noises.size()));
    }
    double HighestDb(int fraction, double centreHz) const
    {
        double top = 0;
        for (const auto& n : noises) top = std::max(top, n.BandMeanSquare(fraction, centreHz));
        return Db(top);
    }
};

// The wall's loss: 28 dB at 100 Hz rising 5 dB an octave.
double WallLossDb(double hz) { return 28.0 + 5.0 * std::log2(hz / 100.0); }

// The receiving room's own signal through a wall from a source shape: the same density less the
// loss, the background's density added bin by bin (a recording holds both, as energy).
std::function<double(double)> Through(const Shape& source, double offsetDb, const Shape& background)
{
    return [=](double hz) { return source(hz) * Power(offsetDb - WallLossDb(hz)) + background(hz); };
}

// T2 per band, 0.8 s at 50 Hz falling to 0.4 s at 5 kHz: known numbers in every band.
double T2Of(double hz) { return 0.8 - 0.4 * std::log10(hz / 50.0) / 2.0; }

insulation::T2Table T2Given(int fraction, bool withOctave63)
{
    insulation::T2Table t;
    const std::vector<double> thirds = {50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800,
                                        1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000};
    const std::vector<double> octaves = {63, 125, 250, 500, 1000, 2000, 4000};
    for (double hz : fraction == 1 ? octaves : thirds) t.bands.push_back({fraction, hz, T2Of(hz), "given"});
    if (withOctave63 && fraction == 3) t.bands.push_back({1, 63, 0.9, "T20"});
    return t;
}

// What the standards' arithmetic makes of the ideal energies of one band.
struct Expected {
    double l2, background, l2Corrected;
    insulation::Correction correction;
};
Expected Correct(double l2, double background)
{
    const double margin = l2 - background;
    if (margin >= 10) return {l2, background, l2, insulation::Correction::None};
    if (margin > 6) return {l2, background, 10 * std::log10(Power(l2) - Power(background)), insulation::Correction::Corrected};
    return {l2, background, l2 - 1.3, insulation::Correction::Limit};
}

// Two rooms, two positions in each, a wall of known loss, V = 50 m3 and S = 12 m2, and a
// background with a bump near 2 kHz that leaves most bands 10 dB or more below the signal, one
// or two bands between 6 and 10 dB (corrected) and the band at its top within 6 dB (a limit).
TEST(Insulation, AirborneBandsCorrectionsAndRatings)
{
    const Shape source{-20, -1.0}, bumpy{-95, -3.0, 24, 2450, 0.55};
    Room sourceRoom, receiveRoom, background;
    sourceRoom.Add(source, 1, "s1.wav");
    Shape louder = source;
    louder.db += 2.0;
    sourceRoom.Add(louder, 2, "s2.wav");
    // The receiving positions hear the wall 1 dB up and 1.5 dB down, each with the background.
    receiveRoom.noises.push_back(testsupport::MakeShapedNoise(Through(source, 1.0, bumpy), kRate, kLog2, 3));
    receiveRoom.noises.push_back(testsupport::MakeShapedNoise(Through(louder, -3.5, bumpy), kRate, kLog2, 4));
    for (const auto& n : receiveRoom.noises) receiveRoom.recordings.push_back(Record(n, "r.wav"));
    background.Add(bumpy, 5, "b.wav");

    insulation::Input input{sourceRoom.recordings, receiveRoom.recordings, background.recordings, {}, {}, T2Given(3, false)};
    insulation::Options options;
    options.volumeM3 = 50;
    options.areaM2 = 12;
    const insulation::Outcome got = insulation::Analyze(input, options);
    ASSERT_TRUE(got.result) << sys::WideToUtf8(insulation::ErrorText(*got.error, got.detail));
    const insulation::Result& r = *got.result;
    // A room of 25 m3 or more: 50-5000 Hz by default.
    ASSERT_EQ(r.bands.size(), 21u);
    EXPECT_EQ(r.bands.front().nominalHz, 50);
    EXPECT_EQ(r.bands.back().nominalHz, 5000);

    int seen[3] = {0, 0, 0};
    for (const insulation::Band& b : r.bands) {
        const Expected e = Correct(receiveRoom.MeanDb(3, b.centreHz), background.MeanDb(3, b.centreHz));
        // The fixture keeps every band's margin clear of the thresholds, so that the reading's own
        // scatter cannot move it across one.
        const double margin = e.l2 - e.background;
        ASSERT_TRUE(std::fabs(margin - 10) > 0.6 && std::fabs(margin - 6) > 0.6) << b.label << " margin " << margin;
        const double l1 = sourceRoom.MeanDb(3, b.centreHz);
        const double t2 = T2Of(b.nominalHz), a = 0.16 * 50 / t2;
        const double d = l1 - e.l2Corrected;
        EXPECT_EQ(b.correction, e.correction) << b.label << " margin " << margin;
        ++seen[static_cast<int>(e.correction)];
        EXPECT_NEAR(b.l1Db, l1, kToleranceDb) << b.label;
        EXPECT_NEAR(b.l2Db, e.l2, kToleranceDb) << b.label;
        EXPECT_NEAR(b.backgroundDb, e.background, kToleranceDb) << b.label;
        // A corrected level moves up to 1.2 times what its reading does (at a margin of 7 dB).
        EXPECT_NEAR(b.l2CorrectedDb, e.l2Corrected, e.correction == insulation::Correction::Corrected ? 1.3 * kToleranceDb : kToleranceDb) << b.label;
        EXPECT_DOUBLE_EQ(b.t2Seconds, t2);
        const double tol = 1.3 * kToleranceDb;
        EXPECT_NEAR(b.dDb, d, tol) << b.label;
        EXPECT_NEAR(b.dntDb, d + 10 * std::log10(t2 / 0.5), tol) << b.label;
        ASSERT_TRUE(b.dnDb && b.rPrimeDb);
        EXPECT_NEAR(*b.dnDb, d - 10 * std::log10(a / 10), tol) << b.label;
        EXPECT_NEAR(*b.rPrimeDb, d + 10 * std::log10(12 / a), tol) << b.label;
        EXPECT_FALSE(b.lowFrequency);
    }
    EXPECT_GT(seen[0], 10);
    EXPECT_GE(seen[1], 1) << "a corrected band";
    EXPECT_GE(seen[2], 1) << "a limit band";

    // Each rating is the rating of the result's own bands, and says it rates a limit band.
    struct Case {
        const std::optional<insulation::Rated>& rated;
        double insulation::Band::*plain;
        std::optional<double> insulation::Band::*optional;
        const char* quantity;
    } cases[] = {{r.dnt, &insulation::Band::dntDb, nullptr, "DnT"},
                 {r.dn, nullptr, &insulation::Band::dnDb, "Dn"},
                 {r.rPrime, nullptr, &insulation::Band::rPrimeDb, "R'"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.rated) << c.quantity;
        std::vector<rating::BandValue> values;
        for (const insulation::Band& b : r.bands) values.push_back({b.nominalHz, c.plain ? b.*c.plain : *(b.*c.optional)});
        const rating::Outcome own = rating::Rate(rating::Kind::Airborne, 3, values);
        ASSERT_TRUE(own.result);
        EXPECT_EQ(c.rated->result.rating, own.result->rating) << c.quantity;
        EXPECT_EQ(c.rated->result.c, own.result->c) << c.quantity;
        EXPECT_EQ(c.rated->result.ctr50_5000, own.result->ctr50_5000) << c.quantity;
        EXPECT_TRUE(c.rated->limit) << c.quantity;
        const std::string line = insulation::RatingLine(*c.rated, c.quantity);
        EXPECT_NE(line.find(std::string(c.quantity) + ",w (C; Ctr) >= " + std::to_string(own.result->rating)), std::string::npos) << line;
    }
    EXPECT_EQ(insulation::LimitBandsRated(r, *r.dnt).size(), static_cast<std::size_t>(seen[2]));

    const std::string json = insulation::FormatJson(r);
    for (const char* key : {"\"standard\": \"ISO 16283-1\"", "\"kind\": \"airborne\"", "\"correction\": \"limit\"",
                            "\"correction\": \"corrected\"", "\"volume_m3\": 50.00", "\"r_prime\": {", "\"dnt\": true",
                            "\"receive\": {", "\"positions\": [", ">= "})
        EXPECT_NE(json.find(key), std::string::npos) << key;

    // Without V nor S: DnT only, Dn and R' null.
    options.volumeM3.reset();
    options.areaM2.reset();
    const insulation::Outcome bare = insulation::Analyze(input, options);
    ASSERT_TRUE(bare.result);
    EXPECT_EQ(bare.result->bands.front().nominalHz, 100) << "100-3150 Hz where V is not known";
    EXPECT_EQ(bare.result->bands.back().nominalHz, 3150);
    EXPECT_FALSE(bare.result->bands[0].dnDb);
    EXPECT_TRUE(bare.result->dnt && !bare.result->dn && !bare.result->rPrime);
    EXPECT_NE(insulation::FormatJson(*bare.result).find("\"r_prime_db\": null"), std::string::npos);
}

// A small receiving room (20 m3) with three corner recordings and a small source room with two:
// below 100 Hz the levels combine the highest corner with the default positions, and T2 there is
// the 63 Hz octave's.
TEST(Insulation, SmallRoomCornerProcedure)
{
    const Shape source{-20, -1.0}, quiet{-100, -3.0};
    Room sourceRoom, sourceCorners, receiveRoom, receiveCorners, background;
    sourceRoom.Add(source, 11, "s.wav");
    // Corners louder at low frequencies, each its own way.
    sourceCorners.Add(Shape{-20, -1.0, 5, 60, 0.5}, 12, "sc1.wav");
    sourceCorners.Add(Shape{-20, -1.0, 7, 80, 0.3}, 13, "sc2.wav");
    receiveRoom.noises.push_back(testsupport::MakeShapedNoise(Through(source, 0.0, quiet), kRate, kLog2, 14));
    receiveRoom.recordings.push_back(Record(receiveRoom.noises.back(), "r.wav"));
    for (const auto& [gain, hz, seed] : {std::tuple{6.0, 50.0, 15u}, std::tuple{4.0, 90.0, 16u}, std::tuple{8.0, 63.0, 17u}}) {
        receiveCorners.noises.push_back(testsupport::MakeShapedNoise(Through(Shape{-20, -1.0, gain, hz, 0.4}, 0.0, quiet), kRate, kLog2, seed));
        receiveCorners.recordings.push_back(Record(receiveCorners.noises.back(), "rc.wav"));
    }
    background.Add(quiet, 18, "b.wav");

    insulation::Input input{sourceRoom.recordings, receiveRoom.recordings, background.recordings,
                            sourceCorners.recordings, receiveCorners.recordings, T2Given(3, true)};
    insulation::Options options;
    options.volumeM3 = 20;
    const insulation::Outcome got = insulation::Analyze(input, options);
    ASSERT_TRUE(got.result) << sys::WideToUtf8(insulation::ErrorText(*got.error, got.detail));
    const insulation::Result& r = *got.result;
    ASSERT_EQ(r.bands.front().nominalHz, 50) << "corners recorded: 50-5000 Hz";
    auto lf = [](double l, double corner) { return 10 * std::log10((Power(corner) + 2 * Power(l)) / 3); };
    for (const insulation::Band& b : r.bands) {
        const bool low = b.nominalHz < 100;
        EXPECT_EQ(b.lowFrequency, low) << b.label;
        double l1 = sourceRoom.MeanDb(3, b.centreHz), l2 = receiveRoom.MeanDb(3, b.centreHz);
        if (low) {
            l1 = lf(l1, sourceCorners.HighestDb(3, b.centreHz));
            l2 = lf(l2, receiveCorners.HighestDb(3, b.centreHz));
        }
        const double t2 = low ? 0.9 : T2Of(b.nominalHz);
        EXPECT_EQ(b.correction, insulation::Correction::None) << b.label;
        EXPECT_NEAR(b.l1Db, l1, kToleranceDb) << b.label;
        EXPECT_NEAR(b.l2CorrectedDb, l2, kToleranceDb) << b.label;
        EXPECT_DOUBLE_EQ(b.t2Seconds, t2) << b.label;
        EXPECT_EQ(b.t2Origin, low ? insulation::T2Origin::Octave63 : insulation::T2Origin::Band) << b.label;
        EXPECT_NEAR(b.dntDb, l1 - l2 + 10 * std::log10(t2 / 0.5), 1.3 * kToleranceDb) << b.label;
        ASSERT_TRUE(b.dnDb);
        EXPECT_NEAR(*b.dnDb, l1 - l2 - 10 * std::log10(0.16 * 20 / t2 / 10), 1.3 * kToleranceDb) << b.label;
    }
    ASSERT_TRUE(r.dnt);
    EXPECT_FALSE(r.dnt->limit);
    EXPECT_EQ(insulation::RatingLine(*r.dnt, "DnT").find(">="), std::string::npos);

    // Without an octave T2 the thirds' mean stands for it.
    input.t2 = T2Given(3, false);
    const insulation::Outcome mean = insulation::Analyze(input, options);
    ASSERT_TRUE(mean.result);
    EXPECT_NEAR(mean.result->bands[1].t2Seconds, (T2Of(50) + T2Of(63) + T2Of(80)) / 3, 1e-12);
    EXPECT_EQ(insulation::T2SourceText(mean.result->bands[1]), "63 Hz octave as the mean of the 50-80 Hz thirds (given)");

    // The same small room without its corners: 100-3150 Hz by default, and bands below 100 Hz
    // asked for are refused.
    input.receiveCorners.clear();
    input.sourceCorners.clear();
    const insulation::Outcome plain = insulation::Analyze(input, options);
    ASSERT_TRUE(plain.result);
    EXPECT_EQ(plain.result->bands.front().nominalHz, 100);
    options.first = -13;
    const insulation::Outcome refused = insulation::Analyze(input, options);
    EXPECT_EQ(refused.error, insulation::Error::NeedCorners);
}

// A tapping machine above a receiving room of 40 m3: L'nT and L'n from Li, in third-octaves and
// octaves, one band of the background within 6 dB (a limit: the rating is an upper bound).
TEST(Insulation, TappingMachine)
{
    const Shape machine{-30, -0.5}, bumpy{-100, -3.0, 66, 265, 0.42};
    Room receiveRoom, background;
    receiveRoom.noises.push_back(testsupport::MakeShapedNoise([&](double hz) { return machine(hz) + bumpy(hz); }, kRate, kLog2, 21));
    receiveRoom.noises.push_back(testsupport::MakeShapedNoise([&](double hz) { return 0.5 * machine(hz) + bumpy(hz); }, kRate, kLog2, 22));
    for (const auto& n : receiveRoom.noises) receiveRoom.recordings.push_back(Record(n, "tap.wav"));
    background.Add(bumpy, 23, "b.wav");
    for (int fraction : {3, 1}) {
        insulation::Input input{{}, receiveRoom.recordings, background.recordings, {}, {}, T2Given(fraction, false)};
        insulation::Options options;
        options.kind = insulation::Kind::Impact;
        options.fraction = fraction;
        options.volumeM3 = 40;
        const insulation::Outcome got = insulation::Analyze(input, options);
        ASSERT_TRUE(got.result) << sys::WideToUtf8(insulation::ErrorText(*got.error, got.detail));
        const insulation::Result& r = *got.result;
        int limits = 0;
        std::vector<rating::BandValue> values;
        for (const insulation::Band& b : r.bands) {
            const Expected e = Correct(receiveRoom.MeanDb(fraction, b.centreHz), background.MeanDb(fraction, b.centreHz));
            const double margin = e.l2 - e.background;
            ASSERT_TRUE(std::fabs(margin - 10) > 0.6 && std::fabs(margin - 6) > 0.6) << b.label << " margin " << margin;
            const double t2 = T2Of(b.nominalHz);
            EXPECT_EQ(b.correction, e.correction) << b.label;
            limits += e.correction == insulation::Correction::Limit;
            const double tol = e.correction == insulation::Correction::Corrected ? 1.3 * kToleranceDb : kToleranceDb;
            EXPECT_NEAR(b.l2CorrectedDb, e.l2Corrected, tol) << b.label;
            EXPECT_NEAR(b.lPrimeNtDb, e.l2Corrected - 10 * std::log10(t2 / 0.5), tol) << b.label;
            ASSERT_TRUE(b.lPrimeNDb);
            EXPECT_NEAR(*b.lPrimeNDb, e.l2Corrected + 10 * std::log10(0.16 * 40 / t2 / 10), tol) << b.label;
            values.push_back({b.nominalHz, b.lPrimeNtDb});
        }
        EXPECT_GE(limits, 1) << fraction;
        ASSERT_TRUE(r.dnt && r.dn && !r.rPrime);
        const rating::Outcome own = rating::Rate(rating::Kind::Impact, fraction, values);
        ASSERT_TRUE(own.result);
        EXPECT_EQ(r.dnt->result.rating, own.result->rating);
        EXPECT_EQ(r.dnt->result.ci, own.result->ci);
        EXPECT_TRUE(r.dnt->limit);
        EXPECT_NE(insulation::RatingLine(*r.dnt, "L'nT").find("L'nT,w (CI) <= "), std::string::npos)
            << insulation::RatingLine(*r.dnt, "L'nT");
        EXPECT_NE(insulation::FormatJson(r).find("\"l_prime_nt_db\""), std::string::npos);
    }
}

// The rules at their edges, on numbers alone: the correction's thresholds, the corner formula.
TEST(Insulation, CorrectionThresholdsAndCornerFormula)
{
    using insulation::Correction;
    const struct {
        double level, background, expected;
        Correction correction;
    } rows[] = {
        {60.0, 50.0, 60.0, Correction::None},                                           // 10 dB: none
        {60.0, 30.0, 60.0, Correction::None},
        {60.0, 50.5, 10 * std::log10(Power(60) - Power(50.5)), Correction::Corrected},  // 9.5 dB
        {60.0, 53.9, 10 * std::log10(Power(60) - Power(53.9)), Correction::Corrected},  // 6.1 dB
        {60.0, 54.0, 58.7, Correction::Limit},                                          // 6 dB: a limit
        {60.0, 62.0, 58.7, Correction::Limit},                                          // background above
    };
    for (const auto& row : rows) {
        const insulation::Corrected c = insulation::CorrectForBackground(row.level, row.background);
        EXPECT_EQ(c.correction, row.correction) << row.background;
        EXPECT_NEAR(c.db, row.expected, 1e-9) << row.background;
    }
    // Equal levels stay themselves; a corner 3 dB up weighs one third.
    EXPECT_NEAR(insulation::LowFrequencyLevel(50, 50), 50, 1e-12);
    EXPECT_NEAR(insulation::LowFrequencyLevel(50, 60), 10 * std::log10((1e6 + 2e5) / 3), 1e-9);
}

// Refusals: what is missing or impossible is named, and nothing is computed.
TEST(Insulation, Refusals)
{
    Room room;
    room.Add(Shape{}, 31, "x.wav");
    const insulation::T2Table t2 = T2Given(3, false);
    insulation::T2Table zero = t2;
    zero.bands[5].seconds = 0;
    insulation::T2Table gap = t2;
    gap.bands.erase(gap.bands.begin() + 8);   // 315 Hz
    const auto& r = room.recordings;
    insulation::Options negative;
    negative.volumeM3 = -3;
    insulation::Options areaOnly;
    areaOnly.areaM2 = 10;
    insulation::Options impact;
    impact.kind = insulation::Kind::Impact;
    const struct {
        insulation::Input input;
        insulation::Options options;
        insulation::Error error;
        const char* detail;
    } rows[] = {
        {{r, {}, r, {}, {}, t2}, {}, insulation::Error::NoReceive, ""},
        {{{}, r, r, {}, {}, t2}, {}, insulation::Error::NoSource, ""},
        {{r, r, {}, {}, {}, t2}, {}, insulation::Error::NoBackground, ""},
        {{r, r, r, {}, {}, zero}, {}, insulation::Error::BadT2, "160 Hz"},
        {{r, r, r, {}, {}, gap}, {}, insulation::Error::MissingT2, "315 Hz"},
        {{r, r, r, {}, {}, t2}, negative, insulation::Error::BadVolume, ""},
        {{r, r, r, {}, {}, t2}, areaOnly, insulation::Error::BadArea, ""},
        {{r, r, r, {}, {}, t2}, impact, insulation::Error::SourceInImpact, ""},
    };
    for (const auto& row : rows) {
        const insulation::Outcome o = insulation::Analyze(row.input, row.options);
        EXPECT_FALSE(o.result);
        EXPECT_EQ(o.error, row.error) << row.detail;
        EXPECT_EQ(o.detail, row.detail);
        EXPECT_FALSE(insulation::ErrorText(*o.error, o.detail).empty());
    }
}

// The source noise's gains from a first pass, on spectra whose right gains follow from their
// construction (eight bands; L1 80 dB, L2 50 dB and B 30 dB unless a row says otherwise, so every
// band clears its background by 20 dB). The rule is held 0.1 dB inside its 6 dB, so its steps
// here are 5.9 dB.
TEST(Insulation, SourceShapingGains)
{
    struct Row {
        const char* what;
        int fraction;
        std::vector<double> l1, l2;
        std::vector<double> expected;
    };
    const std::vector<double> flat(8, 80.0), quiet(8, 50.0);
    auto with = [](std::vector<double> v, std::initializer_list<std::pair<int, double>> at) {
        for (auto [i, db] : at) v[static_cast<std::size_t>(i)] = db;
        return v;
    };
    std::vector<double> stepped(8, 80.0), sloping(8);
    for (int i = 4; i < 8; ++i) stepped[static_cast<std::size_t>(i)] = 92.0;
    for (int i = 0; i < 8; ++i) sloping[static_cast<std::size_t>(i)] = 80.0 - 9.0 * i;   // octaves, 3 dB a third
    const Row rows[] = {
        {"every band clears its background", 3, flat, quiet, {0, 0, 0, 0, 0, 0, 0, 0}},
        // 35 dB over 30 dB lacks 5 dB: the others give them up.
        {"one weak band", 3, flat, with(quiet, {{3, 35}}), {-5, -5, -5, 0, -5, -5, -5, -5}},
        // 15 dB lacking: its neighbours come up within the rule, and theirs.
        {"a weak band between strong ones", 3, flat, with(quiet, {{3, 25}}),
         {-15, -11.8, -5.9, 0, -5.9, -11.8, -15, -15}},
        // 30 dB lacking: held at 20 dB, the cut at 20 dB.
        {"beyond the range", 3, flat, with(quiet, {{0, 10}}), {0, -5.9, -11.8, -17.7, -20, -20, -20, -20}},
        // Two weak bands, 6 and 12 dB short: each lifts its neighbours, and the rules meet between them.
        {"a chain of rules", 3, flat, with(quiet, {{1, 34}, {6, 28}}), {-11.9, -6, -11.9, -12, -11.8, -5.9, 0, -5.9}},
        // The source itself steps by 12 dB: the quieter side is raised to hold the rule, though
        // every band is clear.
        {"a source that breaks the rule", 3, stepped, quiet, {-6.1, -6.1, -5.9, 0, -6.1, -6.1, -6.1, -6.1}},
        // Octaves falling 9 dB each (3 dB a third), the third one 10 dB short: the rule on the
        // thirds at each edge lifts the octaves above it by 7.1, 4.2 and 1.3 dB, the one below by 1.1.
        {"octaves", 1, sloping, with(quiet, {{2, 30}}), {-10, -8.9, 0, -2.9, -5.8, -8.7, -10, -10}},
    };
    const std::vector<double> background(8, 30.0);
    for (const Row& row : rows) {
        const std::optional<std::vector<double>> gains = insulation::ShapingGains(row.fraction, row.l1, row.l2, background);
        ASSERT_TRUE(gains) << row.what;
        ASSERT_EQ(row.expected.size(), gains->size()) << row.what;
        for (std::size_t i = 0; i < gains->size(); ++i) {
            EXPECT_NEAR(row.expected[i], (*gains)[i], 1e-9) << row.what << ", band " << i;
            EXPECT_NEAR((*gains)[i], std::round((*gains)[i] / 0.1) * 0.1, 1e-9) << row.what;
        }
        EXPECT_EQ(0.0, *std::max_element(gains->begin(), gains->end())) << row.what;
        EXPECT_GE(*std::min_element(gains->begin(), gains->end()), -insulation::kShapingRangeDb) << row.what;
        EXPECT_LE(insulation::ShapedStepDb(row.fraction, row.l1, *gains), insulation::kNeighbourThirdsDb + 1e-9) << row.what;
    }
    // Without the shaping the stepped source breaks the rule, which is what the step reports.
    EXPECT_NEAR(12.0, insulation::ShapedStepDb(3, stepped, std::vector<double>(8, 0.0)), 1e-12);

    // Lists that make no spectrum are refused.
    const std::vector<double> three(3, 50.0), nan = with(quiet, {{2, std::nan("")}});
    EXPECT_FALSE(insulation::ShapingGains(3, {}, {}, {}));
    EXPECT_FALSE(insulation::ShapingGains(3, flat, three, background));
    EXPECT_FALSE(insulation::ShapingGains(3, flat, nan, background));
    EXPECT_FALSE(insulation::ShapingGains(3, flat, with(quiet, {{0, -HUGE_VAL}}), background));
}

} // namespace
