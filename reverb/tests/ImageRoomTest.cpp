// The analysis against rooms simulated by mirror images (testsupport/ImageSourceRoom.h), whose
// truth comes from each room's own impulse response: single-slope rooms from 0.15 s to 3 s, a
// coupled room with two slopes, a room whose low octave dies fast, a noisy site. Each room is
// heard through interrupted white noise, with and without the switch-offs given.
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

struct Heard {
    std::vector<float> response;
    testsupport::Excitation excitation;
    std::vector<float> recording;
};

Heard Hear(const ImageSourceRoom& room, double onSeconds, double offSeconds, int cycles, double backgroundRms = 0.0)
{
    Heard h;
    h.response = testsupport::ImageSourceResponse(room);
    testsupport::InterruptedNoise noise;
    noise.sampleRate = room.sampleRate;
    noise.onSeconds = onSeconds;
    noise.offSeconds = offSeconds;
    noise.cycles = cycles;
    noise.seed = room.seed + 100;
    h.excitation = testsupport::MakeInterruptedNoise(noise);
    h.recording = testsupport::ConvolveWithRoom(h.excitation.samples, h.response);
    h.recording.resize(h.excitation.samples.size());
    if (backgroundRms > 0.0) testsupport::AddWhiteNoise(h.recording, backgroundRms, room.seed + 200);
    return h;
}

std::string Text(const std::optional<double>& v)
{
    char s[32];
    std::snprintf(s, sizeof s, "%.3f", v.value_or(NAN));
    return v ? s : "-";
}

