// A measurement's recordings read back: which band a saved recording is of, its switch-offs, the
// source position of the measurement that made it, and the grade a set of positions reaches.
//
// A measurement saves each band's recording as "<FileStem>.wav" ("octave-1k.wav",
// "third-1.25k.wav") with "<FileStem>.offs.txt" beside it and results.json in the same folder,
// which also holds the position's "source_position". The band of a recording is read from its
// name by the band table (bands::ParseName); a recording of any other name has no known band.
//
// Grades, ISO 3382-2:2008 table 1 (minimum numbers; decays per position for interrupted noise):
//             source-microphone combinations  source positions  microphone positions  decays
//   survey                 2                        1                  1 (2 in all)        1
//   engineering            6                        2                  2                   2
//   precision             12                        2                  3                   3
// A position is one source-microphone combination. The microphone positions are counted as the
// most combinations any one source has (each of them has a microphone of its own), the least the
// positions can hold.
//
// Threading: plain functions on their arguments.
#pragma once

#include "bands/Bands.h"
#include "reverb/Reverb.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace measure {

// The file a run keeps its results in, in the output folder.
inline constexpr const char* kResultsFileName = "results.json";
// The most of a results.json (or a file beside a recording) any reader takes: far above what a
// measurement writes (some 50 kB a band and position with its stored decay; a set of every
// third-octave band at a dozen positions is a few MB), so that only a file that is no result,
// or never ends, is refused.
inline constexpr std::size_t kResultsFileCap = 64u << 20;

// The band a measurement's recording is of, from its name; nullopt for a name of no band.
std::optional<bands::Band> BandOfRecording(const std::filesystem::path& wav);

// The recording a measurement saves of `band` in `folder` ("<folder>/octave-1k.wav"), and the
// file of its switch-offs beside a recording ("octave-1k.offs.txt").
std::filesystem::path RecordingIn(const std::filesystem::path& folder, bands::Band band);
std::filesystem::path OffsFileBeside(const std::filesystem::path& wav);

// The switch-offs saved beside a recording ("<stem>.offs.txt", seconds, one a line): nullopt when
// there is no such file, or it is not ascending positive numbers (then the analysis finds them).
std::optional<std::vector<double>> ReadOffsBeside(const std::filesystem::path& wav);
// The text of such a file.
std::string OffsText(const std::vector<double>& offsSeconds);

// The source position (from 1) in the results.json of the folder a recording is in; nullopt when
// it has none (not a measurement's folder, or one from before source positions were kept).
std::optional<int> SourcePositionBeside(const std::filesystem::path& wav);

// results.json of one position: the analysis's JSON (reverb::FormatJson) with the position's
// source added ("source_position", from 1), which reverb::ParseJson passes over.
std::string ResultsJson(const reverb::Result& result, int sourcePosition);

// A position's folder read back: each band's recording ("<FileStem>.wav") analysed again with the
// switch-offs saved beside it, in its band and with `calibration` (the set's), lowest band first,
// with its decay curve. Recordings of no band, without their switch-offs or that cannot be read
// are left out. The source position is the folder's results.json's (1 when it has none).
struct SavedPosition {
    reverb::PositionResult position;
    int source = 1;
};
SavedPosition AnalyzePositionFolder(const std::filesystem::path& folder,
                                    const std::optional<reverb::Calibration>& calibration);
// One band's recording analysed again with the switch-offs given (a decay left out by leaving
// out its switch-off); nullopt when the recording is of no band or cannot be read.
std::optional<reverb::BandResult> AnalyzeRecording(const std::filesystem::path& wav, const std::vector<double>& offs,
                                                   const std::optional<reverb::Calibration>& calibration);
// The position folders of a saved set ("position-<n>" in `setFolder`), by n.
std::vector<std::filesystem::path> PositionFoldersOf(const std::filesystem::path& setFolder);

// The source positions a measurement takes: 1 .. kMaxSourcePositions.
inline constexpr int kMaxSourcePositions = 99;

// The grade of ISO 3382-2 table 1 of a result whose positions (result.positions, in order) were
// measured from the sources `sourceOfPosition` (one number per position; 0 or missing counts as
// source 1): the lowest any band reaches with the positions that measured it. None below survey.
std::optional<reverb::Grade> GradeOf(const reverb::Result& result, const std::vector<int>& sourceOfPosition);

} // namespace measure
