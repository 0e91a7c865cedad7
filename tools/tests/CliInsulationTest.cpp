// tess-cli insulation analyze end to end, on recordings written from noise of known band energies
// (testsupport/ShapedNoise.h): a wall between two rooms whose receiving room has a background
// that makes one band a limit, T2 from a reverberation result file or typed in, a tapping
// machine; and the refusals, which exit non-zero with a message and write nothing.
#include "tools/tests/ToolTestSupport.h"

#include "reverb/Reverb.h"
#include "testsupport/ShapedNoise.h"
#include "tools/common/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace tools::test;

const std::string kCli = TESS_CLI_EXE;
constexpr double kRate = 48000.0;

CommandResult Cli(const std::string& arguments, const std::filesystem::path& folder, const std::string& language = "en")
{
    return RunCommand("TESSIVANDREL_LANG=" + language + " " + kCli + " " + arguments, folder);
}

double Power(double db) { return std::pow(10.0, db / 10.0); }

// Per third-octave band near 1 kHz: level `db`, `slope` dB an octave in density, a Gaussian bump.
std::function<double(double)> Density(double db, double slope, double bumpDb = 0, double bumpHz = 1000, double width = 0.5)
{
    return [=](double hz) {
        const double b = std::log2(hz / bumpHz) / width;
        return Power(db + slope * std::log2(hz / 1000.0) + bumpDb * std::exp(-0.5 * b * b)) / 231.6;
    };
}

// The wall: 30 dB at 100 Hz, 5 dB more an octave.
double WallLossDb(double hz) { return 30.0 + 5.0 * std::log2(hz / 100.0); }

struct Written {
    std::string path;
    testsupport::ShapedNoise noise;
};
Written Write(const std::filesystem::path& folder, const char* name, const std::function<double(double)>& density, unsigned seed)
{
    Written w{(folder / name).string(), testsupport::MakeShapedNoise(density, kRate, 19, seed)};
    std::string error;
    EXPECT_TRUE(tools::WriteMonoFloatWave(w.path, 48000, w.noise.samples, error)) << error;
    return w;
}

// The number after `"key": ` in the JSON line of the band `nominal` Hz.
double BandValue(const std::string& json, int nominal, const std::string& key)
{
    const std::size_t band = json.find("{\"nominal_hz\": " + std::to_string(nominal) + ",");
    if (band == std::string::npos) return NAN;
    const std::size_t at = json.find("\"" + key + "\": ", band);
    if (at == std::string::npos || at > json.find('\n', band)) return NAN;
    return std::stod(json.substr(at + key.size() + 4));
}

struct Rooms {
    Written source, receive, background;
};
Rooms Airborne(const std::filesystem::path& folder)
{
    const auto source = Density(-20, -1.0), background = Density(-97, -3.0, 24, 2450, 0.55);
    const auto receive = [=](double hz) { return source(hz) * Power(-WallLossDb(hz)) + background(hz); };
    return {Write(folder, "source.wav", source, 1), Write(folder, "receive.wav", receive, 2),
            Write(folder, "background.wav", background, 3)};
}

