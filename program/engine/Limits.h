// The limits of what a front end may ask the engine for: the levels, the burst phases and the
// minutes of timed play the window offers, and the rates a band filter is made at. The window
// builds its lists from these, the command line refuses what lies outside them; the settings
// record is read as it is (a value outside these limits in the file is kept, not corrected).
#pragma once

namespace engine {

// Levels in dB relative to a full-scale peak: 0, -2, .. -60.
inline constexpr int kLevelMaxDb = 0;
inline constexpr int kLevelMinDb = -60;
inline constexpr int kLevelStepDb = 2;
inline constexpr int kLevelCount = (kLevelMaxDb - kLevelMinDb) / kLevelStepDb + 1;

// Burst phases in whole seconds, ON and OFF alike.
inline constexpr int kBurstMinSec = 1;
inline constexpr int kBurstMaxSec = 9;
inline constexpr int kBurstChoices = kBurstMaxSec - kBurstMinSec + 1;

// Timed play in whole minutes.
inline constexpr int kPlayMinMinutes = 1;
inline constexpr int kPlayMaxMinutes = 360;

// Sample rates in Hz a band filter is designed for on request (the source noises bring their
// own, checked when they are read).
inline constexpr int kMinRateHz = 8000;
inline constexpr int kMaxRateHz = 768000;

constexpr bool IsOfferedLevel(int levelDb)
{
    return levelDb <= kLevelMaxDb && levelDb >= kLevelMinDb && levelDb % kLevelStepDb == 0;
}
constexpr bool IsBurstSeconds(int seconds)
{
    return seconds >= kBurstMinSec && seconds <= kBurstMaxSec;
}
constexpr bool IsPlayMinutes(int minutes)
{
    return minutes >= kPlayMinMinutes && minutes <= kPlayMaxMinutes;
}

} // namespace engine
