#include "platform/sys/AtomicFile.h"
#include "platform/sys/FileIdentity.h"
#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir / "out");
        std::ofstream(dir / "out" / "octave-1k.wav") << "recording";
        fs::create_symlink(dir / "out" / "octave-1k.wav", dir / "link.wav");
        fs::create_hard_link(dir / "out" / "octave-1k.wav", dir / "hard.json");
        fs::create_directory_symlink(dir / "out", dir / "outlink");
    }
    testsupport::TempFolder folder{"file_identity"};
    fs::path dir = folder.Path();
};

TEST_F(FileIdentityTest, PathsAreComparedByTheFileTheyName)
{
    const struct {
        fs::path a, b;
        bool same;
    } cases[] = {
        {dir / "out" / "octave-1k.wav", dir / "out" / "." / ".." / "out" / "octave-1k.wav", true},
        {dir / "out" / "octave-1k.wav", dir / "link.wav", true},                  // a link to it
        {dir / "out" / "octave-1k.wav", dir / "hard.json", true},                 // a second hard link
        {dir / "out" / "results.json", dir / "outlink" / "results.json", true},   // not there yet, one folder
        {dir / "out" / "new.png", dir / "out" / "new.csv", false},
        {dir / "out" / "octave-1k.wav", dir / "out" / "octave-2k.wav", false},
        {dir / "absent" / "r.json", dir / "absent" / ".." / "absent" / "r.json", true}, // no folder yet
        {dir / "absent" / "r.json", dir / "other" / "r.json", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.same, sys::SameFile(c.a, c.b)) << c.a << " " << c.b;
        EXPECT_EQ(c.same, sys::SameFile(c.b, c.a)) << c.b << " " << c.a;
    }
    // A path relative to the working folder names the same file as its absolute spelling.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(sys::SameFile("out/octave-1k.wav", dir / "link.wav"));
    EXPECT_TRUE(sys::SameFile("results.json", dir / "results.json"));
    fs::current_path(before);
}

TEST_F(FileIdentityTest, AFolderInsideAnotherIsFoundThroughLinksAndSpellings)
{
    EXPECT_TRUE(sys::IsWithinFolder(dir / "out", dir / "out"));
    EXPECT_TRUE(sys::IsWithinFolder(dir / "out" / "position-1" / "deeper", dir / "out"));
    EXPECT_TRUE(sys::IsWithinFolder(dir / "outlink" / "x", dir / "out"));
    EXPECT_TRUE(sys::IsWithinFolder(dir / "out", dir / "outlink" / "."));
    EXPECT_FALSE(sys::IsWithinFolder(dir, dir / "out"));
    EXPECT_FALSE(sys::IsWithinFolder(dir / "outer", dir / "out"));
    EXPECT_FALSE(sys::IsWithinFolder(dir / "out", dir / "absent"));
}

// Many makers at once, as windows and command lines started in the same second: each gets a
// folder of its own, and every one exists.
TEST_F(FileIdentityTest, FreshFoldersMadeAtOnceAreAllDifferent)
{
    constexpr int kMakers = 16;
    std::vector<std::optional<fs::path>> made(kMakers);
    std::vector<std::thread> makers;
    for (int i = 0; i < kMakers; ++i)
        makers.emplace_back([&, i] { made[std::size_t(i)] = sys::CreateFreshFolder(dir / "Measurements", "20270101-010203"); });
    for (std::thread& t : makers) t.join();
    std::set<fs::path> names;
    for (const auto& m : made) {
        ASSERT_TRUE(m);
        EXPECT_TRUE(fs::is_directory(*m)) << *m;
        names.insert(*m);
    }
    EXPECT_EQ(std::size_t(kMakers), names.size());
    EXPECT_TRUE(names.count(dir / "Measurements" / "20270101-010203"));
    EXPECT_TRUE(names.count(dir / "Measurements" / "20270101-010203-2"));
    // A file of the name is stepped over too, never taken for a folder.
    std::ofstream(dir / "plain") << "x";
    EXPECT_EQ(dir / "plain-2", sys::CreateFreshFolder(dir, "plain"));
    // A parent that cannot be made: none.
    EXPECT_FALSE(sys::CreateFreshFolder(dir / "plain" / "below", "x"));
}

TEST_F(FileIdentityTest, ACopyIsWholeOrAbsent)
{
    const std::string big(200000, 'r');
    std::ofstream(dir / "big.wav") << big;
    ASSERT_TRUE(sys::CopyWholeFile((dir / "big.wav").string(), (dir / "copy.wav").string()));
    const auto bytes = testsupport::ReadBytes(dir / "copy.wav");
    EXPECT_EQ(big, std::string(bytes.begin(), bytes.end()));
    {
        testsupport::FileSizeLimit full(50000);
        EXPECT_FALSE(sys::CopyWholeFile((dir / "big.wav").string(), (dir / "partial.wav").string()));
    }
    EXPECT_FALSE(fs::exists(dir / "partial.wav"));
    ASSERT_TRUE(testsupport::MakeSpecialFile(testsupport::SpecialFile::Fifo, dir / "fifo"));
    const int status = testsupport::RunInChildWithin(
        [&] { return sys::CopyWholeFile((dir / "fifo").string(), (dir / "fifo-copy").string()) ? 1 : 0; },
        std::chrono::seconds(10));
    EXPECT_EQ(0, status) << "a FIFO is refused at once";
    EXPECT_FALSE(fs::exists(dir / "fifo-copy"));
}

} // namespace
