// The analysis filters against the class 1 mask, the bands, reading recordings, refused input,
// and the JSON form read back.
#include "reverb/Reverb.h"

#include "dsp/ClassOneMask.h"
#include "testsupport/Files.h"
#include "testsupport/WavBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace reverb;

TEST(AnalysisFilter, MeetsTheClassOneMaskAtEveryBreakpoint)
{
    for (const int fraction : {1, 3}) {
        const int first = fraction == 1 ? kOctaveFirst : kThirdFirst;
        const int last = fraction == 1 ? kOctaveLast : kThirdLast;
        for (int x = first; x <= last; ++x) {
            const double fm = CentreHz(fraction, x);
            EXPECT_NEAR(AnalysisFilterGainDb(fraction, x, fm), 0.0, 1e-9);
            for (const dsp::MaskBreakpoint& limit : dsp::ClassOneMask(fraction)) {
                const double gain = AnalysisFilterGainDb(fraction, x, fm * limit.ratio);
                EXPECT_LE(gain, limit.upperDb) << fraction << " " << fm << " Hz at " << limit.ratio;
                if (limit.lowerDb) {
                    EXPECT_GE(gain, *limit.lowerDb) << fraction << " " << fm << " Hz at " << limit.ratio;
                }
            }
            // -3 dB at the nominal edges, where neighbouring bands meet.
            EXPECT_NEAR(AnalysisFilterGainDb(fraction, x, UpperEdgeHz(fraction, x)), -3.01, 0.01);
            EXPECT_NEAR(AnalysisFilterGainDb(fraction, x, LowerEdgeHz(fraction, x)), -3.01, 0.01);
        }
    }
}

TEST(Bands, NominalNamesAndBandwidths)
{
    EXPECT_EQ(BandLabel(1, kOctaveFirst), "63");
    EXPECT_EQ(BandLabel(1, 0), "1k");
    EXPECT_EQ(BandLabel(1, kOctaveLast), "8k");
    EXPECT_EQ(BandLabel(3, kThirdFirst), "50");
    EXPECT_EQ(BandLabel(3, 1), "1.25k");
    EXPECT_EQ(BandLabel(3, 5), "3.15k");
    EXPECT_EQ(BandLabel(3, kThirdLast), "10k");
    EXPECT_EQ(BandLabel(1, kOctaveDefaultFirst) + "-" + BandLabel(1, kOctaveDefaultLast), "125-4k");
    EXPECT_EQ(BandLabel(3, kThirdDefaultFirst) + "-" + BandLabel(3, kThirdDefaultLast), "100-5k");
    EXPECT_DOUBLE_EQ(StatisticalBandwidthHz(3, 0), 230.0);
    EXPECT_DOUBLE_EQ(StatisticalBandwidthHz(1, 0), 710.0);
}

// A 24-bit stereo file whose second channel holds a tone, the first silence.
std::vector<std::uint8_t> StereoTone(std::uint32_t rate)
{
    std::vector<std::uint8_t> d;
    for (int i = 0; i < 1000; ++i) {
        const auto v = static_cast<std::int32_t>(std::lround(0.5 * 8388607 * std::sin(i * 0.1)));
        for (int b = 0; b < 3; ++b) d.push_back(0);
        for (int b = 0; b < 3; ++b) d.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
    return testsupport::WavBytes().riff().fmt(1, 2, rate, 24).dataChunk(d).finish();
}

TEST(LoadRecording, ChosenChannelAtFullScaleOne)
{
    const std::string path = testsupport::WriteTemp("stereo.wav", StereoTone(48000));
    LoadError error{};
    std::optional<Recording> r = LoadRecording(path, 1, &error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sampleRate, 48000);
    ASSERT_EQ(r->samples.size(), 1000u);
    EXPECT_NEAR(r->samples[16], 0.5 * std::sin(1.6), 1e-6);
    r = LoadRecording(path, 0, &error);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->samples[16], 0.0f);

    const struct {
        std::string file;
        std::vector<std::uint8_t> bytes;
        int channel;
        LoadError error;
    } refused[] = {
        {"third.wav", StereoTone(48000), 2, LoadError::NoSuchChannel},
        {"slow.wav", StereoTone(8000), 0, LoadError::RateTooLow},
        {"text.wav", {'h', 'e', 'l', 'l', 'o'}, 0, LoadError::NotWave},
        {"alaw.wav", testsupport::WavBytes().riff().fmt(6, 1, 48000, 8).dataChunk({1, 2}).finish(), 0, LoadError::Unsupported},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(LoadRecording(testsupport::WriteTemp(c.file, c.bytes), c.channel, &error)) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
        // The file held open refuses it for the same reason.
        error = LoadError::CannotOpen;
        EXPECT_FALSE(WaveFileSource::Open(testsupport::TempPath(c.file).string(), c.channel, &error)) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }
    EXPECT_FALSE(LoadRecording(testsupport::TempPath("absent.wav").string(), 0, &error));
    EXPECT_EQ(error, LoadError::CannotOpen);

    // Held open, any stretch in any order is the same samples; none beyond the end.
    const std::unique_ptr<WaveFileSource> source = WaveFileSource::Open(path, 1, &error);
    ASSERT_TRUE(source);
    r = LoadRecording(path, 1);
    ASSERT_EQ(source->Size(), 1000u);
    std::vector<float> part(300);
    for (const std::size_t from : {700u, 0u, 699u, 1u}) {
        ASSERT_TRUE(source->Read(from, part.size(), part.data())) << from;
        EXPECT_TRUE(std::equal(part.begin(), part.end(), r->samples.begin() + static_cast<std::ptrdiff_t>(from))) << from;
    }
    EXPECT_FALSE(source->Read(701, part.size(), part.data()));
    EXPECT_TRUE(source->Read(1000, 0, part.data()));
}

