// Band levels of signals whose levels are known from their construction: tones of a set amplitude,
// noise whose spectrum is set bin by bin (so each band's ideal energy is a sum of known powers).
#include "level/Level.h"

#include "dsp/Fft.h"
#include "testsupport/Files.h"
#include "testsupport/WavBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

namespace {

constexpr double kRate = 48000.0;

reverb::Recording Tone(double hz, double amplitude, double seconds, double silenceBefore = 0.0)
{
    reverb::Recording r;
    r.sampleRate = kRate;
    r.name = "tone.wav";
    const auto lead = static_cast<std::size_t>(silenceBefore * kRate);
    const auto n = static_cast<std::size_t>(seconds * kRate);
    r.samples.assign(lead, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        r.samples.push_back(static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate)));
    return r;
}

double Db(double amplitude) { return 20.0 * std::log10(amplitude); }

// The A and C weightings at the nominal frequencies, as IEC 61672-1:2013 Table 3 prints them.
struct Weighting {
    double hz, a, c;
};
constexpr Weighting kTable3[] = {{63.0957, -26.2, -0.8}, {100, -19.1, -0.3}, {1000, 0.0, 0.0}, {3981.07, 1.0, -0.8}};

TEST(BandLevels, TonesReadTheirAmplitudeAndWeighting)
{
    for (const Weighting& w : kTable3) {
        const double amplitude = 0.25;
        // 100 Hz is the centre of a third-octave only.
        for (int fraction : w.hz == 100 ? std::vector<int>{3} : std::vector<int>{1, 3}) {
            level::Options options;
            options.fraction = fraction;
            options.first = fraction == 1 ? -4 : -13;
            options.last = fraction == 1 ? 3 : 10;
            const level::Outcome got = level::Analyze({Tone(w.hz, amplitude, 4.0)}, options);
            ASSERT_TRUE(got.result);
            const level::Result& r = *got.result;
            // The tone lies at the centre of one band (exact centres: 1000 * 10^(0.1 x)).
            const int x = static_cast<int>(std::lround(10.0 * std::log10(w.hz / 1000.0) / (fraction == 1 ? 3.0 : 1.0)));
            for (const level::Band& b : r.bands) {
                if (b.exponent == x) EXPECT_NEAR(b.leqDb, Db(amplitude), 0.05) << w.hz << " Hz, fraction " << fraction;
                // The neighbours hear the tone through the filters' skirts: about 24 dB down beside
                // it, some 50 dB two bands off (a fourth-order Butterworth).
                else EXPECT_LT(b.leqDb, Db(amplitude) - (std::abs(b.exponent - x) == 1 ? 20.0 : 45.0))
                    << b.label << " for " << w.hz << " Hz";
            }
            EXPECT_NEAR(r.laeqDb, Db(amplitude) + w.a, 0.1) << w.hz << " Hz";
            EXPECT_NEAR(r.lceqDb, Db(amplitude) + w.c, 0.1) << w.hz << " Hz";
            EXPECT_NEAR(r.lzeqDb, Db(amplitude), 0.01) << w.hz << " Hz";
        }
    }
}

