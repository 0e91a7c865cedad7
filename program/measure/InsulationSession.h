// The sequence of a sound insulation measurement between two rooms, as every front end leads the
// user through it: the source room's positions and then the receiving room's, one microphone
// moved between them (impact: the receiving room's alone, the tapping machine running), or both
// rooms at once on two input channels; then the receiving room's background with the source
// silent. Each step names the files its channels are kept in, under the names `insulation
// analyze` takes again (source-N.wav, receive-N.wav, background-1.wav), and what the user is
// told before it. A shaped source's first pass comes first, under the same names in first-pass/.
//
// Threading: every function is reentrant.
#pragma once

#include "program/measure/Steady.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace measure {

enum class InsulationRoom { Source, Receive, Both, Background };

struct InsulationStep {
    InsulationRoom room = InsulationRoom::Receive;
    int position = 1, of = 1;       // the position among its room's (1 based)
    bool play = true;               // the source noise plays (false: impact, background)
    std::string firstName;          // the file of the (first) channel: "source-1.wav"
    std::string secondName;         // Both: the receiving room's file; else empty
    bool firstPass = false;         // the pink first pass a shaped source is made from
};

struct InsulationPlan {
    bool impact = false;
    int positions = 1;              // per room
    int sourceChannel = 0, receiveChannel = 0;   // both set: the rooms at once on two channels
    bool TwoChannels() const { return sourceChannel != 0 && receiveChannel != 0; }
    // Airborne: the source noise shaped from a first pass with pink noise (the first position of
    // each room, or of both at once, and the background, its files in first-pass/), which comes
    // before the positions; the positions and the background then play (or hear) the shaped noise.
    bool shaped = false;
};

// The folder of a session's first pass, in the session's folder.
inline constexpr const char* kFirstPassFolder = "first-pass";

std::vector<InsulationStep> InsulationSteps(const InsulationPlan& plan);

// What the user is told before a step (Japanese original, translated).
std::wstring InsulationStepText(const InsulationStep& step, bool impact);

// The input channels a step records into `streams`: both rooms' on two channels, else the
// receiving room's channel where one is named (a background on two channels too).
void InsulationStepChannels(const InsulationPlan& plan, const InsulationStep& step, StreamOptions& streams);

// ---- a session kept in its folder ------------------------------------------------------------

// The set-up a session was recorded with, kept in its folder (kInsulationSetupFileName) from its
// first recording on, so that it can be opened and continued with the positions, channels and
// bands its recordings belong to: a second set-up's recordings are no positions of the first.
struct InsulationSetup {
    InsulationPlan plan;
    double seconds = 10;            // Leq time of a position
    int fraction = 3;               // 1 octaves, 3 third-octaves
    int first = -10, last = 5;      // band exponents from 1 kHz
    int levelDb = 0;                // the source noise's level
    bool allPass = true;            // the source plays the whole pink noise, not only the bands
    int decays = 3;                 // of the T2 measurement
    std::optional<double> volumeM3, areaM2;
    bool operator==(const InsulationSetup&) const = default;
};

inline constexpr const char* kInsulationSetupFileName = "setup.txt";

// The set-up's file, "key=value" lines; false when it cannot be written whole.
bool WriteInsulationSetup(const std::filesystem::path& file, const InsulationSetup& setup);
// nullopt when there is no such file, or it is damaged or out of range.
std::optional<InsulationSetup> ReadInsulationSetup(const std::filesystem::path& file);

// A step's recordings as kept in the folder: both channels' samples (second empty with one).
struct KeptStep {
    std::vector<float> first, second;
    int rate = 0;
};
// The recordings of `step` in `folder`: nullopt when a file of it is missing; a file that is
// there but no mono float recording, or of another rate than `rate` (0: any), sets *problem to
// its name and gives nullopt too.
std::optional<KeptStep> ReadKeptStep(const std::filesystem::path& folder, const InsulationStep& step, int rate,
                                     std::string* problem);

} // namespace measure
