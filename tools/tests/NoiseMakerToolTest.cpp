// tess-noise as a program: what it writes, what it refuses, and that the program's own source
// checks accept its files.
#include "tools/tests/ToolTestSupport.h"

#include "tools/common/WaveFile.h"

#include "program/engine/Main.h"
#include "platform/sys/Sys.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tools;
using namespace tools::test;
namespace fs = std::filesystem;

namespace {

const std::string kNoise = TESS_NOISE_EXE;
const char* const kFiles[] = {"Pink.wav", "White.wav", "Other.wav"};

std::uint32_t U32At(const std::string& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

TEST(NoiseMakerTool, WritesTheProgramsLayoutReproducibly)
{
    TempFolder a, b, scratch;
    const std::string args = " --seconds 1.5 --rate 44100 --seed 99";
    ASSERT_EQ(RunCommand(kNoise + " --out " + Quote(a.Path()) + args, scratch.Path()).exitCode, 0);
    ASSERT_EQ(RunCommand(kNoise + " --out " + Quote(b.Path()) + args, scratch.Path()).exitCode, 0);
    for (const char* name : kFiles) {
        const std::string bytes = ReadFile(a / name);
        EXPECT_EQ(bytes, ReadFile(b / name)) << name << ": one seed, one file";
        const std::size_t samples = 66150;
        ASSERT_EQ(bytes.size(), 44 + samples * 4) << name;
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(U32At(bytes, 4), samples * 4 + 36);
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(U32At(bytes, 16), 16u);
        EXPECT_EQ(bytes.substr(20, 4), std::string("\x03\x00\x01\x00", 4));
        EXPECT_EQ(U32At(bytes, 24), 44100u);
        EXPECT_EQ(U32At(bytes, 28), 44100u * 4);
        EXPECT_EQ(bytes.substr(32, 4), std::string("\x04\x00\x20\x00", 4));
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(U32At(bytes, 40), samples * 4);
    }
    EXPECT_NE(ReadFile(a / "Pink.wav"), ReadFile(a / "Other.wav"));
    // Nothing but the three files: no temporary left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(a.Path()), fs::directory_iterator()), 3);
}

TEST(NoiseMakerTool, KeepsExistingSourcesUnlessTold)
{
    TempFolder dir, scratch;
    const std::string base = kNoise + " --out " + Quote(dir.Path()) + " --seconds 1";
    ASSERT_EQ(RunCommand(base + " --rate 96000 --noise pink,other", scratch.Path()).exitCode, 0);
    const std::string pink = ReadFile(dir / "Pink.wav");

    // A plain run refuses the whole job and writes nothing, not even the missing White.wav.
    const CommandResult refused = RunCommand(base + " --seed 5", scratch.Path());
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("Pink.wav exists"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "White.wav"));
    EXPECT_EQ(ReadFile(dir / "Pink.wav"), pink);

    // --missing-only adds White.wav at the rate of the existing sources, since the program needs
    // one common rate.
    ASSERT_EQ(RunCommand(base + " --missing-only --seed 5", scratch.Path()).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "Pink.wav"), pink);
    WaveData white;
    std::string error;
    ASSERT_TRUE(ReadWave(dir / "White.wav", white, error)) << error;
    EXPECT_EQ(white.sampleRate, 96000u);

    ASSERT_EQ(RunCommand(base + " --rate 96000 --force --seed 5", scratch.Path()).exitCode, 0);
    EXPECT_NE(ReadFile(dir / "Pink.wav"), pink);

    const CommandResult tooShort = RunCommand(base + " --seconds 0.5", scratch.Path());
    EXPECT_EQ(tooShort.exitCode, 2);
}

TEST(NoiseMakerTool, FilesPassTheProgramsSourceChecks)
{
    TempFolder dir, scratch;
    // The shortest sources the program takes: exactly one second at its lowest rate.
    ASSERT_EQ(RunCommand(kNoise + " --out " + Quote(dir.Path()) + " --seconds 1 --rate 44100", scratch.Path()).exitCode, 0);
    for (const char* name : kFiles) {
        double rate = 0.0;
        EXPECT_TRUE(CMain::CheckSourceWave(CString(sys::Utf8ToWide((dir / name).string())), &rate)) << name;
        EXPECT_EQ(rate, 44100.0);
    }
    CMain main;
    main.PrepareFoldersFor(sys::Utf8ToWide((dir / "Tessivandrel").string()));
    EXPECT_TRUE(main.CheckSourceFiles());
    EXPECT_EQ(main.m_dSampleRate, 44100.0);
}
