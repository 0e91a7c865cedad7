// The measurement's device choices file: what is written reads back, and whatever else lies
// under the name reads as the defaults.
#include "sound/MeasureDevices.h"

#include "testsupport/Files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

TEST(MeasureDevicesFile, WhatIsWrittenReadsBackAndAnythingElseReadsAsTheDefaults)
{
    testsupport::TempFolder folder("measure-devices");
    const fs::path file = folder / snd::kMeasureDevicesFileName;
    EXPECT_EQ(snd::ReadMeasureDevices(file), snd::MeasureDevices{}); // none yet

    const snd::MeasureDevices chosen{"Speakers HDMI", snd::ChannelChoice::Right, "USB mic", 2};
    std::string error;
    ASSERT_TRUE(snd::WriteMeasureDevices(file, chosen, error)) << error;
    EXPECT_EQ(snd::ReadMeasureDevices(file), chosen);

    // Refused, and the file kept as it was.
    EXPECT_FALSE(snd::WriteMeasureDevices(file, {"two\nlines", snd::ChannelChoice::Both, "", 0}, error));
    EXPECT_FALSE(snd::WriteMeasureDevices(file, {"", snd::ChannelChoice::Both, "", snd::kMaxInputChannel + 1}, error));
    EXPECT_EQ(snd::ReadMeasureDevices(file), chosen);

    const char* damaged[] = {
        "",                           // empty
        "out\nboth\nin\n",            // a line short
        "out\nleft\nin\n1x\n",        // not a channel
        "out\nleft\nin\n-1\n",        // below the mix
        "out\nleft\nin\n65\n",        // beyond any channel
        "out\nmiddle\nin\n1\n",       // not a side
    };
    for (const char* text : damaged) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(snd::ReadMeasureDevices(file), snd::MeasureDevices{}) << text;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "out\r\nleft\r\n\r\n0\r\n"; // edited elsewhere
    EXPECT_EQ(snd::ReadMeasureDevices(file), (snd::MeasureDevices{"out", snd::ChannelChoice::Left, "", 0}));
}
