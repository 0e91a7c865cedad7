// The sequence of a sound insulation measurement between two rooms, as every front end leads the
// user through it: the source room's positions and then the receiving room's, one microphone
// moved between them (impact: the receiving room's alone, the tapping machine running), or both
// rooms at once on two input channels; then the receiving room's background with the source
// silent. Each step names the files its channels are kept in, under the names `insulation
// analyze` takes again (source-N.wav, receive-N.wav, background-1.wav), and what the user is
// told before it. A shaped source's first pass comes first, under the same names in first-pass/.
//
// A receiving room under 25 m3 measured below 100 Hz (insulation::NeedsCorners) adds the corners
// of the low-frequency procedure after each room's positions, with the source playing (impact:
// the tapping machine running): kCornerPositions of them, two at the floor and two at the
// ceiling, kept as source-corner-N.wav and receive-corner-N.wav. Only the receiving room's volume
// is known; the source room is taken as no larger, so its corners are recorded too (the analysis
// uses a room's corners wherever they are given). On two channels both rooms' corners record at
// once.
//
// Threading: every function is reentrant.
#pragma once

#include "insulation/Insulation.h"
#include "program/measure/Steady.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace measure {

enum class InsulationRoom { Source, Receive, Both, Background };

// The low-frequency procedure's corners per room (ISO 16283-1, clause 8; ISO 16283-2 likewise):
// four, two of them at floor level and two at ceiling level.
inline constexpr int kCornerPositions = 4;

struct InsulationStep {
    InsulationRoom room = InsulationRoom::Receive;
    int position = 1, of = 1;       // the position among its room's (1 based)
    bool play = true;               // the source noise plays (false: impact, background)
    std::string firstName;          // the file of the (first) channel: "source-1.wav"
    std::string secondName;         // Both: the receiving room's file; else empty
    bool firstPass = false;         // the pink first pass a shaped source is made from
    bool corner = false;            // a corner of the low-frequency procedure (positions 1, 2 at
                                    // the floor, 3, 4 at the ceiling)
};

struct InsulationPlan {
    bool impact = false;
    int positions = 1;              // per room
    int sourceChannel = 0, receiveChannel = 0;   // both set: the rooms at once on two channels
    // What decides the corners, as the analysis takes it: the receiving room's volume, m3, and
    // the bands (exponents of `fraction`; first unset: the default range).
    std::optional<double> volumeM3;
    int fraction = 3;
    std::optional<int> first, last;
    bool TwoChannels() const { return sourceChannel != 0 && receiveChannel != 0; }
    // Airborne: the source noise shaped from a first pass with pink noise (the first position of
    // each room, or of both at once, and the background, its files in first-pass/), which comes
    // before the positions; the positions and the background then play (or hear) the shaped noise.
    bool shaped = false;
    bool Corners() const;
};

// The folder of a session's first pass, in the session's folder.
inline constexpr const char* kFirstPassFolder = "first-pass";

std::vector<InsulationStep> InsulationSteps(const InsulationPlan& plan);

// Where a step's recordings go in the analysis's input: the first channel's list, and the
// second's (Both) or null.
struct InsulationStepLists {
    std::vector<reverb::Recording>* first = nullptr;
    std::vector<reverb::Recording>* second = nullptr;
};
InsulationStepLists InsulationStepInput(insulation::Input& input, const InsulationStep& step);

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
