// tess-cli rate and level analyze end to end. rate: values typed as people type them, the rating of a spectrum whose rating
// is known by hand, its JSON and its picture, and the refusals with exit status 2.
#include "tools/tests/ToolTestSupport.h"

#include "tools/common/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

using namespace tools::test;

const std::string kCli = TESS_CLI_EXE;

CommandResult Cli(const std::string& arguments, const std::filesystem::path& folder, const std::string& language = "en")
{
    return RunCommand("TESSIVANDREL_LANG=" + language + " " + kCli + " " + arguments, folder);
}

// The airborne reference curve 8 dB up, typed with kilohertz where people use them: the curve moves
// 2 dB past it, 2.0 dB short in each of the 16 bands is exactly the 32.0 dB allowed.
const char kWall[] = "100=41 125=44 160=47 200=50 250=53 315=56 400=59 500=60 630=61 800=62 1k=63 1.25k=64 "
                     "1.6k=64 2k=64 2.5k=64 3.15k=64";

TEST(CliRate, RatesPrintsAndDraws)
{
    TempFolder scratch("tess-cli-rate");
    const CommandResult table = Cli(std::string("rate airborne --quantity DnT ") + kWall + " --png " + Quote(scratch.Path() / "wall.png"), scratch.Path());
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("sum of unfavourable deviations: 32.0 dB"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("DnT,w (C; Ctr) = 62 ("), std::string::npos) << table.out;
    std::ifstream png(scratch.Path() / "wall.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");

    const CommandResult json = Cli(std::string("rate airborne ") + kWall + " --json -", scratch.Path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.find("band Hz"), std::string::npos) << "the table stays off standard output";
    for (const char* key : {"\"rating\": 62", "\"unfavourable_sum_db\": 32.0", "\"c_50_5000\": null"})
        EXPECT_NE(json.out.find(key), std::string::npos) << key << "\n" << json.out;

    // Impact octaves: the curve itself, 2 dB over in each of five octaves at 63 less 5.
    const CommandResult floor = Cli("rate impact --octaves 125=67 250=67 500=65 1000=62 2000=49", scratch.Path());
    ASSERT_EQ(floor.exitCode, 0) << floor.err;
    EXPECT_NE(floor.out.find("Ln,w (CI) = 58 ("), std::string::npos) << floor.out;
}

TEST(CliRate, RefusesWhatCannotBeRated)
{
    TempFolder scratch("tess-cli-rate");
    const struct {
        std::string words;
        const char* english;
        const char* japanese;
    } rows[] = {
        {std::string("rate airborne ") + kWall + " 1100=30", "1100 Hz is not a band", "1100 Hz はこの評価の帯域ではありません"},
        {"rate airborne 100=41 125=44", "the value at 160 Hz is missing", "160 Hz の値がありません"},
        {std::string("rate airborne ") + kWall + " 50=nan", "\"50=nan\"", "「50=nan」"},
        {std::string("rate airborne ") + kWall + " 500=52", "500 Hz is given twice", "500 Hz が二度指定されています"},
        {"rate sideways 100=3", "airborne or impact", "airborne か impact"},
        {std::string("rate airborne ") + kWall + " --csv -", "--csv", "--csv"},
    };
    for (const auto& row : rows) {
        for (const std::string language : {"en", "ja"}) {
            const CommandResult r = Cli(row.words, scratch.Path(), language);
            EXPECT_EQ(r.exitCode, 2) << row.words;
            EXPECT_NE(r.err.find(language == "en" ? row.english : row.japanese), std::string::npos) << row.words << "\n" << r.err;
            EXPECT_TRUE(r.out.empty()) << row.words;
        }
    }
}

} // namespace

namespace {

// tess-cli level analyze on tones of known amplitude: the band that holds the tone reads its level
// (a sine of amplitude a reads 20 lg a dBFS), calibrated it reads that plus the calibration's step,
// two positions average as energy.
TEST(CliLevel, BandLevelsOfTones)
{
    TempFolder scratch("tess-cli-level");
    auto tone = [&](const char* name, double amplitude) {
        std::vector<float> s(3 * 48000);
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
        const auto path = scratch.Path() / name;
        std::string error;
        EXPECT_TRUE(tools::WriteMonoFloatWave(path, 48000, s, error)) << error;
        return Quote(path);
    };
    const std::string loud = tone("loud.wav", 0.1), soft = tone("soft.wav", 0.01);
    // A calibrator of 94 dB SPL read -20 dBFS: 114 dB up.
    const CommandResult one = Cli("level analyze " + loud + " --octaves 500-2k --calibration -20@94 --json -", scratch.Path());
    ASSERT_EQ(one.exitCode, 0) << one.err;
    for (const char* key : {"\"level_unit\": \"dB SPL\"", "\"fraction\": 1", "\"label\": \"1k\", \"leq_db\": 94.0",
                            "\"laeq_db\": 94.0", "\"lzeq_db\": 94.0"})
        EXPECT_NE(one.out.find(key), std::string::npos) << key << "\n" << one.out;

    const CommandResult two = Cli("level analyze " + loud + " " + soft + " --octaves 1k-1k --csv -", scratch.Path());
    ASSERT_EQ(two.exitCode, 0) << two.err;
    // 10 lg ((0.01 + 0.0001) / 2) = -22.97 dB; the positions -20.00 and -40.00.
    EXPECT_NE(two.out.find("1000,1000.00,1k,-22.97,-20.00,-40.00"), std::string::npos) << two.out;

    // A recording of a measurement whose results.json names its calibration (-26 dBFS at 94 dB
    // SPL: 120 dB up) reads in that dB SPL; --calibration still wins; the picture is a PNG.
    fs::create_directories(scratch.Path() / "measured");
    const std::string measured = tone("measured/1k.wav", 0.1);
    {
        std::ofstream(scratch.Path() / "measured" / "results.json")
            << "{\"bands\": [], \"grade\": null, \"calibration\": {\"dbfs_at_reference\": -26.0, "
               "\"reference_db_spl\": 94.0}, \"level_unit\": \"dB SPL\"}\n";
    }
    const fs::path png = scratch.Path() / "levels.png";
    const CommandResult stored = Cli("level analyze " + measured + " --octaves 1k-1k --csv - --png " + Quote(png), scratch.Path());
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
    EXPECT_NE(stored.out.find("1000,1000.00,1k,100.00,100.00"), std::string::npos) << stored.out;
    EXPECT_EQ(ReadFile(png).find("\x89PNG"), 0u);
    const CommandResult given = Cli("level analyze " + measured + " --octaves 1k-1k --csv - --calibration -20", scratch.Path());
    EXPECT_NE(given.out.find("1000,1000.00,1k,94.00,94.00"), std::string::npos) << given.out;
    // Positions of two calibrations do not average.
    EXPECT_EQ(Cli("level analyze " + measured + " " + loud, scratch.Path()).exitCode, 2);

    const CommandResult late = Cli("level analyze " + loud + " --from 5", scratch.Path());
    EXPECT_EQ(late.exitCode, 2);
    EXPECT_NE(late.err.find("the span given holds no part of the recording"), std::string::npos) << late.err;
    const CommandResult none = Cli("level analyze", scratch.Path());
    EXPECT_EQ(none.exitCode, 2);
}

} // namespace
