// tess-cli rt analyze on a recording of the synthetic room: the JSON it prints reads back and
// holds the room's decay times, the other forms and the picture, and the refusals with their exit
// statuses.
#include "tools/tests/ToolTestSupport.h"

#include "reverb/Reverb.h"
#include "testsupport/Files.h"
#include "testsupport/SyntheticRoom.h"
#include "tools/common/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <tuple>

namespace {

using namespace tools::test;
namespace fs = std::filesystem;

const std::string kCli = TESS_CLI_EXE;

// The room stays beside its recording so a test can work out the true decay times from the same
// description that shaped the sound.
struct Fixture {
    testsupport::SyntheticRoom room;
    fs::path wav;
};

// Five decays of white noise in a room of 0.6 s, 12 s as a float WAV file.
const Fixture& Recording()
{
    // Built on the first call and then shared, so whichever test runs first pays for the synthesis
    // and receives any write failure. Tests must leave the file as it is.
    static const Fixture f = [] {
        Fixture r;
        r.room.reverbTime = [](double) { return 0.6; };
        testsupport::InterruptedNoise noise;
        noise.onSeconds = 1.0;
        noise.offSeconds = 1.4;
        noise.cycles = 5;
        const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
        std::vector<float> y = testsupport::ConvolveWithRoom(x.samples, testsupport::RoomImpulseResponse(r.room));
        // Cuts whatever the convolution adds after the last cycle, leaving 5 x (1.0 + 1.4) = 12 s.
        // The --offs 99 refusal below relies on the recording being shorter than 99 s.
        y.resize(x.samples.size());
        r.wav = testsupport::TempPath("room.wav");
        std::string error;
        // The room keeps its default sample rate, which has to agree with the 48000 written here;
        // otherwise the decays would play back stretched or shortened.
        EXPECT_TRUE(tools::WriteMonoFloatWave(r.wav, 48000, y, error)) << error;
        return r;
    }();
    return f;
}

// The arguments go into the command line as they are, so callers must quote paths themselves. The
// language is set for each command because the expected texts are compared literally.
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
    // No calibration was given, so levels are not SPL, and a single recording is one position,
    // which earns no grade.
    EXPECT_FALSE(result->splLevels);
    EXPECT_FALSE(result->grade);
    ASSERT_EQ(result->bands.size(), 3u);
    for (const reverb::BandResult& b : result->bands) {
        EXPECT_EQ(b.fraction, 1);
        EXPECT_EQ(b.decays, 5);
        EXPECT_EQ(b.positions, 1);
        // Stops here if a value is absent, since the comparisons below dereference all four.
        ASSERT_TRUE(b.t20Seconds && b.sigmaT20Seconds && b.t30Seconds && b.sigmaT30Seconds) << r.out;
        // The tolerance is three times the deviation the tool itself reports, so the estimate and
        // its stated uncertainty are tested together.
        EXPECT_NEAR(*b.t20Seconds, testsupport::TrueDecayTime(f.room, b.centreHz, 1, -5, -25), 3 * *b.sigmaT20Seconds);
        EXPECT_NEAR(*b.t30Seconds, testsupport::TrueDecayTime(f.room, b.centreHz, 1, -5, -35), 3 * *b.sigmaT30Seconds);
    }

    // Calibrated: the same band levels in dB SPL, shifted by the calibration.
    const CommandResult spl = Analyse(Quote(f.wav) + " --octaves 500-2k --json --calibration -30@94");
    ASSERT_EQ(spl.exitCode, 0) << spl.err;
    const std::optional<reverb::Result> calibrated = reverb::ParseJson(spl.out);
    ASSERT_TRUE(calibrated);
    EXPECT_TRUE(calibrated->splLevels);
    // -30@94 makes -30 dBFS read as 94 dB SPL, a shift of 94 - (-30) = 124 dB. Two values rounded
    // to two decimals can disagree by 0.01, just inside the tolerance.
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

    const CommandResult english = Analyse(Quote(f.wav) + " --octaves 1k-1k", "en");
    ASSERT_EQ(english.exitCode, 0) << english.err;
    EXPECT_NE(english.out.find("grade: none (one position), level unit: dBFS"), std::string::npos) << english.out;

