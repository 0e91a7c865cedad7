// The band meter's filters against the class 1 limits of IEC 61260-1:2014 (dsp::ClassOneMask), and
// its readings of tones whose level is known from their construction.
#include "level/BandMeter.h"

#include "dsp/ClassOneMask.h"
#include "reverb/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kRate = 48000.0;

TEST(BandMeter, FiltersKeepWithinTheClassOneLimits)
{
    for (int fraction : {1, 3}) {
        const int first = fraction == 1 ? reverb::kOctaveFirst : reverb::kThirdFirst;
        const int last = fraction == 1 ? reverb::kOctaveLast : reverb::kThirdLast;
        for (int x = first; x <= last; ++x) {
            const double fm = reverb::CentreHz(fraction, x);
            EXPECT_NEAR(level::BandMeter::GainDb(kRate, fraction, x, fm), 0.0, 1e-9);
            for (const dsp::MaskBreakpoint& m : dsp::ClassOneMask(fraction)) {
                for (double ratio : {m.ratio, 1.0 / m.ratio}) {
                    if (fm * ratio >= kRate / 2) continue;
                    const double g = level::BandMeter::GainDb(kRate, fraction, x, fm * ratio);
                    EXPECT_LE(g, m.upperDb) << fraction << " " << reverb::BandLabel(fraction, x) << " at f/fm " << ratio;
                    if (m.lowerDb) {
                        EXPECT_GE(g, *m.lowerDb) << fraction << " " << reverb::BandLabel(fraction, x) << " at f/fm " << ratio;
                    }
                }
            }
        }
    }
}

// A tone at a band's centre reads its amplitude there (a sine of amplitude a: 20 lg a dBFS), the
// bands two away from it far less, whatever the blocks it comes in (six seconds: S, tau 1 s, settled to 0.01 dB); F falls at 4.34 / 0.125 s =
// 34.7 dB a second once the tone stops, S at 4.34 dB a second (IEC 61672-1, 5.8).
TEST(BandMeter, TonesReadTheirLevelAndTheTimeWeightingsDecay)
{
    const double amplitude = 0.1, hz = reverb::CentreHz(3, 0);
    std::vector<float> tone(static_cast<std::size_t>(6 * kRate)), silence(static_cast<std::size_t>(0.5 * kRate), 0.0f);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate));
    for (level::TimeWeighting time : {level::TimeWeighting::Fast, level::TimeWeighting::Slow}) {
        level::BandMeter whole(kRate, 3, -3, 3, time), pieces(kRate, 3, -3, 3, time);
        whole.Add(tone.data(), tone.size() / 3);
        whole.Restart();
        whole.Add(tone.data() + tone.size() / 3, tone.size() - tone.size() / 3);
        for (std::size_t at = 0; at < tone.size() / 3; at += 813) pieces.Add(tone.data() + at, std::min<std::size_t>(813, tone.size() / 3 - at));
        pieces.Restart();
        pieces.Add(tone.data() + tone.size() / 3, tone.size() - tone.size() / 3);
        ASSERT_EQ(whole.Bands(), 7u);
        EXPECT_EQ(whole.Exponent(3), 0);
        EXPECT_NEAR(whole.LeqDb(3), 20 * std::log10(amplitude), 0.02);
        EXPECT_NEAR(whole.LevelDb(3), 20 * std::log10(amplitude), 0.1);
        EXPECT_NEAR(whole.MaxDb(3), 20 * std::log10(amplitude), 0.1);
        EXPECT_NEAR(whole.Seconds(), 4.0, 1e-9);
        for (std::size_t b = 0; b < whole.Bands(); ++b) EXPECT_NEAR(pieces.LeqDb(b), whole.LeqDb(b), 1e-9);
        EXPECT_LT(whole.LeqDb(1), 20 * std::log10(amplitude) - 40.0);
        EXPECT_LT(whole.LeqDb(5), 20 * std::log10(amplitude) - 40.0);
        const double before = whole.LevelDb(3);
        whole.Add(silence.data(), silence.size());
        const double rate = time == level::TimeWeighting::Fast ? 10 * std::log10(std::exp(1.0)) / 0.125 : 10 * std::log10(std::exp(1.0));
        EXPECT_NEAR(before - whole.LevelDb(3), 0.5 * rate, 0.05 * 0.5 * rate);
        EXPECT_NEAR(whole.MaxDb(3), before, 0.1);
    }
}

} // namespace
