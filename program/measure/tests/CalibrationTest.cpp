// The calibration file: one line per input, every other input's line kept, nothing trusted or
// overwritten that is over its size cap.
#include "program/measure/Calibration.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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

} // namespace
