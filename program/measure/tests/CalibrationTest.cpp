// The calibration file: one line per input, every other input's line kept, nothing trusted or
// overwritten that is over its size cap.
#include "program/measure/Calibration.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using testsupport::TempFolder;

std::string Text(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CalibrationTest, EachInputKeepsItsOwnLineAndASaveReplacesOnlyThatOne)
{
    TempFolder folder;
    const fs::path file = folder / measure::kCalibrationFileName;
    EXPECT_FALSE(measure::LoadCalibration(file, "mic"));
    ASSERT_TRUE(measure::SaveCalibration(file, "mic", {-23.5, 94, "2026-01-02 10:00"}));
    ASSERT_TRUE(measure::SaveCalibration(file, "", {-30.25, 114, "2026-01-02 10:05"}));
    ASSERT_TRUE(measure::SaveCalibration(file, "USB Audio Analog Stereo", {-12, 94, "2026-01-02 10:10"}));
    ASSERT_TRUE(measure::SaveCalibration(file, "mic", {-20, 94, "2026-01-03 09:00"}));
    EXPECT_EQ("-20.00\t94.0\tmic\t2026-01-03 09:00\n-30.25\t114.0\t\t2026-01-02 10:05\n"
              "-12.00\t94.0\tUSB Audio Analog Stereo\t2026-01-02 10:10\n",
              Text(file));
    const auto mic = measure::LoadCalibration(file, "mic");
    ASSERT_TRUE(mic);
    EXPECT_EQ(-20.0, mic->dbfsAtReference);
    const auto byDefault = measure::LoadCalibration(file, "");
    ASSERT_TRUE(byDefault);
    EXPECT_EQ(114.0, byDefault->referenceDbSpl);
    EXPECT_FALSE(measure::LoadCalibration(file, "USB Audio"));
    EXPECT_FALSE(measure::SaveCalibration(file, "tab\tname", {-20, 94}));
    EXPECT_FALSE(measure::SaveCalibration(file, "mic", {NAN, 94}));
}

TEST(CalibrationTest, BadLinesAreNoCalibrationAndAnOversizeFileIsLeftAlone)
{
    TempFolder folder;
    const fs::path file = folder / measure::kCalibrationFileName;
    std::ofstream(file) << "loud\t94\tmic\n-20\t94\n-21\t94\tok\r\n";
    EXPECT_FALSE(measure::LoadCalibration(file, "mic"));
    const auto ok = measure::LoadCalibration(file, "ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(-21.0, ok->dbfsAtReference);

    const std::string line = "-20\t94\tmic\n", big(measure::kCalibrationFileCap + 1, '\n');
    std::ofstream(file, std::ios::trunc) << line << big;
    EXPECT_FALSE(measure::LoadCalibration(file, "mic"));
    EXPECT_FALSE(measure::SaveCalibration(file, "mic", {-10, 94}));
    EXPECT_EQ(line.size() + big.size(), fs::file_size(file));
}

// Absurd calibrations are refused everywhere: never saved, never loaded, and a line of another
// device that holds one is written back as it was, never cut.
TEST(CalibrationTest, AnAbsurdCalibrationIsNeitherSavedNorLoadedNorCut)
{
    TempFolder folder;
    const fs::path file = folder / measure::kCalibrationFileName;
    const std::string absurd = "1e308\t94.0\tother\n";
    std::ofstream(file) << absurd;
    EXPECT_FALSE(measure::LoadCalibration(file, "other"));
    for (const reverb::Calibration& c : {reverb::Calibration{1e100, 94}, {-30, 1e308}, {5, 94}, {-90, 94}, {-30, 20}})
        EXPECT_FALSE(measure::SaveCalibration(file, "mic", c)) << c.dbfsAtReference << " " << c.referenceDbSpl;
    ASSERT_TRUE(measure::SaveCalibration(file, "mic", {-25, 94}, "2027-01-01 10:00"));
    EXPECT_EQ(absurd + "-25.00\t94.0\tmic\t2027-01-01 10:00\n", Text(file));
    const auto stored = measure::LoadStoredCalibration(file, "mic");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->measured, "2027-01-01 10:00");
}

// A calibrator is a steady tone of its frequency: tones, noise and silence made with a known
// level and frequency.
TEST(CalibrationTest, OnlyASteadyToneOfTheCalibratorsFrequencyIsACalibrator)
{
    constexpr double kRate = 48000, kPi = 3.14159265358979323846;
    const auto tone = [&](double hz, double amplitude, double seconds, double stepAt = -1, double stepGain = 1) {
        std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<float>(amplitude * (stepAt >= 0 && i >= stepAt * kRate ? stepGain : 1.0) *
                                      std::sin(2 * kPi * hz * static_cast<double>(i) / kRate));
        return x;
    };
    std::vector<float> noise(96000);
    std::mt19937 gen(3);
    std::normal_distribution<float> white(0.0f, 0.05f);
    for (float& v : noise) v = white(gen);
    std::vector<float> toneInNoise = tone(1000, 0.1, 2);
    for (std::size_t i = 0; i < toneInNoise.size(); ++i) toneInNoise[i] += 0.1f * noise[i] / 0.05f * 0.003f;
    const struct {
        const char* what;
        std::vector<float> x;
        double frequency;
        measure::InputLevel::End end;
        double dbfs; // expected when Ok: 20 lg amplitude
    } cases[] = {
        {"1 kHz at -20 dBFS", tone(1000, 0.1, 2), 1000, measure::InputLevel::End::Ok, -20},
        {"1 kHz with a background 30 dB down", toneInNoise, 1000, measure::InputLevel::End::Ok, -20},
        {"250 Hz as a pistonphone", tone(250, 0.0316228, 2), 250, measure::InputLevel::End::Ok, -30},
        {"250 Hz for a 1 kHz calibrator", tone(250, 0.0316228, 2), 1000, measure::InputLevel::End::WrongFrequency, 0},
        {"1 kHz for a pistonphone", tone(1000, 0.1, 2), 250, measure::InputLevel::End::WrongFrequency, 0},
        {"white noise", noise, 1000, measure::InputLevel::End::NotATone, 0},
        {"silence", std::vector<float>(96000, 0.0f), 1000, measure::InputLevel::End::TooQuiet, 0},
        {"a tone that drops 6 dB", tone(1000, 0.1, 2, 1.0, 0.5), 1000, measure::InputLevel::End::NotSteady, 0},
    };
    for (const auto& c : cases) {
        const measure::InputLevel level = measure::CheckCalibrator(c.x, kRate, c.frequency);
        EXPECT_EQ(static_cast<int>(level.end), static_cast<int>(c.end)) << c.what << ": " << level.dbfs << " dBFS, " << level.toneHz << " Hz";
        if (c.end == measure::InputLevel::End::Ok) {
            EXPECT_NEAR(level.dbfs, c.dbfs, 0.05) << c.what;
        }
    }
}

} // namespace