TEST(ImageSourceRoom, Explore)
{
    for (const double t : {0.15, 0.5, 1.0, 3.0}) {
        ImageSourceRoom room;
        room.reverbTime = [t](double) { return t; };
        const Heard h = Hear(room, std::max(1.0, t), std::max(1.0, 2.0 * t), 5);
        for (const bool given : {false, true}) {
            Recording r;
            r.samples = h.recording;
            r.sampleRate = room.sampleRate;
            if (given) r.offs = h.excitation.offs;
            Options o;
            const auto result = Analyze({r}, o);
            ASSERT_TRUE(result);
            if (!given) {
                std::printf("offs found:");
                for (std::size_t k = 0; k < result->positions[0].offs.size(); ++k)
                    std::printf(" %+.1f ms", 1000 * (result->positions[0].offs[k] - h.excitation.offs[k]));
                std::printf("\n");
            }
            for (const BandResult& b : result->bands) {
                std::printf("T=%.2f %s %5s EDT %.3f/%s T20 %.3f/%s T30 %.3f/%s s20 %s s30 %s range %.1f n %d %s\n", t, given ? "given" : "found",
                            BandLabel(1, b.exponent).c_str(),
                            testsupport::SchroederDecayTime(h.response, room.sampleRate, b.centreHz, 1, 0, -10), Text(b.edtSeconds).c_str(),
                            testsupport::SchroederDecayTime(h.response, room.sampleRate, b.centreHz, 1, -5, -25), Text(b.t20Seconds).c_str(),
                            testsupport::SchroederDecayTime(h.response, room.sampleRate, b.centreHz, 1, -5, -35), Text(b.t30Seconds).c_str(),
                            Text(b.sigmaT20Seconds).c_str(), Text(b.sigmaT30Seconds).c_str(), b.rangeDb, b.decays, b.flags ? FlagNames(b.flags)[0].c_str() : "");
            }
        }
    }
}

} // namespace
namespace {
TEST(Explore, Five)
{
    testsupport::SyntheticRoom room;
    room.sampleRate = 16000;
    room.reverbTime = [](double) { return 1.0; };
    const auto h = testsupport::RoomImpulseResponse(room);
    for (int cycles : {5, 20}) {
        testsupport::InterruptedNoise noise;
        noise.sampleRate = 16000;
        noise.onSeconds = std::getenv("ON") ? std::atof(std::getenv("ON")) : 1.5;
        noise.offSeconds = 2.0;
        noise.cycles = cycles;
        noise.seed = std::getenv("SEED") ? std::atoi(std::getenv("SEED")) : 2;
        const auto ex = testsupport::MakeInterruptedNoise(noise);
        auto y = testsupport::ConvolveWithRoom(ex.samples, h);
        y.resize(ex.samples.size());
        Recording r;
        r.samples = y;
        r.sampleRate = 16000;
        r.offs = ex.offs;
        Options o;
        o.first = -3; o.last = 0;
        const auto res = Analyze({r}, o);
        for (const auto& b : res->bands) {
            std::printf("%d %s EDT %s T20 %s T30 %s  schroeder %.3f %.3f %.3f\n", cycles, BandLabel(1, b.exponent).c_str(), Text(b.edtSeconds).c_str(), Text(b.t20Seconds).c_str(), Text(b.t30Seconds).c_str(),
            testsupport::SchroederDecayTime(h, 16000, b.centreHz, 1, 0, -10), testsupport::SchroederDecayTime(h, 16000, b.centreHz, 1, -5, -25), testsupport::SchroederDecayTime(h, 16000, b.centreHz, 1, -5, -35));
        }
        const auto& c = res->positions[0].bands[1].curve;
        for (int j = -40; j < 400; j += 10) std::printf("%.1f:%.2f/%.2f ", j*0.5, c.levelDb[static_cast<size_t>(j + 400)], c.compensatedDb[static_cast<size_t>(j + 400)]);
        std::printf("\nedt fit %.4f..%.4f slope %.1f icpt %.2f\n", c.edt->fromSeconds, c.edt->toSeconds, c.edt->slopeDbPerSecond, c.edt->interceptDb);
    }
}
TEST(Explore, Office)
{
    ImageSourceRoom room;
    room.microphone[0] = 3.0; room.microphone[1] = 2.0; room.microphone[2] = 1.3;
    room.reverbTime = [](double hz) { return hz < 300 ? 0.7 : 0.5 - 0.03 * std::log2(hz / 500); };
    const Heard h = Hear(room, 1.5, 1.5, 5);
    Recording r;
    r.samples = h.recording;
    r.sampleRate = room.sampleRate;
    Options o;
    const auto result = Analyze({r}, o);
    for (std::size_t k = 0; k < result->positions[0].offs.size(); ++k)
        std::printf(" %+.1f ms", 1000 * (result->positions[0].offs[k] - h.excitation.offs[k]));
    std::printf("\n");
    for (const BandResult& b : result->bands)
        std::printf("%5s EDT %.3f/%s\n", BandLabel(1, b.exponent).c_str(), testsupport::SchroederDecayTime(h.response, room.sampleRate, b.centreHz, 1, 0, -10), Text(b.edtSeconds).c_str());
}
}
namespace {
TEST(Explore, ExpNoise)
{
    const double rate = std::getenv("RATE") ? std::atof(std::getenv("RATE")) : 48000;
    for (int cycles : {5, 20}) {
        std::vector<float> x(static_cast<std::size_t>(0.5 * rate), 0.0f);
        std::vector<double> offs;
        unsigned s = 12345;
        auto g = [&] { double v = -6; for (int i = 0; i < 12; ++i) { s = s * 1664525u + 1013904223u; v += (s >> 8) / 16777216.0; } return v; };
        for (int c = 0; c < cycles; ++c) {
            for (int i = 0; i < int(1.5 * rate); ++i) x.push_back(float(0.1 * g()));
            offs.push_back(x.size() / rate);
            for (int i = 0; i < int(2.5 * rate); ++i) x.push_back(float(0.1 * g() * std::exp(-6.9077 * i / rate)));
        }
        Recording r; r.samples = x; r.sampleRate = rate; r.offs = offs;
        Options o; o.first = -3; o.last = 0;
        const auto res = Analyze({r}, o);
        for (const auto& b : res->bands)
            std::printf("%d %s EDT %s T20 %s T30 %s %s\n", cycles, BandLabel(1, b.exponent).c_str(), Text(b.edtSeconds).c_str(), Text(b.t20Seconds).c_str(), Text(b.t30Seconds).c_str(), b.flags ? FlagNames(b.flags)[0].c_str() : "");
        const auto& c = res->positions[0].bands[0].curve;
        const double st = c.stepSeconds;
        for (double tt = -0.02; tt < 0.2; tt += 0.005) { auto j = std::size_t(std::lround((tt - c.startSeconds) / st)); std::printf("%.0f:%.2f ", tt * 1000, c.compensatedDb[j]); }
        std::printf("\nedt fit %.4f..%.4f slope %.1f icpt %.2f\n", c.edt->fromSeconds, c.edt->toSeconds, c.edt->slopeDbPerSecond, c.edt->interceptDb);
    }
}
}
