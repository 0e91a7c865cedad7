// tess-analyze as a program: an output that is the analysed file itself, under any spelling, is
// refused before anything is written; another output is written.
#include "tools/tests/ToolTestSupport.h"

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
