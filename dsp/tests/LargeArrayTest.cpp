// The arrays behind blocks, spectra, tables and grids: on their boundary, usable to the last
// element, and refused rather than wrapped when the count cannot be allocated.

#include "dsp/LargeArray.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(LargeArray, LargeArraysStartOnTheirPageAndSmallOnesAreAligned)
{
    struct Case {
        std::size_t count;
        std::uintptr_t alignment;
    };
    const Case cases[] = {
        {1, alignof(std::max_align_t)},
        {(std::size_t{2} << 20) / sizeof(double) - 1, alignof(std::max_align_t)},
        {(std::size_t{2} << 20) / sizeof(double), std::uintptr_t{2} << 20},
        {(std::size_t{5} << 20) / sizeof(double) + 3, std::uintptr_t{2} << 20},
    };
    for (const Case& c : cases) {
        DoubleArray a(AllocateDoubles(c.count));
        ASSERT_NE(a, nullptr) << c.count;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.get()) % c.alignment, 0u) << c.count;
        for (std::size_t i = 0; i < c.count; ++i)
            a[i] = static_cast<double>(i);
        EXPECT_EQ(a[c.count - 1], static_cast<double>(c.count - 1));
    }
}

TEST(LargeArray, RefusesEmptyAndImpossibleCounts)
{
    EXPECT_EQ(AllocateDoubles(0), nullptr);
    EXPECT_EQ(AllocateDoubles(SIZE_MAX / sizeof(double)), nullptr);
    EXPECT_EQ(AllocateDoubles(SIZE_MAX), nullptr);
    FreeDoubles(nullptr);
}