    const CommandResult csv = Analyse(Quote(f.wav) + " --octaves 1k-1k --csv");
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "centre_hz,fraction,edt_s,t20_s,t30_s,sigma_t20_s,sigma_t30_s,xi_t20_permille,xi_t30_permille,"
              "steady_db,background_db,range_db,curvature_pct,decays,positions,flags,band,level_unit,grade");
}

// A measurement's folders, as `rt measure` leaves them: two positions (sources 1 and 2), each
// with octave-1k.wav and octave-2k.wav of three decays, their .offs.txt and results.json. The room
// rings 1.0 s in the 1 kHz octave and 0.4 s in the 2 kHz one, and each recording is of its band's
// noise only: a band's value taken from the other band's recording would be far off.
struct Session {
    testsupport::SyntheticRoom room;
    fs::path folder;
};

const Session& MeasuredSession()
{
    static const Session s = [] {
        Session r;
        // 1412.5 Hz is the octaves' common edge, a slice edge of the room.
        r.room.reverbTime = [](double hz) { return hz < 1412.5 ? 1.0 : 0.4; };
        const std::vector<float> h = testsupport::RoomImpulseResponse(r.room);
        r.folder = testsupport::TempPath("session");
        for (int position = 1; position <= 2; ++position) {
            const fs::path p = r.folder / ("p" + std::to_string(position));
            fs::create_directories(p);
            std::ofstream(p / "results.json") << "{\n  \"source_position\": " << position << ",\n  \"bands\": []\n}\n";
            for (const auto& [label, centre, t] : {std::tuple{"1k", 1000.0, 1.0}, std::tuple{"2k", 2000.0, 0.4}}) {
                testsupport::InterruptedNoise noise;
                noise.onSeconds = 1.5;
                noise.offSeconds = 2 * t + 1;
                noise.cycles = 3;
                noise.lowHz = centre / std::sqrt(2.0);
                noise.highHz = centre * std::sqrt(2.0);
                noise.seed = static_cast<unsigned>(10 * position + (centre > 1500));
                const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
                std::vector<float> y = testsupport::ConvolveWithRoom(x.samples, h);
                y.resize(x.samples.size());
                testsupport::AddWhiteNoise(y, 1e-5, noise.seed);
                std::string error;
                EXPECT_TRUE(tools::WriteMonoFloatWave(p / (std::string("octave-") + label + ".wav"), 48000, y, error)) << error;
                std::ofstream offs(p / (std::string("octave-") + label + ".offs.txt"));
                for (double off : x.offs) offs << off << "\n";
            }
        }
        return r;
    }();
    return s;
}