// Noise set bin by bin: a power spectrum falling or rising smoothly (dB per octave), random
// phases; each third-octave's ideal energy is the sum of the bins' powers between its nominal
// edges, known without any filter.
TEST(BandLevels, NoiseOfKnownBandLevels)
{
    const int log2 = 20;
    const std::size_t n = std::size_t{1} << log2;
    for (double slopePerOctave : {-3.0, 0.0, 4.5}) {
        std::mt19937 random(61672);
        std::uniform_real_distribution<double> phase(0, 2 * M_PI);
        std::vector<double> re(n, 0.0), im(n, 0.0), power(n / 2 + 1, 0.0);
        for (std::size_t k = 1; k < n / 2; ++k) {
            const double hz = static_cast<double>(k) * kRate / static_cast<double>(n);
            const double p = 1e-4 * std::pow(10.0, slopePerOctave * std::log2(hz / 1000.0) / 10.0);
            const double a = std::sqrt(p / 2.0) * static_cast<double>(n); // two bins carry p
            const double ph = phase(random);
            re[k] = a * std::cos(ph);
            im[k] = a * std::sin(ph);
            re[n - k] = re[k];
            im[n - k] = -im[k];
            power[k] = p;
        }
        Fft(re.data(), im.data(), static_cast<int>(n), log2, 1);
        reverb::Recording rec;
        rec.sampleRate = kRate;
        rec.name = "noise.wav";
        for (std::size_t i = 0; i < n; ++i) rec.samples.push_back(static_cast<float>(re[i]));
        level::Options options;
        options.fraction = 3;
        options.first = -13;
        options.last = 7;
        const level::Outcome got = level::Analyze({rec}, options);
        ASSERT_TRUE(got.result);
        for (const level::Band& b : got.result->bands) {
            const double lo = b.centreHz * std::pow(10.0, -0.05), hi = b.centreHz * std::pow(10.0, 0.05);
            double ideal = 0;
            for (std::size_t k = 1; k < n / 2; ++k) {
                const double hz = static_cast<double>(k) * kRate / static_cast<double>(n);
                if (hz >= lo && hz < hi) ideal += power[k];
            }
            EXPECT_NEAR(b.leqDb, reverb::DbfsOfMeanSquare(ideal), 0.2) << b.label << " at " << slopePerOctave << " dB/octave";
        }
    }
}

TEST(BandLevels, CalibrationSpanAndPositions)
{
    level::Options options;
    options.fraction = 1;
    // A calibrator of 94 dB reading -26 dBFS: every level 120 dB up.
    options.calibration = reverb::Calibration{-26.0, 94.0};
    const level::Outcome spl = level::Analyze({Tone(1000, 0.1, 3.0)}, options);
    ASSERT_TRUE(spl.result);
    EXPECT_TRUE(spl.result->spl);
    EXPECT_NEAR(spl.result->bands[3].leqDb, Db(0.1) + 120.0, 0.05);
    EXPECT_NE(level::FormatJson(*spl.result).find("\"level_unit\": \"dB SPL\""), std::string::npos);

    // A second of silence before two of tone: the span from 1 s reads the tone, the whole file
    // a third less energy.
    options.calibration.reset();
    const reverb::Recording late = Tone(1000, 0.1, 2.0, 1.0);
    options.fromSeconds = 1.0;
    EXPECT_NEAR(level::Analyze({late}, options).result->bands[3].leqDb, Db(0.1), 0.05);
    options.fromSeconds.reset();
    EXPECT_NEAR(level::Analyze({late}, options).result->bands[3].leqDb, Db(0.1) + 10.0 * std::log10(2.0 / 3.0), 0.05);

    // Two positions: their energy mean, each kept.
    const level::Result two = *level::Analyze({Tone(1000, 0.1, 2.0), Tone(1000, 0.01, 2.0)}, options).result;
    EXPECT_NEAR(two.bands[3].leqDb, 10.0 * std::log10((0.01 + 0.0001) / 2.0), 0.05);
    ASSERT_EQ(two.positions.size(), 2u);
    EXPECT_NEAR(two.positions[1].leqDb[3], -40.0, 0.05);

    // A span outside the recording, and bands outside the fraction, are refused.
    options.fromSeconds = 5.0;
    EXPECT_EQ(level::Analyze({late}, options).error, level::Error::EmptySpan);
    options.fromSeconds.reset();
    options.first = -9;
    EXPECT_EQ(level::Analyze({late}, options).error, level::Error::NoBands);
}

