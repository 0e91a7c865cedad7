// PlaySoundW checked as sound: SDL's disk driver records what the device would have played.
// These tests run in real time: each waits until the capture shows what it needs, never for a
// length of time.
#include "sound/OutputDevice.h"
#include "sound/PlaySound.h"
#include "testsupport/Files.h"
#include "testsupport/SoundCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace soundtest;

// How many samples of a capture are above zero, below zero: the test files are one sign each.
std::size_t Positive(const std::vector<float>& c)
{
    return static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [](float v) { return v > 0.0f; }));
}
std::size_t Negative(const std::vector<float>& c)
{
    return static_cast<std::size_t>(std::count_if(c.begin(), c.end(), [](float v) { return v < 0.0f; }));
}

constexpr DWORD kLoopAsync = SND_FILENAME | SND_LOOP | SND_ASYNC;
constexpr int kRate = 44100;

// The silence SDL writes while the device opens, at most: a tenth of a second and more on a
// busy machine (under ThreadSanitizer with other tests beside it).
constexpr std::size_t OpeningSilence(int rate)
{
    return static_cast<std::size_t>(rate / 5);
}

class PlaySoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("tess_sound_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        m_raw = (m_dir / "capture.raw").string();
    }
    void TearDown() override
    {
        snd::ReleaseSoundDevice();
        fs::remove_all(m_dir);
    }
    std::wstring File(const char* name) const { return (m_dir / name).wstring(); }
    std::string FileUtf8(const char* name) const { return (m_dir / name).string(); }

    fs::path m_dir;
    std::string m_raw;
};

