#include "program/measure/Record.h"

#include <cmath>

namespace measure {

namespace {

std::string Formatted(std::time_t when, const char* format)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[64];
    return std::strftime(text, sizeof text, format, &local) ? text : "";
}

} // namespace

std::string LocalTimeText(std::time_t when)
{
    return Formatted(when, "%Y-%m-%d %H:%M:%S %z");
}

std::string LocalMinuteText(std::time_t when)
{
    return Formatted(when, "%Y-%m-%d %H:%M");
}

const char* ProgramVersion()
{
    return TESS_VERSION;
}

reverb::SetUp SetUpOf(const Settings& settings, const std::string& dateTime)
{
    reverb::SetUp u;
    u.dateTime = dateTime;
    u.program = settings.program;
    u.version = ProgramVersion();
    // The record names the default devices as such: an empty name would read as not known.
    u.outputDevice = settings.outputDevice.empty() ? "default" : settings.outputDevice;
    u.inputDevice = settings.inputDevice.empty() ? "default" : settings.inputDevice;
    u.outputChannels = std::string(snd::ChannelWord(settings.outputChannels));
    u.inputChannel = settings.inputChannel;
    u.levelDb = settings.levelDb;
    u.decays = settings.decays;
    u.onSeconds = settings.onSeconds;
    u.offSeconds = settings.offSeconds;
    return u;
}

reverb::BandResult ClippedBand(const BandId& id)
{
    reverb::BandResult b;
    b.fraction = id.band.fraction;
    b.exponent = id.band.exponent;
    b.centreHz = id.band.ExactHz();
    b.steadyDb = b.backgroundDb = b.rangeDb = std::nan("");
    b.positions = 1;
    b.flags = reverb::kFlagClipped;
    return b;
}

} // namespace measure
