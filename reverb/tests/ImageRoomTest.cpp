// The analysis against rooms simulated by mirror images (testsupport/ImageSourceRoom.h), whose
// truth comes from each room's own impulse response (Schroeder), never from the analysis: single
// slopes from 0.15 s to 3 s, a talker's distance in an office, a coupled volume, a low octave that
// dies fast, a noisy site. Each is heard through interrupted white noise and analysed with the
// switch-offs given and found.
#include "reverb/Reverb.h"
#include "testsupport/ImageSourceRoom.h"
#include "testsupport/SyntheticRoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace reverb;
using testsupport::ImageSourceRoom;

struct RoomCase {
    const char* name;
    ImageSourceRoom room;
    double onSeconds, offSeconds;
    int cycles;
    double backgroundRms;   // white noise added to the recording
    // EDT held to the truth. Not where the microphone is near the source: there the first
    // decibels are the direct sound of each ON phase's last milliseconds of noise, whose level
    // five decays do not average to the steady one (the statistics of the method, not a fault:
    // the office's 2 kHz EDT, 0.63 s from five decays against the response's 0.449 s, comes to
    // 0.44 .. 0.45 s from thirty).
    bool edtAgainstTruth = true;
};

struct Heard {
    std::vector<float> response;
    testsupport::Excitation excitation;
    std::vector<float> recording;
};

Heard Hear(const RoomCase& c)
{
    Heard h;
    h.response = testsupport::ImageSourceResponse(c.room);
    testsupport::InterruptedNoise noise;
    noise.sampleRate = c.room.sampleRate;
    noise.onSeconds = c.onSeconds;
    noise.offSeconds = c.offSeconds;
    noise.cycles = c.cycles;
    noise.seed = c.room.seed + 100;
    h.excitation = testsupport::MakeInterruptedNoise(noise);
    h.recording = testsupport::ConvolveWithRoom(h.excitation.samples, h.response);
    h.recording.resize(h.excitation.samples.size());
    if (c.backgroundRms > 0.0) testsupport::AddWhiteNoise(h.recording, c.backgroundRms, c.room.seed + 200);
    return h;
}

std::string Text(const std::optional<double>& v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", v.value_or(0.0));
    return v ? s : "-";
}

ImageSourceRoom Room(std::function<double(double)> t, unsigned seed)
{
    ImageSourceRoom room;
    room.reverbTime = std::move(t);
    room.seed = seed;
    return room;
}

RoomCase Single(const char* name, double t, unsigned seed)
{
    return {name, Room([t](double) { return t; }, seed), std::max(1.0, t), std::max(1.0, 2.0 * t), 5, 0.0};
}

RoomCase Office()
{
    // A talker's distance: 1.4 m from the source, whose direct sound ends the ON phase in a step.
    RoomCase c{"office", Room([](double hz) { return hz < 300 ? 0.7 : 0.5 - 0.03 * std::log2(hz / 500); }, 5), 1.5, 1.5, 5, 0.0, false};
    c.room.microphone[0] = 3.0;
    c.room.microphone[1] = 2.0;
    c.room.microphone[2] = 1.3;
    return c;
}


// A coupled volume: a fast decay (0.35 s) that gives way 12 dB down in energy to a slow one (a
// tail of 1.6 s): EDT follows the first, T30 the second, and `curved` is its cause.
RoomCase Coupled()
{
    RoomCase c{"coupled", Room([](double) { return 0.35; }, 8), 2.0, 3.0, 5, 0.0};
    c.room.coupledLevelDb = -12.0;
    c.room.coupledT = 1.6;
    c.room.lengthSeconds = 2.2;
    return c;
}

// A low octave that dies fast: 0.15 s at 125 Hz (B x T = 13) under 0.9 s above. The 125 Hz band
// falls some 25 dB in a quarter of a second and then follows what its filter's skirt lets in of
// the slower 250 Hz octave (the truth is curved too: EDT 0.49 s, T30 1.12 s). So few modes ring
// in that band that five decays scatter by more than the standard's sigma; twelve are averaged.
RoomCase ShortLow()
{
    return {"short low", Room([](double hz) { return hz < 180 ? 0.15 : 0.9; }, 9), 1.5, 2.5, 12, 0.0};
}

class ImageRoom : public testing::TestWithParam<RoomCase> {};