// A live run feeds its span piece by piece: whatever the pieces (odd sizes, sample by sample for a
// stretch), the levels are those of the whole recording, for spans shorter and longer than a block
// (2^16 samples) and its fades.
TEST(BandLevels, SpanFedInPiecesReadsAsTheWholeRecording)
{
    for (double seconds : {0.3, 1.2, 5.0}) {
        reverb::Recording rec = Tone(1000, 0.1, seconds);
        std::mt19937 random(6126);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (float& v : rec.samples) v += noise(random);
        level::Options options;
        const level::Result whole = *level::Analyze({rec}, options).result;
        for (std::size_t piece : {std::size_t{813}, std::size_t{65537}}) {
            std::vector<level::Span> spans;
            level::Span& span = spans.emplace_back("live", kRate);
            std::size_t at = 0;
            for (; at < 2000 && at < rec.samples.size(); ++at) span.Add(&rec.samples[at], 1);
            for (; at < rec.samples.size(); at += piece) span.Add(&rec.samples[at], std::min(piece, rec.samples.size() - at));
            EXPECT_NEAR(span.Seconds(), seconds, 1e-9);
            const level::Result fed = *level::Combine(spans, options).result;
            ASSERT_EQ(fed.bands.size(), whole.bands.size());
            for (std::size_t b = 0; b < whole.bands.size(); ++b)
                EXPECT_NEAR(fed.bands[b].leqDb, whole.bands[b].leqDb, 1e-6) << whole.bands[b].label << ", " << seconds << " s";
            EXPECT_NEAR(fed.laeqDb, whole.laeqDb, 1e-6);
        }
    }
    // No sample: an empty span, refused.
    std::vector<level::Span> none;
    none.emplace_back("live", kRate);
    EXPECT_EQ(level::Combine(none, level::Options{}).error, level::Error::EmptySpan);
}

// A recording read from its file a piece at a time has the levels of the same recording in
// memory, to the bit; a file cut short after it was opened is an error, not silence measured.
TEST(BandLevels, RecordingFromItsFileReadsAsInMemory)
{
    reverb::Recording rec = Tone(1000, 0.1, 3.0);
    std::mt19937 random(77);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (float& v : rec.samples) v += noise(random);
    std::vector<std::uint8_t> bytes(rec.samples.size() * sizeof(float));
    std::memcpy(bytes.data(), rec.samples.data(), bytes.size());
    const std::string file =
        testsupport::WriteTemp("level-source.wav", testsupport::WavBytes().riff().fmt(3, 1, 48000, 32).dataChunk(bytes).finish());
    rec.name = file;
    level::Options options;
    options.fromSeconds = 0.4;
    const level::Outcome inMemory = level::Analyze({rec}, options);
    ASSERT_TRUE(inMemory.result);

    std::unique_ptr<reverb::WaveFileSource> source = reverb::WaveFileSource::Open(file, 0);
    ASSERT_TRUE(source);
    const level::Outcome fromFile = level::Analyze(std::vector<reverb::SourceRecording>{{source.get(), {}, file}}, options);
    ASSERT_TRUE(fromFile.result);
    ASSERT_EQ(fromFile.result->bands.size(), inMemory.result->bands.size());
    for (std::size_t b = 0; b < inMemory.result->bands.size(); ++b)
        EXPECT_EQ(fromFile.result->bands[b].leqDb, inMemory.result->bands[b].leqDb) << inMemory.result->bands[b].label;
    EXPECT_EQ(fromFile.result->laeqDb, inMemory.result->laeqDb);
    EXPECT_EQ(level::FormatJson(*fromFile.result), level::FormatJson(*inMemory.result));

    ASSERT_EQ(truncate(file.c_str(), 44 + 48000 * 4), 0);
    const level::Outcome cut = level::Analyze(std::vector<reverb::SourceRecording>{{source.get(), {}, file}}, options);
    EXPECT_FALSE(cut.result);
    EXPECT_EQ(cut.error, level::Error::CannotRead);
    EXPECT_EQ(cut.detail, file);
}

} // namespace
