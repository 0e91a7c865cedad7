// A measurement's recordings read back (the band from the name, the switch-offs beside it, the
// source position in results.json) and the grade of ISO 3382-2 table 1 from the positions' count,
// their sources and their decays.
#include "program/measure/Recordings.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(RecordingsTest, TheBandIsReadFromAMeasurementsNameOnly)
{
    const struct {
        const char* name;
        int fraction, exponent; // fraction 0: no band
    } cases[] = {
        {"p1/octave-1k.wav", 1, 0},     {"octave-125.wav", 1, -3},  {"third-1.25k.wav", 3, 1},
        {"third-50.wav", 3, -13},       {"octave-1000.wav", 0, 0},  {"octave-1.25k.wav", 0, 0},
        {"room.wav", 0, 0},             {"octave-.wav", 0, 0},      {"third-1k.WAV", 3, 0},
        {"octave-1k.aborted.wav", 0, 0},
    };
    for (const auto& c : cases) {
        const auto band = measure::BandOfRecording(c.name);
        EXPECT_EQ(band.has_value(), c.fraction != 0) << c.name;
        if (band && c.fraction) {
            EXPECT_EQ(band->fraction, c.fraction) << c.name;
            EXPECT_EQ(band->exponent, c.exponent) << c.name;
        }
    }
}

TEST(RecordingsTest, SwitchOffsAndTheSourceAreReadBesideTheRecording)
{
    testsupport::TempFolder folder;
    const fs::path wav = folder / "octave-1k.wav";
    EXPECT_FALSE(measure::ReadOffsBeside(wav));
    EXPECT_FALSE(measure::SourcePositionBeside(wav));
    std::ofstream(folder / "octave-1k.offs.txt") << measure::OffsText({1.5, 6.25, 11.0});
    EXPECT_EQ(measure::ReadOffsBeside(wav), (std::vector<double>{1.5, 6.25, 11.0}));
    std::ofstream(folder / "octave-1k.offs.txt", std::ios::trunc) << "2\n1\n";
    EXPECT_FALSE(measure::ReadOffsBeside(wav)) << "not ascending: found from the level instead";

    reverb::Result result;
    std::ofstream(folder / measure::kResultsFileName) << measure::ResultsJson(result, 7);
    EXPECT_EQ(measure::SourcePositionBeside(wav), 7);
    std::string error;
    EXPECT_TRUE(reverb::ParseJson(measure::ResultsJson(result, 7), &error)) << error;
}

// ISO 3382-2:2008 table 1: survey 2 combinations; engineering 6 from 2 sources and 2
// microphones, 2 decays; precision 12 from 2 sources and 3 microphones, 3 decays.
TEST(RecordingsTest, TheGradeCountsCombinationsSourcesMicrophonesAndDecays)
{
    const struct {
        std::vector<int> sources; // one per position
        int decays;
        std::optional<reverb::Grade> grade;
    } cases[] = {
        {{1}, 3, std::nullopt},
        {{1, 1}, 1, reverb::Grade::Survey},
        {{1, 2}, 3, reverb::Grade::Survey},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, reverb::Grade::Survey},   // one source
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, reverb::Grade::Survey},   // sources unknown
        {{1, 1, 1, 2, 2, 2}, 2, reverb::Grade::Engineering},
        {{1, 1, 1, 2, 2, 2}, 1, reverb::Grade::Survey},
        {{1, 1, 1, 1, 1, 2}, 2, reverb::Grade::Engineering},                // 5 microphones at source 1
        {{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}, 3, reverb::Grade::Precision},
        {{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}, 2, reverb::Grade::Engineering},
        // A source each: nothing shows two microphone positions, which every grade above survey
        // needs.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 3, reverb::Grade::Survey},
    };
    for (const auto& c : cases) {
        reverb::Result result;
        for (std::size_t p = 0; p < c.sources.size(); ++p) {
            reverb::PositionResult position;
            reverb::BandResult band;
            band.fraction = 1;
            band.exponent = 0;
            band.decays = c.decays;
            position.bands = {band};
            result.positions.push_back(position);
        }
        EXPECT_EQ(measure::GradeOf(result, c.sources), c.grade) << c.sources.size() << " positions, " << c.decays << " decays";
    }
}

} // namespace