TEST_F(PlaySoundTest, LoopsFromTheStartANewStartReplacesAndStopSilences)
{
    UseDiskDriver(m_raw);
    snd::ReleaseSoundDevice();
    const std::vector<float> a = Ramp(kRate / 10);
    std::vector<float> b = a;
    for (float& v : b)
        v = -v;
    ASSERT_TRUE(WriteFloatWav(FileUtf8("a.wav"), a, kRate));
    ASSERT_TRUE(WriteFloatWav(FileUtf8("b.wav"), b, kRate));

    // a loops twice, b (all below zero where a is above) twice from the switch, then the stop's
    // silence.
    ASSERT_EQ(TRUE, PlaySoundW(File("a.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(WaitForCapture(m_raw, [&](const std::vector<float>& c) { return Positive(c) >= 2 * a.size(); }));
    ASSERT_EQ(TRUE, PlaySoundW(File("b.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(WaitForCapture(m_raw, [&](const std::vector<float>& c) { return Negative(c) >= 2 * b.size(); }));
    ASSERT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));
    ASSERT_TRUE(WaitForCapture(m_raw, [](const std::vector<float>& c) { return TrailingSilence(c) >= kRate / 10; }))
        << "sound after the stop";
    snd::ReleaseSoundDevice();

    const std::vector<float> capture = ReadCapture(m_raw);
    std::vector<Stretch> runs = SplitStretches(capture);
    DropOpeningSilence(runs, OpeningSilence(kRate));
    // While a new file is opened the device may play a silent buffer or two on a busy machine
    // (the old file has stopped, the new one is not in yet): no sample is lost, the sound goes
    // on after it. The stop's silence is far longer.
    runs = MergeDropouts(runs, kRate / 10);
    ASSERT_EQ(2u, runs.size()) << "expected one run of sound, then silence to the end";
    ASSERT_TRUE(runs[0].sound);
    EXPECT_FALSE(runs[1].sound);
    EXPECT_GT(runs[1].length, static_cast<std::size_t>(kRate / 20));

    // a looped from its start, then b looped from its start: the switch restarts at b[0].
    const std::vector<float> heard = Heard(capture, runs[0]);
    const Stretch sound{true, 0, heard.size()};
    const std::size_t switchAt = FirstMismatchAgainstLoop(heard, sound, a, kRate);
    ASSERT_GT(switchAt, a.size()) << "a played less than once before b";
    ASSERT_LT(switchAt, sound.length);
    const Stretch second{true, switchAt, sound.length - switchAt};
    EXPECT_EQ(second.length, FirstMismatchAgainstLoop(heard, second, b, kRate));
    EXPECT_GT(second.length, b.size()) << "b played less than once before the stop";
}

TEST_F(PlaySoundTest, AFileOfAnotherRateAndLayoutReopensTheDeviceInItsOwnFormat)
{
    UseDiskDriver(m_raw);
    snd::ReleaseSoundDevice();
    // The first file opens the device as mono at 44.1 kHz; the second is 16-bit stereo at
    // 22.05 kHz holding half scale in both channels. The disk driver records the device's own
    // frames, so the capture (begun anew at the reopening) is stereo, unconverted.
    constexpr int kOtherRate = kRate / 2;
    ASSERT_TRUE(WriteFloatWav(FileUtf8("float.wav"), Ramp(kRate / 10), kRate));
    const std::vector<std::int16_t> stereo(2 * kOtherRate / 5, 16384);
    ASSERT_TRUE(WriteWav(FileUtf8("pcm16.wav"), stereo, 2, kOtherRate, 1));

    ASSERT_EQ(TRUE, PlaySoundW(File("float.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_EQ(TRUE, PlaySoundW(File("pcm16.wav").c_str(), nullptr, kLoopAsync));
    // Half scale on both sides for one and a half lengths of the file: past its first wrap (the
    // cross-fade there is not half scale), whatever rate and layout it came out in.
    ASSERT_TRUE(WaitForCapture(m_raw, [&](const std::vector<float>& c) {
        return static_cast<std::size_t>(std::count(c.begin(), c.end(), 0.5f)) >= 2 * (stereo.size() / 2 * 3 / 2);
    })) << "the stereo file did not loop";
    snd::ReleaseSoundDevice();

    const std::vector<float> capture = ReadCapture(m_raw);
    std::vector<float> left, right;
    for (std::size_t i = 0; i + 1 < capture.size(); i += 2) {
        left.push_back(capture[i]);
        right.push_back(capture[i + 1]);
    }
    std::vector<Stretch> runs = SplitStretches(left);
    DropOpeningSilence(runs, OpeningSilence(kOtherRate));
    ASSERT_FALSE(runs.empty());
    ASSERT_TRUE(runs[0].sound);
    const std::vector<float> file(kOtherRate / 5, 0.5f);
    ASSERT_GT(runs[0].length, file.size()) << "the stereo file did not loop at its own rate";
    EXPECT_EQ(runs[0].length, FirstMismatchAgainstLoop(left, runs[0], file, kOtherRate));
    EXPECT_EQ(runs[0].length, FirstMismatchAgainstLoop(right, runs[0], file, kOtherRate));
}

TEST_F(PlaySoundTest, RefusalsAndMissingDevice)
{
    // No usable driver: a readable file fails too, with the fault naming the device (no sound is
    // not silently a success); a file refused is no device fault; a stop always succeeds.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    snd::ReleaseSoundDevice();
    ASSERT_TRUE(WriteFloatWav(FileUtf8("a.wav"), Ramp(100), kRate));
    std::FILE* junk = std::fopen(FileUtf8("junk.wav").c_str(), "wb");
    ASSERT_NE(nullptr, junk);
    std::fputs("RIFF not really a wave file", junk);
    std::fclose(junk);

    struct Case {
        const char* what;
        std::wstring path;
        DWORD flags;
        BOOL expected;
        snd::Fault::Kind fault;
    } cases[] = {
        {"readable file, no device", File("a.wav"), kLoopAsync, FALSE, snd::Fault::NoDevice},
        {"missing file", File("missing.wav"), kLoopAsync, FALSE, snd::Fault::None},
        {"not a wave file", File("junk.wav"), kLoopAsync, FALSE, snd::Fault::None},
        {"a directory", m_dir.wstring(), kLoopAsync, FALSE, snd::Fault::None},
        {"no SND_FILENAME", File("a.wav"), SND_LOOP | SND_ASYNC, FALSE, snd::Fault::None},
        {"synchronous play", File("a.wav"), SND_FILENAME, FALSE, snd::Fault::None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, PlaySoundW(c.path.c_str(), nullptr, c.flags)) << c.what;
        EXPECT_EQ(c.fault, snd::CurrentFault().kind) << c.what;
    }
    EXPECT_EQ(TRUE, PlaySoundW(nullptr, nullptr, 0));

    // The fault names the device the user chose.
    snd::OutputDevice output;
    std::string error;
    output.Choose("Studio monitors", error);
    EXPECT_EQ(FALSE, PlaySoundW(File("a.wav").c_str(), nullptr, kLoopAsync));
    EXPECT_EQ(snd::Fault::NoDevice, snd::CurrentFault().kind);
    EXPECT_EQ("Studio monitors", snd::CurrentFault().device);
    output.Choose("", error);
}

TEST_F(PlaySoundTest, AFailedStartSilencesWhatPlayed)
{
    UseDiskDriver(m_raw);
    snd::ReleaseSoundDevice();
    ASSERT_TRUE(WriteFloatWav(FileUtf8("a.wav"), Ramp(kRate / 10), kRate));
    ASSERT_EQ(TRUE, PlaySoundW(File("a.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(WaitForCapture(m_raw, [](const std::vector<float>& c) { return FirstSound(c, 0) < c.size(); }));
    EXPECT_EQ(FALSE, PlaySoundW(File("missing.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(WaitForCapture(m_raw, [](const std::vector<float>& c) { return TrailingSilence(c) >= kRate / 10; }))
        << "what played goes on";
    snd::ReleaseSoundDevice();

    std::vector<Stretch> runs = SplitStretches(ReadCapture(m_raw));
    DropOpeningSilence(runs, OpeningSilence(kRate));
    ASSERT_EQ(2u, runs.size());
    EXPECT_TRUE(runs[0].sound);
    EXPECT_FALSE(runs[1].sound);
    EXPECT_GT(runs[1].length, static_cast<std::size_t>(kRate / 20));
}

// Another file of the same size takes the played file's name with the old modification time (a
// copy that keeps its times): it is read anew, not mistaken for the kept one.
TEST_F(PlaySoundTest, AFileReplacedWithTheSameSizeAndModificationTimeIsReadAnew)
{
    UseDiskDriver(m_raw);
    snd::ReleaseSoundDevice();
    const std::vector<float> a = Ramp(kRate / 10);
    std::vector<float> b = a;
    for (float& v : b)
        v = -v;
    ASSERT_TRUE(WriteFloatWav(FileUtf8("a.wav"), a, kRate));
    struct stat old {};
    ASSERT_EQ(0, ::stat(FileUtf8("a.wav").c_str(), &old));
    ASSERT_EQ(TRUE, PlaySoundW(File("a.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(WaitForCapture(m_raw, [&](const std::vector<float>& c) { return Positive(c) >= 2 * a.size(); }));

    ASSERT_TRUE(WriteFloatWav(FileUtf8("b.wav"), b, kRate));
    const timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, FileUtf8("b.wav").c_str(), times, 0));
    fs::rename(m_dir / "b.wav", m_dir / "a.wav");
    ASSERT_EQ(TRUE, PlaySoundW(File("a.wav").c_str(), nullptr, kLoopAsync));
    ASSERT_TRUE(WaitForCapture(m_raw, [&](const std::vector<float>& c) { return Negative(c) >= 2 * b.size(); }))
        << "the new file never played";
    snd::ReleaseSoundDevice();

    std::vector<Stretch> runs = SplitStretches(ReadCapture(m_raw));
    DropOpeningSilence(runs, OpeningSilence(kRate));
    runs = MergeDropouts(runs, kRate / 10);
    ASSERT_FALSE(runs.empty());
    ASSERT_TRUE(runs[0].sound);
    const std::vector<float> heard = Heard(ReadCapture(m_raw), runs[0]);
    const Stretch sound{true, 0, heard.size()};
    const std::size_t switchAt = FirstMismatchAgainstLoop(heard, sound, a, kRate);
    ASSERT_LT(switchAt, sound.length) << "the old samples played on";
    const Stretch second{true, switchAt, sound.length - switchAt};
    EXPECT_EQ(second.length, FirstMismatchAgainstLoop(heard, second, b, kRate));
}

// The choice file on a FIFO without a writer and on a link to /dev/zero reads as no choice, without
// blocking (a child runs the read, killed if it has not ended after a time no read that ends
// takes, so a read that blocks fails instead of hanging).
TEST(DeviceChoiceFile, ASpecialFileReadsAsNoChoiceWithoutBlocking)
{
    testsupport::TempFolder dir("sound_choice_special");
    int made = 0;
    for (const auto kind : {testsupport::SpecialFile::Fifo, testsupport::SpecialFile::ZeroLink}) {
        const fs::path path = dir / ("OutputDevice" + std::to_string(made++) + ".txt");
        ASSERT_TRUE(testsupport::MakeSpecialFile(kind, path));
        const int status = testsupport::RunInChildWithin(
            [&] { return snd::ReadDeviceChoice(path) == snd::DeviceChoice{} ? 0 : 1; }, std::chrono::seconds(30));
        EXPECT_EQ(status, 0) << testsupport::NameOf(kind) << (status < 0 ? ": did not end" : ": read it");
    }
}

} // namespace
