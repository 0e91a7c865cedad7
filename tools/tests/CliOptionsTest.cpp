// tess-cli's words, the same in every command: --help and -h answer with the command's own usage,
// an option mistake is answered in the user's language whichever command makes it, --json and
// --csv take FILE or "-" alike, and the old spellings of renamed options still work.
#include "tools/tests/ToolTestSupport.h"

#include "reverb/Reverb.h"
#include "testsupport/SyntheticRoom.h"
#include "tools/common/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace tools::test;
namespace fs = std::filesystem;

const std::string kCli = TESS_CLI_EXE;

CommandResult Cli(const std::string& arguments, const std::string& language = "ja")
{
    TempFolder scratch("tess-cli-options");
    return RunCommand("TESSIVANDREL_LANG=" + language + " " + kCli + " " + arguments, scratch.Path());
}

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

TEST(CliHelp, EveryCommandAnswersWithItsOwnUsage)
{
    // The words after "tess-cli", and the start of the usage's line that names the command.
    const struct {
        const char* command;
        const char* synopsis;
    } commands[] = {
        {"generate", "tess-cli generate [SELECTION]"},
        {"play", "tess-cli play [SELECTION]"},
        {"list", "tess-cli list"},
        {"devices", "tess-cli devices [--input]"},
        {"response", "tess-cli response --third F"},
        {"rt analyze", "tess-cli rt analyze REC.wav"},
        {"rt measure", "tess-cli rt measure [--band F"},
        {"calibrate", "tess-cli calibrate [--input IN]"},
        {"rate", "tess-cli rate airborne|impact"},
        {"level", "tess-cli level [--input IN]"},
        {"level analyze", "tess-cli level analyze REC.wav"},
        // After other options too: the help is asked for before anything runs.
        {"generate --band 1k", "tess-cli generate [SELECTION]"},
        {"rt analyze absent.wav --octaves 125-4k", "tess-cli rt analyze REC.wav"},
    };
    for (const auto& c : commands) {
        for (const char* help : {" --help", " -h"}) {
            for (const std::string language : {"ja", "en"}) {
                const std::string what = c.command + std::string(help) + " (" + language + ")";
                const CommandResult r = Cli(c.command + std::string(help), language);
                EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.err;
                EXPECT_TRUE(r.err.empty()) << what << "\n" << r.err;
                // "usage:" in the language, then the command's line.
                const std::string second = r.out.substr(r.out.find('\n') + 1);
                EXPECT_EQ(second.substr(0, std::string(c.synopsis).size() + 2), "  " + std::string(c.synopsis))
                    << what << "\n" << r.out;
                // The command's own usage, not the list of all of them.
                EXPECT_EQ(r.out.find("COMMAND --help"), std::string::npos) << what << "\n" << r.out;
                EXPECT_TRUE(language != "en" || IsAscii(r.out)) << what << "\n" << r.out;
            }
        }
    }

    // The lists: every command of the program, and the two of rt.
    const CommandResult all = Cli("--help");
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_TRUE(all.err.empty()) << all.err;
    for (const char* name : {"generate", "play", "list", "devices", "response", "rt analyze|measure", "calibrate"})
        EXPECT_NE(all.out.find(std::string("\n  tess-cli ") + name), std::string::npos) << name << "\n" << all.out;
    for (const char* rt : {"rt --help", "rt -h"}) {
        const CommandResult r = Cli(rt);
        EXPECT_EQ(r.exitCode, 0) << rt;
        EXPECT_TRUE(r.err.empty()) << rt << "\n" << r.err;
        EXPECT_NE(r.out.find("\n  tess-cli rt analyze "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  tess-cli rt measure "), std::string::npos) << r.out;
    }
    // Without a command the list goes to stderr, as the answer to a mistake.
    for (const char* none : {"", "rt"}) {
        const CommandResult r = Cli(none);
        EXPECT_EQ(r.exitCode, 2) << none;
        EXPECT_TRUE(r.out.empty()) << none;
        EXPECT_NE(r.err.find("  tess-cli "), std::string::npos) << none << "\n" << r.err;
    }
}

TEST(CliOptionErrors, OneMistakeReadsTheSameInEveryCommandAndLanguage)
{
    const struct {
        const char* arguments;
        const char* japanese; // the first line on stderr
        const char* english;
    } cases[] = {
        {"generate --band 3k", "tess-cli: --band は 31.5 63 125 250 500 1k 2k 4k 8k のどれかです",
         "tess-cli: --band takes 31.5 63 125 250 500 1k 2k 4k 8k"},
        // rt measure's lowest band is the analysis's lowest.
        {"rt measure --band 3k", "tess-cli: --band は 63 125 250 500 1k 2k 4k 8k のどれかです",
         "tess-cli: --band takes 63 125 250 500 1k 2k 4k 8k"},
        {"play --band 1k --level", "tess-cli: --level に値がありません", "tess-cli: --level needs a value"},
        {"rt measure --level", "tess-cli: --level に値がありません", "tess-cli: --level needs a value"},
        {"calibrate --seconds --input mic", "tess-cli: --seconds に値がありません", "tess-cli: --seconds needs a value"},
        {"response --png", "tess-cli: --png に値がありません", "tess-cli: --png needs a value"},
        {"level --seconds 0", "tess-cli: --seconds は 0.1 から 86400 秒です", "tess-cli: --seconds takes 0.1 to 86400 seconds"},
        {"level --input-channel 65", "tess-cli: --input-channel は 0 (モノラル) から 64 です",
         "tess-cli: --input-channel takes 0 (mono) to 64"},
        {"list --bogus", "tess-cli: 不明なオプションです: --bogus", "tess-cli: unknown option: --bogus"},
        {"devices --bogus", "tess-cli: 不明なオプションです: --bogus", "tess-cli: unknown option: --bogus"},
        {"rt analyze x.wav --bogus 1", "tess-cli: 不明なオプションです: --bogus", "tess-cli: unknown option: --bogus"},
        {"list extra", "tess-cli: 余分な引数です: extra", "tess-cli: unexpected argument: extra"},
        {"rt measure --input-channel 65", "tess-cli: --input-channel は 0 (モノラル) から 64 です",
         "tess-cli: --input-channel takes 0 (mono) to 64"},
        {"calibrate --input-channel -1", "tess-cli: --input-channel は 0 (モノラル) から 64 です",
         "tess-cli: --input-channel takes 0 (mono) to 64"},
        {"play --output-channel up", "tess-cli: --output-channel は left, right, both のどれかです",
         "tess-cli: --output-channel takes left, right or both"},
        {"rt measure --output-channel up", "tess-cli: --output-channel は left, right, both のどれかです",
         "tess-cli: --output-channel takes left, right or both"},
        {"frob", "tess-cli: 不明なコマンドです: frob", "tess-cli: unknown command: frob"},
        {"rt frob", "tess-cli: 不明なコマンドです: frob", "tess-cli: unknown command: frob"},
    };
    for (const auto& c : cases) {
        for (const bool english : {false, true}) {
            const CommandResult r = Cli(c.arguments, english ? "en" : "ja");
            EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
            EXPECT_TRUE(r.out.empty()) << c.arguments << "\n" << r.out;
            EXPECT_EQ(FirstLine(r.err), english ? c.english : c.japanese) << c.arguments;
            // Nothing of the other language: the pointer to --help and the list are translated too.
            EXPECT_TRUE(!english || IsAscii(r.err)) << c.arguments << "\n" << r.err;
        }
    }
}

// Old spellings: play's loudspeaker side was --channel, the name rt analyze gives a recording's
// channel; rt measure and calibrate called the input channel --channel. Each old name still takes
// what the new one takes.
TEST(CliOptionNames, OldSpellingsStillWork)
{
    TempFolder folder, scratch;
    const fs::path cli = InstallProgram(TESS_CLI_EXE, folder.Path());
    // No source noises and no sound server: an accepted command fails with 1 after its options,
    // a refused one with 2 before anything runs.
    const std::string run = "TESSIVANDREL_LANG=en TESSIVANDREL_LOCALEDIR=" +
                            Quote(fs::path(TESS_CLI_EXE).parent_path() / "locale/") +
                            " SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:/nonexistent/socket " +
                            Quote(cli) + " ";
    const struct {
        const char* command;
        const char* now;
        const char* old;
        const char* good;
        const char* bad;
        const char* refusal; // %s: the option's name as typed
    } names[] = {
        {"play --band 1k", "--output-channel", "--channel", "left", "up", "tess-cli: %s takes left, right or both"},
        {"rt measure --band 1k", "--input-channel", "--channel", "2", "65", "tess-cli: %s takes 0 (mono) to 64"},
        {"calibrate --seconds 1", "--input-channel", "--channel", "2", "65", "tess-cli: %s takes 0 (mono) to 64"},
    };
    for (const auto& n : names) {
        for (const char* name : {n.now, n.old}) {
            const std::string prefix = std::string(n.command) + " " + name + " ";
            const CommandResult accepted = RunCommand(run + prefix + n.good, scratch.Path());
            EXPECT_EQ(accepted.exitCode, 1) << prefix << n.good << "\n" << accepted.err;
            const CommandResult refused = RunCommand(run + prefix + n.bad, scratch.Path());
            EXPECT_EQ(refused.exitCode, 2) << prefix << n.bad;
            std::string expected = n.refusal;
            expected.replace(expected.find("%s"), 2, name);
            EXPECT_EQ(FirstLine(refused.err), expected) << prefix << n.bad;
        }
    }
}

// A short recording of a room: five decays, enough for the analysis to give a result.
const fs::path& Recording()
{
    static const fs::path wav = [] {
        testsupport::SyntheticRoom room;
        room.reverbTime = [](double) { return 0.5; };
        testsupport::InterruptedNoise noise;
        noise.onSeconds = 1.0;
        noise.offSeconds = 1.2;
        noise.cycles = 5;
        const testsupport::Excitation x = testsupport::MakeInterruptedNoise(noise);
        std::vector<float> y = testsupport::ConvolveWithRoom(x.samples, testsupport::RoomImpulseResponse(room));
        y.resize(x.samples.size());
        const fs::path path = testsupport::TempPath("options-room.wav");
        std::string error;
        EXPECT_TRUE(tools::WriteMonoFloatWave(path, 48000, y, error)) << error;
        return path;
    }();
    return wav;
}

// A result's JSON without the time it was made, which two runs need not share to the second.
std::string Undated(const std::string& json)
{
    return std::regex_replace(json, std::regex(R"("date": "[^"]*")"), R"("date": "")");
}

TEST(CliTextTargets, FileAndStandardOutputHoldTheSameResult)
{
    const std::string wav = Quote(Recording()) + " --octaves 500-2k ";
    TempFolder out;
    const fs::path json = out / "result.json", csv = out / "result.csv";

    const CommandResult toStdout = Cli("rt analyze " + wav + "--json -");
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    const std::optional<reverb::Result> result = reverb::ParseJson(toStdout.out);
    ASSERT_TRUE(result) << toStdout.out;
    EXPECT_EQ(result->bands.size(), 3u); // 500, 1k, 2k

    // A bare --json, last or before another option, is standard output as it always was.
    for (const char* bare : {"--json", "--json --channel 1"}) {
        const CommandResult r = Cli("rt analyze " + wav + bare);
        EXPECT_EQ(r.exitCode, 0) << bare << "\n" << r.err;
        EXPECT_EQ(Undated(r.out), Undated(toStdout.out)) << bare;
    }

    // Into files: the same bytes, and the table on standard output, which no result claims.
    const CommandResult toFiles = Cli("rt analyze " + wav + "--json " + Quote(json) + " --csv " + Quote(csv));
    ASSERT_EQ(toFiles.exitCode, 0) << toFiles.err;
    EXPECT_EQ(Undated(ReadFile(json)), Undated(toStdout.out));
    EXPECT_NE(toFiles.out.find("等級: "), std::string::npos) << toFiles.out;
    const CommandResult csvToStdout = Cli("rt analyze " + wav + "--csv - --json " + Quote(json));
    ASSERT_EQ(csvToStdout.exitCode, 0) << csvToStdout.err;
    EXPECT_EQ(ReadFile(csv), csvToStdout.out);
    EXPECT_EQ(csvToStdout.out.rfind("centre_hz,", 0), 0u) << csvToStdout.out;

    // Refused before anything is written: both on standard output, a result over a recording, a
    // file that cannot be made.
    const std::string recording = ReadFile(Recording());
    for (const std::string& bad : {wav + "--json - --csv -", wav + "--json --csv", "--json " + Quote(Recording()) + " " + wav}) {
        const CommandResult r = Cli("rt analyze " + bad);
        EXPECT_EQ(r.exitCode, 2) << bad << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << bad;
    }
    EXPECT_EQ(ReadFile(Recording()), recording);
    const CommandResult unwritable = Cli("rt analyze " + wav + "--json " + Quote(out / "absent" / "r.json"));
    EXPECT_EQ(unwritable.exitCode, 1) << unwritable.err;
    EXPECT_FALSE(fs::exists(out / "absent"));
}

} // namespace
