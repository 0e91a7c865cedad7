// tess-cli rt report and the record behind it, on recordings of two synthetic rooms of known
// decay times (two microphone positions): rt analyze's JSON carries the set-up and each
// position's own values beside the combined ones, its CSV the band's name, the level unit and the
// grade; rt report makes a PDF of the pages the result asks for, in either language; and what it
// refuses (a file that is not a result, an output that is the input) writes nothing.
#include "tools/tests/ToolTestSupport.h"

#include "reverb/Reverb.h"
#include "testsupport/SyntheticRoom.h"
#include "tools/common/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace tools::test;
namespace fs = std::filesystem;

const std::string kCli = TESS_CLI_EXE;

struct Position {
    testsupport::SyntheticRoom room;
    fs::path folder;   // a measurement's folder: octave-<band>.wav for each band
    fs::path wav;      // the same recording under a name of no band, analysed alone for every band
};

constexpr const char* kBands[] = {"125", "250", "500", "1k", "2k", "4k"};

// Five decays of white noise, 12 s, in a room of t seconds at every frequency, kept under each
// octave band's name as a measurement keeps its bands' recordings (each band is read from its
// own file; the white noise holds every band).
Position Record(double t, const std::string& name, unsigned seed)
{
    Position p;
    p.room.reverbTime = [t](double) { return t; };
    p.room.seed = seed;
    testsupport::InterruptedNoise noise;
    noise.onSeconds = 1.0;
    noise.offSeconds = 1.6;
    noise.cycles = 5;
    noise.seed = seed;
    const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
    std::vector<float> y = testsupport::ConvolveWithRoom(x.samples, testsupport::RoomImpulseResponse(p.room));
    y.resize(x.samples.size());
    p.folder = testsupport::TempPath(name);
    fs::create_directories(p.folder);
    for (const char* band : kBands) {
        std::string error;
        EXPECT_TRUE(tools::WriteMonoFloatWave(p.folder / ("octave-" + std::string(band) + ".wav"), 48000, y, error)) << error;
    }
    p.wav = p.folder / "room.wav";
    std::string error;
    EXPECT_TRUE(tools::WriteMonoFloatWave(p.wav, 48000, y, error)) << error;
    return p;
}

const std::vector<Position>& Positions()
{
    static const std::vector<Position> positions{Record(0.5, "pos-a", 11), Record(0.8, "pos-b", 12)};
    return positions;
}

// The recordings of both positions for bands from .. to (kBands' indices).
std::string TwoPositions(std::size_t from, std::size_t to)
{
    std::string files;
    for (const Position& p : Positions())
        for (std::size_t b = from; b <= to; ++b) files += Quote(p.folder / ("octave-" + std::string(kBands[b]) + ".wav")) + " ";
    return files;
}

CommandResult Cli(const std::string& arguments, const fs::path& folder, const std::string& language = "ja")
{
    return RunCommand("TESSIVANDREL_LANG=" + language + " " + kCli + " " + arguments, folder);
}

// The page objects of a PDF ("/Type /Page", not the "/Type /Pages" of the tree), and whether it
// is whole: the header, and the end-of-file marker at its end.
int PdfPages(const std::string& pdf)
{
    if (pdf.rfind("%PDF-", 0) != 0 || pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0) == std::string::npos) return -1;
    const std::regex page(R"(/Type\s*/Page(?![a-zA-Z]))");
    return static_cast<int>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

TEST(RtReport, JsonAndCsvCarryTheRecordAndEachPosition)
{
    TempFolder scratch("tess-rt-report");
    const fs::path json = scratch / "r.json";
    const CommandResult r = Cli("rt analyze " + TwoPositions(2, 4) + "--octaves 500-2k --calibration -30@94 --json " + Quote(json), scratch.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string error;
    const std::optional<reverb::Result> result = reverb::ParseJson(ReadFile(json), &error);
    ASSERT_TRUE(result) << error;
    ASSERT_TRUE(result->setUp);
    EXPECT_EQ("tess-cli", result->setUp->program);
    EXPECT_FALSE(result->setUp->version.empty());
    EXPECT_TRUE(std::regex_match(result->setUp->dateTime, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})")));
    ASSERT_TRUE(result->calibration);
    EXPECT_DOUBLE_EQ(-30.0, result->calibration->dbfsAtReference);
    EXPECT_TRUE(result->setUp->outputDevice.empty()) << "an analysis played nothing";

    // A measurement's folder is one position, with its bands' recordings, each holding its room's
    // decay times; the combined band lies between them.
    ASSERT_EQ(2u, result->positions.size());
    ASSERT_EQ(3u, result->bands.size());
    for (std::size_t p = 0; p < 2; ++p) {
        const Position& truth = Positions()[p];
        EXPECT_EQ(fs::absolute(truth.folder).lexically_normal().string(), result->positions[p].name);
        ASSERT_EQ(3u, result->positions[p].bands.size());
        for (const reverb::BandResult& b : result->positions[p].bands) {
            ASSERT_TRUE(b.t20Seconds && b.curve.t20) << b.centreHz;
            EXPECT_NEAR(*b.t20Seconds, testsupport::TrueDecayTime(truth.room, b.centreHz, 1, -5, -25), 0.06) << b.centreHz;
            EXPECT_EQ(1, b.positions);
            EXPECT_EQ(5, b.decays);
            EXPECT_GE(b.curve.levelDb.size(), 2u);
        }
    }
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(result->bands[i].t20Seconds);
        EXPECT_NEAR(*result->bands[i].t20Seconds,
                    0.5 * (*result->positions[0].bands[i].t20Seconds + *result->positions[1].bands[i].t20Seconds), 0.0015);
        EXPECT_EQ(2, result->bands[i].positions);
    }
    ASSERT_TRUE(result->grade);
    EXPECT_EQ(reverb::Grade::Survey, *result->grade);

    // The CSV: the old columns first, then the band's name, the level unit and the grade.
    const CommandResult csv = Cli("rt analyze " + TwoPositions(2, 4) + "--octaves 500-2k --calibration -30@94 --csv -", scratch.Path());
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string head, row;
    std::getline(lines, head);
    EXPECT_EQ(0u, head.find("centre_hz,fraction,edt_s,t20_s,t30_s,"));
    EXPECT_EQ(head.size() - std::string(",flags,band,level_unit,grade").size(), head.find(",flags,band,level_unit,grade")) << head;
    for (const char* band : {"500", "1k", "2k"}) {
        ASSERT_TRUE(std::getline(lines, row));
        EXPECT_NE(std::string::npos, row.find(std::string(",") + band + ",dB SPL,survey")) << row;
    }
}

