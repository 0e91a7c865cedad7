// The analysis of interrupted band noise (the tool's own kind of signal: one octave or
// third-octave, recorded without its switch-offs) in rooms simulated by mirror images
// (testsupport/ImageSourceRoom.h), whose truth is the Schroeder curve of each room's response.
// The switch-offs found are held against those the excitation made, and the decay times from the
// found ones and from the given ones against the truth.
#include "reverb/Reverb.h"
#include "testsupport/ImageSourceRoom.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace reverb;

struct BandCase {
    const char* name;
    int fraction, exponent;
    double reverbTime;   // s, the room's at every octave
    int cycles;
    unsigned seed;
};

struct Heard {
    std::vector<float> response;
    testsupport::Excitation excitation;
    std::vector<float> recording;
};

// The band's noise (white noise cut to the band's exact edges, fm 2^(-+1 / 2 fraction)),
// switched on for max(1 s, T) and off for 2 T, heard at the room's microphone.
Heard Hear(const BandCase& c)
{
    testsupport::ImageSourceRoom room;
    room.reverbTime = [t = c.reverbTime](double) { return t; };
    room.seed = c.seed;
    Heard h;
    h.response = testsupport::ImageSourceResponse(room);
    const double centre = CentreHz(c.fraction, c.exponent), half = std::pow(2.0, 0.5 / c.fraction);
    testsupport::InterruptedNoise noise;
    noise.sampleRate = room.sampleRate;
    noise.onSeconds = std::max(1.0, c.reverbTime);
    noise.offSeconds = 2.0 * c.reverbTime;
    noise.cycles = c.cycles;
    noise.seed = c.seed + 100;
    noise.lowHz = centre / half;
    noise.highHz = centre * half;
    h.excitation = testsupport::MakeInterruptedNoise(noise);
    h.recording = testsupport::ConvolveWithRoom(h.excitation.samples, h.response);
    h.recording.resize(h.excitation.samples.size());
    return h;
}

// How closely the envelope alone can place one switch-off: the decay's level against the plateau
// is all it tells, so for an energy decay time tau (T / 13.8) and a noise of bandwidth B (the
// statistical one, 0.71 or 0.23 fm) over 20 dB of decay (4.6 tau), tau / sqrt(B x 4.6 tau).
double SwitchOffLimitSeconds(const BandCase& c)
{
    const double tau = c.reverbTime / (6.0 * std::log(10.0));
    return tau / std::sqrt(StatisticalBandwidthHz(c.fraction, c.exponent) * 4.6 * tau);
}

std::string Text(const std::optional<double>& v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", v.value_or(0.0));
    return v ? s : "-";
}

class BandNoiseRoom : public testing::TestWithParam<BandCase> {};

// The switch-offs found are neither late nor early, and scatter near the limit above. The limit
// counts B L independent energies, as a diffuse decay holds; the room's few modes below some
// 160 Hz beat more slowly, and its early reflections shape each decay's top. Over thirty rooms
// the instants of one recording scatter about their mean by some 1.5 times the limit, and that
// mean itself moves with each room by as much again: every instant shares the decay rate and
// the plateau fitted, and the room's own decay is not one exponential, so the line fitted meets
// the plateau a little early or late (the rms error over the thirty is 2.4 to 2.6 times the
// limit). So their mean is held to twice the limit, their rms error to 3.5 times, each to 8. The 1.5 ms hinge placed
// them 20 to 140 ms late in the low octaves, and EDT from them came out half as long again. EDT, T20 and T30 from the found and the given switch-offs within 3 sigma + 2 % of the
// truth, as ImageRoomTest holds them (sigma of EDT: the T20 formula at EDT's value).
TEST_P(BandNoiseRoom, SwitchOffsFoundUnbiasedAndDecayTimesWithinThreeSigma)
{
    const BandCase& c = GetParam();
    const Heard h = Hear(c);
    Options options;
    options.fraction = c.fraction;
    options.first = options.last = c.exponent;
    const double centre = CentreHz(c.fraction, c.exponent);
    const auto truth = [&](double from, double to) {
        return testsupport::SchroederDecayTime(h.response, 16000, centre, c.fraction, from, to);
    };
    const double edt = truth(0, -10), t20 = truth(-5, -25), t30 = truth(-5, -35);
    const double limit = SwitchOffLimitSeconds(c);
    for (const bool given : {true, false}) {
        Recording r;
        r.samples = h.recording;
        r.sampleRate = 16000;
        if (given) r.offs = h.excitation.offs;
        const std::optional<Result> result = Analyze({r}, options);
        ASSERT_TRUE(result);
        const std::string where = std::string(c.name) + (given ? " given" : " found");
        const std::vector<double>& offs = result->positions.at(0).offs;
        ASSERT_EQ(offs.size(), h.excitation.offs.size()) << where;
        double sum = 0.0, squares = 0.0;
        for (std::size_t k = 0; k < offs.size(); ++k) {
            const double error = offs[k] - h.excitation.offs[k];
            sum += error, squares += error * error;
            EXPECT_LE(std::abs(error), 8.0 * limit) << where << " switch-off " << k;
        }
        const double n = static_cast<double>(offs.size()), mean = sum / n;
        EXPECT_LE(std::abs(mean), 2.0 * limit) << where;
        EXPECT_LE(std::sqrt(squares / n), 3.5 * limit) << where;

        const BandResult& b = result->bands.at(0);
        std::printf("%-12s %s  offs %+6.1f ms (rms %5.1f, limit %4.1f)  EDT %.3f %s  T20 %.3f %s  T30 %.3f %s\n", c.name,
                    given ? "given" : "found", 1000.0 * mean, 1000.0 * std::sqrt(squares / n), 1000.0 * limit, edt,
                    Text(b.edtSeconds).c_str(), t20, Text(b.t20Seconds).c_str(), t30, Text(b.t30Seconds).c_str());
        ASSERT_TRUE(b.edtSeconds && b.t20Seconds && b.t30Seconds && b.sigmaT20Seconds && b.sigmaT30Seconds) << where;
        const double sigmaEdt = *b.sigmaT20Seconds * std::sqrt(*b.edtSeconds / *b.t20Seconds);
        EXPECT_NEAR(*b.edtSeconds, edt, 3 * sigmaEdt + 0.02 * edt) << where;
        EXPECT_NEAR(*b.t20Seconds, t20, 3 * *b.sigmaT20Seconds + 0.02 * t20) << where;
        EXPECT_NEAR(*b.t30Seconds, t30, 3 * *b.sigmaT30Seconds + 0.02 * t30) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Bands, BandNoiseRoom,
                         testing::Values(BandCase{"125 octave", 1, -3, 1.4, 6, 1}, BandCase{"250 octave", 1, -2, 1.4, 6, 2},
                                         BandCase{"1k octave", 1, 0, 1.4, 6, 3}, BandCase{"250 third", 3, -6, 1.4, 6, 4}),
                         [](const testing::TestParamInfo<BandCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

} // namespace
