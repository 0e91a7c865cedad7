// Out-of-memory paths: the nothrow array allocation is replaced here so that a chosen allocation
// fails. Every allocation of the core goes through it.

#include "dsp/FirFilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Counts down nothrow array allocations; the one that brings it to 0 fails. -1 = never fail.
int g_failCountdown = -1;
int g_nothrowCalls = 0;
} // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++g_nothrowCalls;
    if (g_failCountdown > 0 && --g_failCountdown == 0)
        return nullptr;
    return std::malloc(size ? size : 1);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void* operator new[](std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

namespace {

struct FailNth {
    explicit FailNth(int n) { g_failCountdown = n; }
    ~FailNth() { g_failCountdown = -1; }
};

// The transform itself needs no allocation to succeed: without its tables it still transforms.
// Runs first, while the process has no tables yet (1: the in-cache tables fail, 2 and 3: the
// tables of the two large spans fail, 4: nothing fails and the tables are built).
TEST(OutOfMemory, FftStillTransformsWithoutTables)
{
    constexpr int n = 1 << 14;
    for (int nth = 1; nth <= 4; ++nth) {
        std::vector<double> re(n, 0.0), im(n, 0.0);
        re[0] = 1.0;
        {
            FailNth fail(nth);
            ASSERT_EQ(Fft(re.data(), im.data(), n, 0, 0), 1);
        }
        for (int k = 0; k < n; k += 97) {
            EXPECT_NEAR(re[k], 1.0, 1e-14);
            EXPECT_NEAR(im[k], 0.0, 1e-14);
        }
    }
}

// Builds the transform's shared tables up front, so that the countdowns below only meet the
// allocations of the operation under test. The caller holds the tables for the whole test: a
// design's own hold would otherwise free them when it ends.
void WarmTables()
{
    std::vector<double> re(1 << 16, 0.0), im(1 << 16, 0.0);
    ASSERT_EQ(Fft(re.data(), im.data(), 1 << 16, 0, 0), 1);
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
    std::vector<double> block(64, 1.0);
    double* p = block.data();
    int size = 64;
    ASSERT_EQ(f.ConvolveBlock(block.data(), 32, &p, &size), 1);
    const std::vector<double> zeros(15, 0.0);
    ASSERT_EQ(f.DesignOctaveBands(100, 60, 400, zeros.data(), 0), 1);
}

void ExpectNoDesign(const FirFilter& f)
{
    EXPECT_EQ(f.m_nOrder, 0);
    EXPECT_EQ(f.m_nCapacity, 0);
    EXPECT_EQ(f.m_pdTaps, nullptr);
    EXPECT_EQ(f.m_pdHalf, nullptr);
    EXPECT_EQ(f.m_nSpecSize, 0);
    EXPECT_EQ(f.ResponseDb(100.0), -100.0);
}

// Growing the tap arrays fails (first or second array): the filter ends without a design.
TEST(OutOfMemory, GrowingTheTapsLeavesNoDesign)
{
    FftTablesHold hold;
    WarmTables();
    for (int nth : {1, 2}) {
        FirFilter f;
        ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
        FailNth fail(nth);
        EXPECT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 400), 0) << nth;
        ExpectNoDesign(f);
    }
}

// Every allocation of a sampled design (taps, grid, window) in turn.
TEST(OutOfMemory, SampledDesignsLeaveNoDesign)
{
    FftTablesHold hold;
    WarmTables();
    const std::vector<double> zeros(15, 0.0);
    for (int nth = 1; nth <= 5; ++nth) {
        FirFilter f;
        ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
        g_nothrowCalls = 0;
        int ok;
        {
            FailNth fail(nth);
            ok = f.DesignOctaveBands(100, 60, 400, zeros.data(), 0);
        }
        const int calls = g_nothrowCalls;
        if (nth > calls) {
            EXPECT_EQ(ok, 1);
            break;
        }
        EXPECT_EQ(ok, 0) << "allocation " << nth;
        ExpectNoDesign(f);
    }
}

TEST(OutOfMemory, ConvolveBlockLeavesOutputAndReportsFailure)
{
    FftTablesHold hold;
    WarmTables();
    std::vector<double> x(32, 1.0);
    for (int nth = 1; nth <= 8; ++nth) {
        FirFilter f;
        ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
        std::vector<double> out(64, 3.0);
        double* p = out.data();
        int size = 64;
        g_nothrowCalls = 0;
        int ok;
        {
            FailNth fail(nth);
            ok = f.ConvolveBlock(x.data(), 32, &p, &size);
        }
        if (nth > g_nothrowCalls) {
            EXPECT_EQ(ok, 1);
            break;
        }
        EXPECT_EQ(ok, 0) << "allocation " << nth;
        EXPECT_EQ(out, std::vector<double>(64, 3.0)) << "allocation " << nth;
        EXPECT_TRUE(f.m_nSpecSize == 0 || (f.m_pdSpecRe && f.m_pdSpecIm)) << "allocation " << nth;
        // The filter itself is intact: the next call succeeds.
        EXPECT_EQ(f.ConvolveBlock(x.data(), 32, &p, &size), 1);
        EXPECT_EQ(f.m_nSpecSize, 64);
    }
}

// The same for two blocks at once: the spectrum's arrays and the moment's whole transform.
TEST(OutOfMemory, ConvolveTwoBlocksLeavesBlocksAndReportsFailure)
{
    FftTablesHold hold;
    WarmTables();
    for (int nth = 1; nth <= 8; ++nth) {
        FirFilter f;
        ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
        std::vector<double> re(64, 3.0), im(64, 4.0);
        g_nothrowCalls = 0;
        int ok;
        {
            FailNth fail(nth);
            ok = f.ConvolveTwoBlocks(re.data(), im.data(), 64);
        }
        if (nth > g_nothrowCalls) {
            EXPECT_EQ(ok, 1);
            break;
        }
        EXPECT_EQ(ok, 0) << "allocation " << nth;
        EXPECT_EQ(re, std::vector<double>(64, 3.0)) << "allocation " << nth;
        EXPECT_EQ(im, std::vector<double>(64, 4.0)) << "allocation " << nth;
        EXPECT_EQ(f.m_nSpecSize, 0) << "allocation " << nth;
        EXPECT_EQ(f.ConvolveTwoBlocks(re.data(), im.data(), 64), 1);
        EXPECT_EQ(f.m_nSpecSize, 64);
    }
}

TEST(OutOfMemory, KaiserWindowLeavesTapsUnchanged)
{
    std::vector<double> taps(9, 2.0);
    FailNth fail(1);
    EXPECT_EQ(ApplyKaiserWindow(9, 5.0, taps.data()), 0);
    EXPECT_EQ(taps, std::vector<double>(9, 2.0));
}

} // namespace