TEST(Analyze, RefusesWhatItCannotMeasure)
{
    Recording silent;
    silent.sampleRate = 48000;
    silent.samples.assign(48000 * 3, 0.0f);
    Recording slow = silent;
    slow.sampleRate = 8000;
    Recording backwards = silent;
    backwards.offs = {2.0, 1.0};
    Recording outside = silent;
    outside.offs = {4.0};
    Options thirds;
    thirds.fraction = 3;
    thirds.last = kThirdLast;
    Recording rate16k = silent;
    rate16k.sampleRate = 16000;
    Options octaves;
    octaves.first = 5;
    Options halves;
    halves.fraction = 2;
    const struct {
        std::vector<Recording> positions;
        Options options;
        AnalysisError error;
        int position;
    } cases[] = {
        {{}, Options{}, AnalysisError::NoRecording, -1},
        {{silent, slow}, Options{}, AnalysisError::RateTooLow, 1},
        {{backwards}, Options{}, AnalysisError::BadOffs, 0},
        {{outside}, Options{}, AnalysisError::BadOffs, 0},
        {{rate16k}, thirds, AnalysisError::BandAboveNyquist, 0},
        {{silent}, octaves, AnalysisError::BadBands, -1},
        {{silent}, halves, AnalysisError::BadBands, -1},
        {{silent}, Options{}, AnalysisError::NoDecays, 0},
    };
    for (const auto& c : cases) {
        AnalysisFailure failure;
        EXPECT_FALSE(Analyze(c.positions, c.options, &failure));
        EXPECT_EQ(failure.error, c.error) << static_cast<int>(c.error);
        EXPECT_EQ(failure.position, c.position) << static_cast<int>(c.error);
    }
}

Result SampleResult()
{
    Result r;
    r.grade = Grade::Engineering;
    r.splLevels = true;
    BandResult a;
    a.fraction = 3;
    a.exponent = -10;
    a.centreHz = CentreHz(3, -10);
    a.edtSeconds = 1.234;
    a.t20Seconds = 1.25;
    a.sigmaT20Seconds = 0.061;
    a.xiT20PerMille = 12.5;
    a.steadyDb = 72.5;
    a.backgroundDb = 33.25;
    a.rangeDb = 39.25;
    a.decays = 3;
    a.positions = 6;
    a.flags = kFlagRange | kFlagNonlinear;
    BandResult b = a;
    b.exponent = 0;
    b.centreHz = 1000;
    b.t30Seconds = 1.3;
    b.sigmaT30Seconds = 0.012;
    b.xiT30PerMille = 0.4;
    b.curvaturePercent = 4.0;
    b.flags = 0;
    r.bands = {a, b};
    r.calibration = Calibration{-26.5, 94.0};
    return r;
}