TEST(CliInsulation, AirborneWithT2FromAResult)
{
    TempFolder scratch("tess-cli-insulation");
    const Rooms rooms = Airborne(scratch.Path());
    // The receiving room's reverberation result: T20 0.5 s in every third but 1 kHz, which has T30 only.
    reverb::Result reverbResult;
    for (int x = -13; x <= 7; ++x) {
        reverb::BandResult b;
        b.fraction = 3;
        b.exponent = x;
        b.centreHz = reverb::CentreHz(3, x);
        if (x == 0) b.t30Seconds = 0.8;
        else b.t20Seconds = 0.5;
        reverbResult.bands.push_back(b);
    }
    const auto results = scratch.Path() / "results.json";
    {
        std::ofstream(results) << reverb::FormatJson(reverbResult);
    }
    const auto json = scratch.Path() / "insulation.json", png = scratch.Path() / "dnt.png";
    const CommandResult r = Cli("insulation analyze --source " + Quote(rooms.source.path) + " --receive " + Quote(rooms.receive.path) +
                                    " --background " + Quote(rooms.background.path) + " --t2 " + Quote(results) +
                                    " --volume 40 --area 10 --json " + Quote(json) + " --png " + Quote(png),
                                scratch.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The table: corrected and limit bands marked, the ratings as bounds.
    EXPECT_NE(r.out.find("DnT,w (C; Ctr) >= "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("R',w (C; Ctr) >= "), std::string::npos) << r.out;
    const std::string j = ReadFile(json);
    for (const char* key : {"\"standard\": \"ISO 16283-1\"", "\"kind\": \"airborne\"", "\"level_unit\": \"dBFS\"",
                            "\"volume_m3\": 40.00", "\"area_m2\": 10.00", "\"correction\": \"limit\"", "\"correction\": \"corrected\"",
                            "\"t2_source\": \"T30\"", "\"dnt\": {", "\"r_prime\": {", "\"dnt\": true", "\"source\": {"})
        EXPECT_NE(j.find(key), std::string::npos) << key;
    // 25 m3 or more: 50-5000 Hz. At 1 kHz (no correction) the ideal energies give D; T2 = 0.8 s.
    EXPECT_FALSE(std::isnan(BandValue(j, 50, "d_db")));
    EXPECT_FALSE(std::isnan(BandValue(j, 5000, "d_db")));
    const double lo = 1000 * std::pow(10.0, -0.05), hi = 1000 * std::pow(10.0, 0.05);
    const double l1 = reverb::DbfsOfMeanSquare(rooms.source.noise.MeanSquareBetween(lo, hi));
    const double l2 = reverb::DbfsOfMeanSquare(rooms.receive.noise.MeanSquareBetween(lo, hi));
    EXPECT_NEAR(BandValue(j, 1000, "d_db"), l1 - l2, 0.3);
    EXPECT_NEAR(BandValue(j, 1000, "dnt_db"), l1 - l2 + 10 * std::log10(0.8 / 0.5), 0.3);
    EXPECT_NEAR(BandValue(j, 1000, "dn_db"), l1 - l2 - 10 * std::log10(0.16 * 40 / 0.8 / 10), 0.3);
    EXPECT_NEAR(BandValue(j, 1000, "r_prime_db"), l1 - l2 + 10 * std::log10(10 / (0.16 * 40 / 0.8)), 0.3);
    const std::string picture = ReadFile(png);
    ASSERT_GT(picture.size(), 8u);
    EXPECT_EQ(picture.substr(1, 3), "PNG");

    // The report page, in both languages; a folder that is not there leaves nothing and says so.
    for (const std::string language : {"en", "ja"}) {
        const auto pdf = scratch.Path() / ("report-" + language + ".pdf");
        const CommandResult report = Cli("insulation analyze --source " + Quote(rooms.source.path) + " --receive " +
                                             Quote(rooms.receive.path) + " --background " + Quote(rooms.background.path) +
                                             " --t2 " + Quote(results) + " --volume 40 --area 10 --pdf " + Quote(pdf),
                                         scratch.Path(), language);
        ASSERT_EQ(report.exitCode, 0) << report.err;
        const std::string bytes = ReadFile(pdf);
        EXPECT_EQ(bytes.substr(0, 5), "%PDF-") << language;
        EXPECT_NE(bytes.find("%%EOF"), std::string::npos) << language;
    }
    const auto nowhere = scratch.Path() / "no-such-folder" / "report.pdf";
    const CommandResult unwritten = Cli("insulation analyze --source " + Quote(rooms.source.path) + " --receive " +
                                            Quote(rooms.receive.path) + " --background " + Quote(rooms.background.path) +
                                            " --t2 " + Quote(results) + " --pdf " + Quote(nowhere),
                                        scratch.Path());
    EXPECT_EQ(unwritten.exitCode, 1);
    EXPECT_NE(unwritten.err.find("cannot write"), std::string::npos) << unwritten.err;
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    // Typed T2 and octaves, CSV on standard output; no volume: Dn and R' empty.
    const CommandResult csv = Cli("insulation analyze --source " + Quote(rooms.source.path) + " --receive " + Quote(rooms.receive.path) +
                                      " --background " + Quote(rooms.background.path) +
                                      " --octaves 125-2k --t2 125=0.5,250=0.5,500=0.5,1k=0.5,2k=0.5 --csv -",
                                  scratch.Path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("nominal_hz,centre_hz,l1_db,l2_db,background_db,correction,", 0), 0u) << csv.out;
    EXPECT_NE(csv.out.find("\n1000,1000.00,"), std::string::npos) << csv.out;
    EXPECT_NE(csv.out.find(",0.500,"), std::string::npos) << csv.out;
}

TEST(CliInsulation, TappingMachine)
{
    TempFolder scratch("tess-cli-insulation");
    const auto machine = Density(-30, -0.5), background = Density(-100, -3.0);
    const Written tap = Write(scratch.Path(), "tap.wav", [=](double hz) { return machine(hz) + background(hz); }, 4);
    const Written quiet = Write(scratch.Path(), "quiet.wav", background, 5);
    const CommandResult r = Cli("insulation analyze --impact --receive " + Quote(tap.path) + " --background " + Quote(quiet.path) +
                                    " --octaves 125-2k --t2 125=1,250=1,500=1,1k=1,2k=1 --volume 60 --json -",
                                scratch.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* key : {"\"standard\": \"ISO 16283-2\"", "\"kind\": \"impact\"", "\"correction\": \"none\"", "\"l_prime_nt\": {",
                            "\"l_prime_n\": {", "\"l_prime_nt\": false"})
        EXPECT_NE(r.out.find(key), std::string::npos) << key;
    const double li = reverb::DbfsOfMeanSquare(tap.noise.BandMeanSquare(1, 500));
    EXPECT_NEAR(BandValue(r.out, 500, "l_prime_nt_db"), li - 10 * std::log10(1 / 0.5), 0.3);
    EXPECT_NEAR(BandValue(r.out, 500, "l_prime_n_db"), li + 10 * std::log10(0.16 * 60 / 1 / 10), 0.3);
}

TEST(CliInsulation, RefusalsWriteNothing)
{
    TempFolder scratch("tess-cli-insulation");
    const Written a = Write(scratch.Path(), "a.wav", Density(-30, 0), 6);
    const std::string wav = Quote(a.path);
    const std::string t2 = " --t2 125=0.5,250=0.5,500=0.5,1k=0.5,2k=0.5 --octaves 125-2k";
    const auto out = scratch.Path() / "out.json";
    const std::string json = " --json " + Quote(out);
    const struct {
        std::string words;
        const char* english;
    } rows[] = {
        {"--source " + wav + " --background " + wav + t2, "receiving room"},
        {"--source " + wav + " --receive " + Quote(scratch.Path() / "none.wav") + " --background " + wav + t2, "none.wav"},
        {"--source " + wav + " --receive " + wav + " --background " + wav + " --octaves 125-2k --t2 125=0.5,250=0,500=0.5,1k=0.5,2k=0.5",
         "250 Hz"},
        {"--source " + wav + " --receive " + wav + " --background " + wav + t2 + " --volume -3", "volume"},
        {"--source " + wav + " --receive " + wav + " --background " + wav + " --octaves 125-2k --t2 125=0.5,250=0.5,1k=0.5,2k=0.5",
         "500 Hz"},
        {"--source " + wav + " --receive " + wav + " --background " + wav + " --t2 " + Quote(scratch.Path() / "missing.json"),
         "missing.json"},
        {"--source " + wav + " --receive " + wav + " --background " + wav, "--t2"},
        {"--impact --source " + wav + " --receive " + wav + " --background " + wav + t2, "source room"},
    };
    for (const auto& row : rows) {
        const CommandResult r = Cli("insulation analyze " + row.words + json, scratch.Path());
        EXPECT_NE(r.exitCode, 0) << row.words;
        EXPECT_NE(r.err.find(row.english), std::string::npos) << row.words << "\n" << r.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << row.words;
    }
    // The same refusal in Japanese.
    const CommandResult ja = Cli("insulation analyze --source " + wav + " --background " + wav + t2, scratch.Path(), "ja");
    EXPECT_NE(ja.err.find("受音室の録音"), std::string::npos) << ja.err;
}

} // namespace
