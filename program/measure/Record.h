// What results.json records beside the values, so that a report of it stands on its own: when
// and with what a measurement or an analysis was made (reverb::SetUp), and the band a clipped
// recording leaves in the results.
//
// Threading: plain functions on their arguments.
#pragma once

#include "program/measure/Measurement.h"
#include "reverb/Reverb.h"

#include <ctime>
#include <string>

namespace measure {

// The local time as the record writes it: "2027-01-01 09:30:00 +0900".
std::string LocalTimeText(std::time_t when);
// The same to the minute, as a calibration's date: "2027-01-01 09:30".
std::string LocalMinuteText(std::time_t when);

// This build's version, as its front ends show it.
const char* ProgramVersion();

// The set-up of a measurement run with settings, begun at dateTime (LocalTimeText).
reverb::SetUp SetUpOf(const Settings& settings, const std::string& dateTime);

// A band whose recording clipped: in the results with its name and no values, flagged clipped,
// so the report says what happened to it instead of leaving it out.
reverb::BandResult ClippedBand(const BandId& id);

} // namespace measure