TEST(Json, ReadsBackWhatItWrites)
{
    const Result r = SampleResult();
    const std::string json = FormatJson(r);
    std::string error;
    const std::optional<Result> back = ParseJson(json, &error);
    ASSERT_TRUE(back) << error << "\n" << json;
    EXPECT_EQ(FormatJson(*back), json);
    EXPECT_EQ(back->grade, Grade::Engineering);
    EXPECT_TRUE(back->splLevels);
    ASSERT_EQ(back->bands.size(), 2u);
    EXPECT_EQ(back->bands[0].exponent, -10);
    EXPECT_EQ(back->bands[0].fraction, 3);
    EXPECT_EQ(back->bands[0].t20Seconds, 1.25);
    EXPECT_FALSE(back->bands[0].t30Seconds);
    EXPECT_EQ(back->bands[0].flags, kFlagRange | kFlagNonlinear);
    EXPECT_EQ(back->bands[1].t30Seconds, 1.3);
    EXPECT_NE(json.find("\"t30_s\": null"), std::string::npos);
    EXPECT_NE(json.find("\"flags\": [\"range\", \"nonlinear\"]"), std::string::npos);
    EXPECT_NE(json.find("\"level_unit\": \"dB SPL\""), std::string::npos);
    EXPECT_NE(json.find("\"grade\": \"engineering\""), std::string::npos);
    ASSERT_TRUE(back->calibration);
    EXPECT_EQ(back->calibration->dbfsAtReference, -26.5);
    EXPECT_EQ(back->calibration->referenceDbSpl, 94.0);
    EXPECT_EQ(back->bands[0].xiT20PerMille, 12.5);
    EXPECT_FALSE(back->bands[0].xiT30PerMille);
    EXPECT_EQ(back->bands[1].xiT30PerMille, 0.4);

    // A file written before xi was reported: no xi keys, read with xi null.
    std::string old = json;
    for (const std::string key : {"\"xi_t20_permille\": 12.5, ", "\"xi_t30_permille\": null, ", "\"xi_t20_permille\": null, ", "\"xi_t30_permille\": 0.4, "})
        for (std::size_t at; (at = old.find(key)) != std::string::npos;) old.erase(at, key.size());
    ASSERT_EQ(old.find("xi_"), std::string::npos) << old;
    const std::optional<Result> older = ParseJson(old, &error);
    ASSERT_TRUE(older) << error;
    EXPECT_EQ(older->bands[1].t30Seconds, 1.3);
    EXPECT_FALSE(older->bands[0].xiT20PerMille);

    Result none;
    const std::optional<Result> empty = ParseJson(FormatJson(none));
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->grade);
    EXPECT_FALSE(empty->splLevels);
    EXPECT_FALSE(empty->calibration);
    EXPECT_EQ(FormatJson(none).find("calibration"), std::string::npos);
}

TEST(Json, RefusesOtherTexts)
{
    const std::string good = FormatJson(SampleResult());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    for (const std::string& text : {
             std::string(""),
             std::string("[]"),
             good.substr(0, good.size() / 2),
             good + "x",
             replaced("\"dB SPL\"", "\"dBA\""),
             replaced("\"engineering\"", "\"good\""),
             replaced("\"fraction\": 3", "\"fraction\": 2"),
             replaced("\"decays\": 3", "\"decays\": \"3\""),
             replaced("\"range\", ", "\"ranged\", "),
             replaced("\"centre_hz\": 100.0, ", ""),
             replaced("\"reference_db_spl\": 94.000", "\"reference_db_spl\": \"94\""),
             std::string(100, '[') + std::string(100, ']'),
         }) {
        std::string error;
        EXPECT_FALSE(ParseJson(text, &error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(Writers, TableAndCsvCarryTheSameColumns)
{
    const Result r = SampleResult();
    const std::string csv = FormatCsv(r);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "centre_hz,fraction,edt_s,t20_s,t30_s,sigma_t20_s,sigma_t30_s,xi_t20_permille,xi_t30_permille,steady_db,"
              "background_db,range_db,curvature_pct,decays,positions,flags,band,level_unit,grade");
    EXPECT_NE(csv.find("\n100.0,3,1.234,1.250,,0.061,,12.5,,72.50,33.25,39.25,,3,6,range nonlinear,100,dB SPL,engineering\n"),
              std::string::npos)
        << csv;
    const std::string table = FormatTable(r);
    EXPECT_NE(table.find("100 "), std::string::npos) << table;
    EXPECT_NE(table.find("range,nonlinear"), std::string::npos) << table;
    EXPECT_NE(table.find(" xi20  xi30 "), std::string::npos) << table;
    EXPECT_NE(table.find(" 12.5 "), std::string::npos) << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 3);
}

} // namespace