TEST(RtAnalyze, EachBandComesFromItsOwnRecordingsOnly)
{
    const Session& s = MeasuredSession();
    const std::string p1 = Quote(s.folder / "p1"), p2 = Quote(s.folder / "p2");
    const CommandResult r = Analyse(p1 + "/octave-1k.wav " + p1 + "/octave-2k.wav " + p2 + "/octave-1k.wav " + p2 +
                                    "/octave-2k.wav --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::optional<reverb::Result> result = reverb::ParseJson(r.out);
    ASSERT_TRUE(result) << r.out;
    ASSERT_EQ(result->bands.size(), 2u) << "only the bands played: " << r.out;
    for (const reverb::BandResult& b : result->bands) {
        EXPECT_EQ(b.positions, 2) << b.centreHz;
        EXPECT_EQ(b.decays, 3) << b.centreHz;
        ASSERT_TRUE(b.t20Seconds && b.sigmaT20Seconds) << r.out;
        EXPECT_NEAR(*b.t20Seconds, testsupport::TrueDecayTime(s.room, b.centreHz, 1, -5, -25), 3 * *b.sigmaT20Seconds)
            << b.centreHz;
    }
    // Two source-microphone combinations from two sources: survey (ISO 3382-2 table 1), never
    // more from two positions.
    ASSERT_TRUE(result->grade);
    EXPECT_EQ(*result->grade, reverb::Grade::Survey);

    // One band's recording alone gives that band only.
    const CommandResult one = Analyse(p1 + "/octave-1k.wav --json");
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const std::optional<reverb::Result> alone = reverb::ParseJson(one.out);
    ASSERT_TRUE(alone && alone->bands.size() == 1u) << one.out;
    EXPECT_EQ(alone->bands[0].centreHz, 1000.0);
    EXPECT_FALSE(alone->grade);

    // A single --offs cannot hold for several recordings; a recording of no known band is not
    // mixed into a set.
    const Fixture& f = Recording();
    const struct {
        std::string arguments, message;
    } refused[] = {
        {p1 + "/octave-1k.wav " + p2 + "/octave-1k.wav --offs 1,2", "tess-cli: --offs は録音が一つのときだけ指定できます"},
        {p1 + "/octave-1k.wav " + Quote(f.wav), "tess-cli: " + f.wav.string() + " の帯域が分かりません"},
    };
    for (const auto& c : refused) {
        const CommandResult x = Analyse(c.arguments);
        EXPECT_EQ(x.exitCode, 2) << c.arguments << x.err;
        EXPECT_EQ(x.err.substr(0, c.message.size()), c.message) << x.err;
    }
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
        // One file is one position: given twice it would count twice.
        {wav + " " + wav, 2, "tess-cli: " + f.wav.string() + " が二度指定されています"},
        // Absurd calibrations are refused, not turned into levels that null every value.
        {wav + " --calibration 1e100", 2, "tess-cli: --calibration は -80 から 0 dBFS"},
        {wav + " --calibration -30@1e308", 2, "tess-cli: --calibration は -80 から 0 dBFS"},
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

// Standard output that cannot take the result (a full device): exit 1 with a message, whichever
// form goes there.
TEST(RtAnalyze, AFullStandardOutputFails)
{
    const Fixture& f = Recording();
    for (const char* form : {"", " --json -", " --csv -", " --json"}) {
        TempFolder scratch("tess-rt");
        const CommandResult r = RunCommand("( TESSIVANDREL_LANG=ja " + kCli + " rt analyze " + Quote(f.wav) +
                                               " --octaves 1k-1k" + form + " >/dev/full )",
                                           scratch.Path());
        EXPECT_EQ(r.exitCode, 1) << form << "\n" << r.err;
        EXPECT_NE(r.err.find("tess-cli: 標準出力に書き込めません"), std::string::npos) << form << "\n" << r.err;
    }
}

// An output never replaces a recording read, nor another output: compared by the file they
// are, however spelled (another path, a link, a second picture's name); nothing is written then.
TEST(RtAnalyze, AnOutputThatIsARecordingOrAnotherOutputIsRefused)
{
    const Fixture& f = Recording();
    TempFolder folder("tess-rt-out");
    const fs::path rec = folder / "rec.wav", rec2 = folder / "rec-2.png";
    fs::copy_file(f.wav, rec);
    fs::copy_file(f.wav, rec2); // a recording with the name the second position's picture takes
    fs::create_symlink(rec, folder / "link.json");
    fs::create_directory(folder / "sub");
    const std::string r1 = Quote(rec);
    const std::string inFolder = (folder / "sub" / ".." / "rec.wav").string();
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {r1 + " --png " + r1, "tess-cli: --png の出力先 " + rec.string() + " は録音または結果のファイル"},
        {r1 + " --png " + Quote(inFolder), "tess-cli: --png の出力先 " + inFolder + " は録音または結果のファイル"},
        {r1 + " --json " + Quote(folder / "link.json"), "tess-cli: --json の出力先"},
        {r1 + " --json " + Quote(folder / "x.txt") + " --csv " + Quote(folder / "sub" / ".." / "x.txt"),
         "tess-cli: --csv の出力先 " + (folder / "sub" / ".." / "x.txt").string() + " は --json の出力先と同じファイルです"},
        {r1 + " --json " + Quote(folder / "p.png") + " --png " + Quote(folder / "p.png"), "tess-cli: --png の出力先"},
        {r1 + " " + Quote(rec2) + " --png " + Quote(folder / "rec.png"), "tess-cli: --png の出力先 " + rec2.string()},
    };
    const testsupport::Bytes before = testsupport::ReadBytes(rec);
    for (const auto& c : cases) {
        const CommandResult r = Analyse(c.arguments);
        EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.arguments << "\n" << r.err;
        EXPECT_EQ(before, testsupport::ReadBytes(rec)) << c.arguments;
        EXPECT_EQ(before, testsupport::ReadBytes(rec2)) << c.arguments;
        EXPECT_FALSE(fs::exists(folder / "x.txt") || fs::exists(folder / "p.png") || fs::exists(folder / "rec.png"));
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link.json"));
}

} // namespace
