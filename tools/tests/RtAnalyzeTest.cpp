// tess-cli rt analyze on a recording of the synthetic room: the JSON it prints reads back and
// holds the room's decay times, the other forms and the picture, and the refusals with their exit
// statuses.
#include "tools/tests/ToolTestSupport.h"

#include "reverb/Reverb.h"
#include "testsupport/SyntheticRoom.h"
#include "tools/common/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tools::test;
namespace fs = std::filesystem;

const std::string kCli = TESS_CLI_EXE;

struct Fixture {
    testsupport::SyntheticRoom room;
    fs::path wav;
};

// Five decays of white noise in a room of 0.6 s, 12 s as a float WAV file.
const Fixture& Recording()
{
    static const Fixture f = [] {
        Fixture r;
        r.room.reverbTime = [](double) { return 0.6; };
        testsupport::InterruptedNoise noise;
        noise.onSeconds = 1.0;
        noise.offSeconds = 1.4;
        noise.cycles = 5;
        const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
        std::vector<float> y = testsupport::ConvolveWithRoom(x.samples, testsupport::RoomImpulseResponse(r.room));
        y.resize(x.samples.size());
        r.wav = testsupport::TempPath("room.wav");
        std::string error;
        EXPECT_TRUE(tools::WriteMonoFloatWave(r.wav, 48000, y, error)) << error;
        return r;
    }();
    return f;
}

CommandResult Analyse(const std::string& arguments, const std::string& language = "ja")
{
    TempFolder scratch("tess-rt");
    return RunCommand("TESSIVANDREL_LANG=" + language + " " + kCli + " rt analyze " + arguments, scratch.Path());
}

TEST(RtAnalyze, JsonHoldsTheRoomsDecayTimes)
{
    const Fixture& f = Recording();
    const CommandResult r = Analyse(Quote(f.wav) + " --octaves 500-2k --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string error;
    const std::optional<reverb::Result> result = reverb::ParseJson(r.out, &error);
    ASSERT_TRUE(result) << error << "\n" << r.out;
    EXPECT_FALSE(result->splLevels);
    EXPECT_FALSE(result->grade);
    ASSERT_EQ(result->bands.size(), 3u);
    for (const reverb::BandResult& b : result->bands) {
        EXPECT_EQ(b.fraction, 1);
        EXPECT_EQ(b.decays, 5);
        EXPECT_EQ(b.positions, 1);
        ASSERT_TRUE(b.t20Seconds && b.sigmaT20Seconds && b.t30Seconds && b.sigmaT30Seconds) << r.out;
        EXPECT_NEAR(*b.t20Seconds, testsupport::TrueDecayTime(f.room, b.centreHz, 1, -5, -25), 3 * *b.sigmaT20Seconds);
        EXPECT_NEAR(*b.t30Seconds, testsupport::TrueDecayTime(f.room, b.centreHz, 1, -5, -35), 3 * *b.sigmaT30Seconds);
    }

    // Calibrated: the same band levels in dB SPL, shifted by the calibration.
    const CommandResult spl = Analyse(Quote(f.wav) + " --octaves 500-2k --json --calibration -30@94");
    ASSERT_EQ(spl.exitCode, 0) << spl.err;
    const std::optional<reverb::Result> calibrated = reverb::ParseJson(spl.out);
    ASSERT_TRUE(calibrated);
    EXPECT_TRUE(calibrated->splLevels);
    EXPECT_NEAR(calibrated->bands[0].steadyDb, result->bands[0].steadyDb + 124.0, 0.011);
}

TEST(RtAnalyze, TableCsvAndPicture)
{
    const Fixture& f = Recording();
    const fs::path png = testsupport::TempPath("decays.png");
    const CommandResult table = Analyse(Quote(f.wav) + " --thirds 500-1k --png " + Quote(png));
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("630 "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("等級: なし (測定点が一つ)、レベルの単位: dBFS"), std::string::npos) << table.out;
    const std::string picture = ReadFile(png);
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(picture.substr(1, 3), "PNG");

    const CommandResult english = Analyse(Quote(f.wav) + " " + Quote(f.wav) + " --octaves 1k-1k", "en");
    ASSERT_EQ(english.exitCode, 0) << english.err;
    EXPECT_NE(english.out.find("grade: survey, level unit: dBFS"), std::string::npos) << english.out;

    const CommandResult csv = Analyse(Quote(f.wav) + " --octaves 1k-1k --csv");
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "centre_hz,fraction,edt_s,t20_s,t30_s,sigma_t20_s,sigma_t30_s,xi_t20_permille,xi_t30_permille,"
              "steady_db,background_db,range_db,curvature_pct,decays,positions,flags");
}

// A recording with samples that are not numbers (a recorder's dropout) is analysed with them as
// silence: the bands say `dropout`, and the user is told in which file and from when.
TEST(RtAnalyze, SamplesThatAreNotNumbersAreNamedWithTheirTime)
{
    const Fixture& f = Recording();
    std::vector<float> y;
    {
        reverb::LoadError error{};
        const std::optional<reverb::Recording> r = reverb::LoadRecording(f.wav.string(), 0, &error);
        ASSERT_TRUE(r);
        y = r->samples;
    }
    const std::size_t at = static_cast<std::size_t>(3.25 * 48000);
    for (std::size_t i = at; i < at + 10; ++i) y[i] = std::nanf("");
    const fs::path wav = testsupport::TempPath("dropout.wav");
    std::string error;
    ASSERT_TRUE(tools::WriteMonoFloatWave(wav, 48000, y, error)) << error;
    const CommandResult r = Analyse(Quote(wav) + " --octaves 1k-1k --json", "en");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("holds samples that are not numbers from 3.250 s"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("dropout.wav"), std::string::npos) << r.err;
    const std::optional<reverb::Result> result = reverb::ParseJson(r.out);
    ASSERT_TRUE(result) << r.out;
    ASSERT_EQ(result->bands.size(), 1u);
    EXPECT_TRUE(result->bands[0].flags & reverb::kFlagDropout);
    EXPECT_TRUE(result->bands[0].t20Seconds);
}

TEST(RtAnalyze, RefusalsAndTheirExitStatus)
{
    const Fixture& f = Recording();
    const std::string wav = Quote(f.wav);
    const struct {
        std::string arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"", 2, "tess-cli: rt analyze には録音ファイル (WAV) を一つ以上指定してください"},
        {wav + " --thirds 40-5k", 2, "tess-cli: --thirds は 50 から 10k までの範囲で指定してください (例: 100-5k)"},
        {wav + " --octaves 125-4k --thirds 100-5k", 2, "tess-cli: --octaves と --thirds は同時に指定できません"},
        {wav + " --json --csv", 2, "tess-cli: --json と --csv は同時に指定できません"},
        {wav + " --channel 0", 2, "tess-cli: --channel の値が正しくありません: 0"},
        {wav + " --offs 2,1", 2, "tess-cli: --offs の値が正しくありません: 2,1"},
        {wav + " --offs 99", 2, "tess-cli: --offs の時刻が録音 " + f.wav.string() + " の長さを超えています"},
        {wav + " --level 3", 2, "tess-cli: 不明なオプションです: --level"},
        {wav + " --channel 2", 1, "tess-cli: " + f.wav.string() + " にはチャンネル 2 がありません"},
        {Quote(testsupport::TempPath("absent.wav")), 1, "tess-cli: " + testsupport::TempPath("absent.wav").string() + " を開けません: "},
    };
    for (const auto& c : cases) {
        const CommandResult r = Analyse(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.arguments;
        EXPECT_TRUE(r.out.empty()) << c.arguments;
    }
}

} // namespace