// EDT, T20 and T30 within 3 sigma + 2 % of the room's truth, with the switch-offs given and found
// (sigma of EDT: the T20 formula at EDT's value, as a yardstick; the standard gives none), and no
// flag without its cause: the OFF phases are long and the range ample, so neither `range` nor
// `short`; `curved` only where the truth itself is curved by more than 10 %.
TEST_P(ImageRoom, ValuesWithinThreeSigmaOfTheResponsesTruth)
{
    const RoomCase& c = GetParam();
    const Heard h = Hear(c);
    for (const bool given : {true, false}) {
        Recording r;
        r.samples = h.recording;
        r.sampleRate = c.room.sampleRate;
        if (given) r.offs = h.excitation.offs;
        const std::optional<Result> result = Analyze({r}, Options{});
        ASSERT_TRUE(result);
        for (const BandResult& b : result->bands) {
            const auto truth = [&](double from, double to) {
                return testsupport::SchroederDecayTime(h.response, c.room.sampleRate, b.centreHz, 1, from, to);
            };
            const double edt = truth(0, -10), t20 = truth(-5, -25), t30 = truth(-5, -35);
            std::printf("%-10s %-5s %5s  EDT %.3f %s  T20 %.3f %s  T30 %.3f %s  sT20 %s sT30 %s xi %s/%s  %s\n", c.name,
                        given ? "given" : "found", BandLabel(1, b.exponent).c_str(), edt, Text(b.edtSeconds).c_str(), t20,
                        Text(b.t20Seconds).c_str(), t30, Text(b.t30Seconds).c_str(), Text(b.sigmaT20Seconds).c_str(),
                        Text(b.sigmaT30Seconds).c_str(), Text(b.xiT20PerMille).c_str(), Text(b.xiT30PerMille).c_str(),
                        b.flags ? FlagNames(b.flags).front().c_str() : "");
            ASSERT_TRUE(b.edtSeconds && b.t20Seconds && b.t30Seconds && b.sigmaT20Seconds && b.sigmaT30Seconds)
                << c.name << " " << b.centreHz;
            const double sigmaEdt = *b.sigmaT20Seconds * std::sqrt(*b.edtSeconds / *b.t20Seconds);
            const std::string where = std::string(c.name) + (given ? " given " : " found ") + BandLabel(1, b.exponent);
            if (c.edtAgainstTruth) {
                EXPECT_NEAR(*b.edtSeconds, edt, 3 * sigmaEdt + 0.02 * edt) << where;
            }
            EXPECT_NEAR(*b.t20Seconds, t20, 3 * *b.sigmaT20Seconds + 0.02 * t20) << where;
            EXPECT_NEAR(*b.t30Seconds, t30, 3 * *b.sigmaT30Seconds + 0.02 * t30) << where;
            EXPECT_FALSE(b.flags & (kFlagRange | kFlagShort)) << where << " " << FlagNames(b.flags).front();
            if (std::abs(t30 / t20 - 1.0) < 0.05) {
                EXPECT_FALSE(b.flags & kFlagCurved) << where;
            }
            if (std::abs(t30 / t20 - 1.0) > 0.2) {
                EXPECT_TRUE(b.flags & kFlagCurved) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, ImageRoom,
                         testing::Values(Single("0.15 s", 0.15, 1), Single("0.5 s", 0.5, 2), Single("1 s", 1.0, 3),
                                         Single("3 s", 3.0, 4), Office(), Coupled(), ShortLow()),
                         [](const testing::TestParamInfo<RoomCase>& info) {
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Near the source the sound stops with a step (the direct sound) and then falls at the room's
// slower rate. The switch-offs are found where the sound stopped, to a few milliseconds, so EDT
// from the found switch-offs is EDT from the true ones: a line through the broadband decay's
// first 2 .. 12 dB, extended back to the steady level, met it 20 .. 50 ms early and made every EDT
// here wrong.
TEST(ImageRoomSwitchOffs, FoundWhereTheSoundStoppedNearTheSource)
{
    const RoomCase c = Office();
    const Heard h = Hear(c);
    Recording r;
    r.samples = h.recording;
    r.sampleRate = c.room.sampleRate;
    const std::optional<Result> found = Analyze({r}, Options{});
    r.offs = h.excitation.offs;
    const std::optional<Result> given = Analyze({r}, Options{});
    ASSERT_TRUE(found && given);
    const std::vector<double>& offs = found->positions[0].offs;
    ASSERT_EQ(offs.size(), h.excitation.offs.size());
    for (std::size_t k = 0; k < offs.size(); ++k) EXPECT_NEAR(offs[k], h.excitation.offs[k], 0.005) << k;
    for (std::size_t i = 0; i < found->bands.size(); ++i) {
        ASSERT_TRUE(found->bands[i].edtSeconds && given->bands[i].edtSeconds);
        EXPECT_NEAR(*found->bands[i].edtSeconds, *given->bands[i].edtSeconds, 0.15 * *given->bands[i].edtSeconds)
            << BandLabel(1, found->bands[i].exponent);
    }
}

// A noisy site: the background only 32 dB below the band levels leaves no range for T30 (45 dB
// needed) nor for T20 (35 dB), which are refused as `range`, not made up; EDT (20 dB) stays.
TEST(ImageRoomSite, BackgroundThirtyTwoDecibelsDownRefusesT20AndT30)
{
    RoomCase c = Single("noisy", 0.6, 7);
    c.backgroundRms = 0.1 * std::pow(10.0, -32.0 / 20.0);   // the noise's RMS is 0.1: 32 dB down broadband
    const Heard h = Hear(c);
    Recording r;
    r.samples = h.recording;
    r.sampleRate = c.room.sampleRate;
    r.offs = h.excitation.offs;
    const std::optional<Result> result = Analyze({r}, Options{});
    ASSERT_TRUE(result);
    for (const BandResult& b : result->bands) {
        EXPECT_NEAR(b.rangeDb, 32.0, 3.0) << b.centreHz;
        EXPECT_FALSE(b.t20Seconds) << b.centreHz;
        EXPECT_FALSE(b.t30Seconds) << b.centreHz;
        EXPECT_TRUE(b.flags & kFlagRange) << b.centreHz;
        ASSERT_TRUE(b.edtSeconds) << b.centreHz;
    }
}

} // namespace