TEST(RtReport, WritesAPdfOfTheResultsPagesInBothLanguages)
{
    TempFolder scratch("tess-rt-report");
    const fs::path json = scratch / "results.json";
    ASSERT_EQ(0, Cli("rt analyze " + TwoPositions(0, 5) + "--octaves 125-4k --json " + Quote(json), scratch.Path()).exitCode);
    // Six bands at each of two positions: the set-up and table, T against frequency with the
    // flags, then one page of six decays per position.
    for (const char* language : {"ja", "en"}) {
        const fs::path pdf = scratch / (std::string("report-") + language + ".pdf");
        const CommandResult r = Cli("rt report " + Quote(json) + " --pdf " + Quote(pdf), scratch.Path(), language);
        ASSERT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(4, PdfPages(ReadFile(pdf))) << language;
        EXPECT_NE(std::string::npos, r.out.find(pdf.string())) << r.out;
    }
    // One position: one page of decays.
    const fs::path one = scratch / "one.json";
    ASSERT_EQ(0, Cli("rt analyze " + Quote(Positions()[0].wav) + " --thirds 400-5k --json " + Quote(one), scratch.Path()).exitCode);
    ASSERT_EQ(0, Cli("rt report " + Quote(one) + " --pdf " + Quote(scratch / "one.pdf"), scratch.Path()).exitCode);
    // Twelve third-octave bands: two pages of decays.
    EXPECT_EQ(4, PdfPages(ReadFile(scratch / "one.pdf")));

    // A file written before results kept their positions: its table and chart, no decays.
    const fs::path old = scratch / "old.json";
    std::ofstream(old) << "{\"bands\": [{\"centre_hz\": 1000.0, \"fraction\": 1, \"edt_s\": 0.9, \"t20_s\": 1.0, "
                          "\"t30_s\": null, \"sigma_t20_s\": null, \"sigma_t30_s\": null, \"steady_db\": -20.0, "
                          "\"background_db\": -70.0, \"range_db\": 50.0, \"curvature_pct\": null, \"decays\": 3, "
                          "\"positions\": 1, \"flags\": [\"range\"]}], \"grade\": null, \"level_unit\": \"dBFS\"}\n";
    ASSERT_EQ(0, Cli("rt report " + Quote(old) + " --pdf " + Quote(scratch / "old.pdf"), scratch.Path()).exitCode);
    EXPECT_EQ(2, PdfPages(ReadFile(scratch / "old.pdf")));
}

TEST(RtReport, RefusesWhatIsNotAResultAndAnOutputThatIsTheInput)
{
    TempFolder scratch("tess-rt-report");
    const fs::path json = scratch / "results.json";
    ASSERT_EQ(0, Cli("rt analyze " + Quote(Positions()[0].folder / "octave-1k.wav") + " --octaves 1k-1k --json " + Quote(json), scratch.Path()).exitCode);
    const std::string stored = ReadFile(json);
    const fs::path notResult = scratch / "notes.json";
    {
        std::ofstream(notResult) << "{\"bands\": 3}\n";
    }
    const fs::path pdf = scratch / "out.pdf";
    const struct {
        std::string arguments;
        int exit;
        fs::path untouched;   // a file that must stay as it was
    } cases[] = {
        {Quote(notResult) + " --pdf " + Quote(pdf), 1, notResult},
        {Quote(Positions()[0].wav) + " --pdf " + Quote(pdf), 1, {}},
        {Quote(scratch / "missing.json") + " --pdf " + Quote(pdf), 1, {}},
        {Quote(json) + " --pdf " + Quote(json), 2, json},
        {Quote(json) + " --pdf " + Quote(scratch.Path() / "." / "results.json"), 2, json},
        {Quote(json), 2, {}},
        {"--pdf " + Quote(pdf), 2, {}},
        {Quote(json) + " " + Quote(json) + " --pdf " + Quote(pdf), 2, {}},
    };
    for (const auto& c : cases) {
        const CommandResult r = Cli("rt report " + c.arguments, scratch.Path());
        EXPECT_EQ(c.exit, r.exitCode) << c.arguments << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << c.arguments;
        EXPECT_FALSE(fs::exists(pdf)) << c.arguments;
    }
    EXPECT_EQ(stored, ReadFile(json));
    // The English words of a refusal.
    const CommandResult english = Cli("rt report " + Quote(json) + " --pdf " + Quote(json), scratch.Path(), "en");
    EXPECT_EQ(2, english.exitCode);
    EXPECT_EQ(std::string::npos, english.err.find("入力")) << english.err;
}

} // namespace
