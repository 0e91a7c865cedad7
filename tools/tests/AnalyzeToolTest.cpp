// tess-analyze as a program: an output that is the analysed file itself, under any spelling, is
// refused before anything is written; another output is written.
#include "tools/tests/ToolTestSupport.h"

#include "testsupport/Files.h"
#include "tools/common/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tools;
using namespace tools::test;
namespace fs = std::filesystem;

namespace {

const std::string kAnalyze = TESS_ANALYZE_EXE;

} // namespace

TEST(AnalyzeTool, RefusesToDrawOverItsInput)
{
    TempFolder dir;
    fs::create_directory(dir / "sub");
    const fs::path wav = dir / "F.wav";
    std::vector<float> tone(4800);
    for (std::size_t k = 0; k < tone.size(); ++k) tone[k] = 0.5f * static_cast<float>(std::sin(0.13 * k));
    std::string error;
    ASSERT_TRUE(WriteMonoFloatWave(wav, 48000, tone, error)) << error;
    fs::create_symlink(wav, dir / "link.wav");
    fs::create_hard_link(wav, dir / "hard.wav");
    const std::string before = ReadFile(wav);

    // Each output names F.wav itself; the command runs in the folder, so relative spellings work.
    for (const std::string& output : {std::string("F.wav"), std::string("./F.wav"), std::string("sub/../F.wav"),
                                     (dir / "F.wav").string(), std::string("link.wav"), std::string("hard.wav")}) {
        const auto r = RunCommand("cd " + Quote(dir.Path()) + " && " + kAnalyze + " F.wav --png " + Quote(output),
                                  dir.Path());
        EXPECT_EQ(r.exitCode, 2) << output;
        EXPECT_NE(r.err.find("would overwrite the analysed file"), std::string::npos) << output << ": " << r.err;
        EXPECT_EQ(ReadFile(wav), before) << output;
    }

    const auto r = RunCommand(kAnalyze + " " + Quote(wav) + " --png " + Quote(dir / "F.png"), dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "F.png").substr(1, 3), "PNG");
    EXPECT_EQ(ReadFile(wav), before);
}

// A FIFO without a writer or a link to /dev/zero as the file to analyse, and as the picture to
// write: an error, not a wait (timeout(1) ends a tool that blocks in open or reads for ever, after
// a time no run that ends takes, and its status then is 137), and the special file stays as it
// was.
TEST(AnalyzeTool, SpecialFilesEndWithAnErrorAtOnce)
{
    TempFolder dir;
    const fs::path wav = dir / "F.wav";
    std::vector<float> tone(4800, 0.25f);
    std::string error;
    ASSERT_TRUE(WriteMonoFloatWave(wav, 48000, tone, error)) << error;
    int made = 0;
    for (const auto kind : {testsupport::SpecialFile::Fifo, testsupport::SpecialFile::ZeroLink}) {
        const fs::path special = dir / ("special" + std::to_string(made++));
        ASSERT_TRUE(testsupport::MakeSpecialFile(kind, special));
        auto r = RunCommand("timeout -s KILL 30 " + kAnalyze + " " + Quote(special), dir.Path());
        EXPECT_NE(r.exitCode, 0) << testsupport::NameOf(kind);
        EXPECT_NE(r.exitCode, 137) << testsupport::NameOf(kind) << ": did not end";
        EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << testsupport::NameOf(kind) << ": " << r.err;
        r = RunCommand("timeout -s KILL 30 " + kAnalyze + " " + Quote(wav) + " --png " + Quote(special), dir.Path());
        EXPECT_NE(r.exitCode, 0) << "picture to a " << testsupport::NameOf(kind);
        EXPECT_NE(r.exitCode, 137) << "picture to a " << testsupport::NameOf(kind) << ": did not end";
        EXPECT_EQ(fs::symlink_status(special).type(),
                  kind == testsupport::SpecialFile::Fifo ? fs::file_type::fifo : fs::file_type::symlink);
    }
}
