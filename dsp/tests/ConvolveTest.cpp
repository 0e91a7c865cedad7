#include "dsp/FirFilter.h"

#include "dsp/tests/Oracles.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr double kEps = DBL_EPSILON;

std::vector<double> Taps(const FirFilter& f)
{
    return std::vector<double>(f.m_pdTaps, f.m_pdTaps + f.m_nOrder + 1);
}

// Error bound for one block: the transform errors scale with log2(N) and with the size of the
// values that pass through it, |x|max * sum |h|.
double Bound(const std::vector<double>& x, const std::vector<double>& taps, int n)
{
    double xmax = 0.0, hsum = 0.0;
    for (double v : x)
        xmax = std::max(xmax, std::fabs(v));
    for (double v : taps)
        hsum += std::fabs(v);
    return 16.0 * kEps * std::log2(static_cast<double>(n)) * xmax * hsum;
}

struct ConvCase {
    int nIn, size, order, type;
};

// Linear cases (N >= nIn + order), a circular one that wraps, odd and awkward lengths, and
// in-place and separate output buffers.
TEST(ConvolveBlock, MatchesDirectCircularConvolution)
{
    for (ConvCase c : {ConvCase{1, 16, 10, LowPass}, ConvCase{13, 32, 12, BandPass},
                       ConvCase{25, 64, 24, HighPass}, ConvCase{813, 2048, 200, BandStop},
                       ConvCase{1000, 1024, 60, BandPass}, ConvCase{4096, 8192, 4096, LowPass},
                       ConvCase{3, 4, 2, LowPass}}) {
        FirFilter f;
        ASSERT_EQ(f.DesignWindowed(c.type, 1000, 100, 200, 60, c.order), 1);
        const std::vector<double> x = oracle::RandomSignal(c.nIn, c.nIn);
        const std::vector<double> want = oracle::CircularConvolution(x, Taps(f), c.size);
        const double bound = Bound(x, Taps(f), c.size);
        for (bool inPlace : {false, true}) {
            std::vector<double> buf(c.size, 99.0);
            std::vector<double> in = x;
            double* out = buf.data();
            if (inPlace) {
                in.resize(c.size, 0.0);
                out = in.data();
            }
            int size = c.size;
            ASSERT_EQ(f.ConvolveBlock(in.data(), c.nIn, &out, &size), 1);
            for (int i = 0; i < c.size; ++i)
                ASSERT_NEAR(out[i], want[i], bound)
                    << "nIn=" << c.nIn << " N=" << c.size << " i=" << i << " inPlace=" << inPlace;
        }
    }
}

// Two blocks through one complex transform: each comes back as its own circular convolution, in
// the linear cases and one that wraps; the same filter then serves ConvolveBlock again (each
// keeps its spectrum in its own form).
TEST(ConvolveTwoBlocks, EachBlockMatchesDirectCircularConvolution)
{
    for (ConvCase c : {ConvCase{1, 16, 10, LowPass}, ConvCase{13, 32, 12, BandPass},
                       ConvCase{813, 2048, 200, BandStop}, ConvCase{1000, 1024, 60, BandPass},
                       ConvCase{4096, 8192, 4096, LowPass}, ConvCase{3, 4, 2, LowPass}}) {
        FirFilter f;
        ASSERT_EQ(f.DesignWindowed(c.type, 1000, 100, 200, 60, c.order), 1);
        const std::vector<double> a = oracle::RandomSignal(c.nIn, c.nIn);
        const std::vector<double> b = oracle::RandomSignal(c.nIn, c.nIn + 5000);
        const std::vector<double> wantA = oracle::CircularConvolution(a, Taps(f), c.size);
        const std::vector<double> wantB = oracle::CircularConvolution(b, Taps(f), c.size);
        for (int round = 0; round < 2; ++round) {
            std::vector<double> re = a, im = b;
            re.resize(c.size, 0.0);
            im.resize(c.size, 0.0);
            ASSERT_EQ(f.ConvolveTwoBlocks(re.data(), im.data(), c.size), 1);
            for (int i = 0; i < c.size; ++i) {
                ASSERT_NEAR(re[i], wantA[i], Bound(a, Taps(f), c.size)) << "N=" << c.size << " i=" << i;
                ASSERT_NEAR(im[i], wantB[i], Bound(b, Taps(f), c.size)) << "N=" << c.size << " i=" << i;
            }
            std::vector<double> block = a;
            block.resize(c.size, 0.0);
            double* p = block.data();
            int size = c.size;
            ASSERT_EQ(f.ConvolveBlock(block.data(), c.nIn, &p, &size), 1);
            for (int i = 0; i < c.size; ++i)
                ASSERT_NEAR(block[i], wantA[i], Bound(a, Taps(f), c.size)) << "block N=" << c.size << " i=" << i;
        }
    }

    FirFilter none;
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 200, 60, 10), 1);
    std::vector<double> re(16, 1.0), im(16, 2.0);
    EXPECT_EQ(none.ConvolveTwoBlocks(re.data(), im.data(), 16), 0) << "no design";
    EXPECT_EQ(f.ConvolveTwoBlocks(re.data(), im.data(), 12), 0) << "not a power of two";
    EXPECT_EQ(f.ConvolveTwoBlocks(re.data(), im.data(), 8), 0) << "shorter than the taps";
    EXPECT_EQ(f.ConvolveTwoBlocks(re.data(), re.data(), 16), 0) << "one array for both";
    EXPECT_EQ(f.ConvolveTwoBlocks(nullptr, im.data(), 16), 0);
    EXPECT_EQ(re, std::vector<double>(16, 1.0));
    EXPECT_EQ(im, std::vector<double>(16, 2.0));
}

TEST(ConvolveBlock, ImpulseGivesTheTapsThenZeros)
{
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 10), 1);
    std::vector<double> out(16, 7.0);
    const double one = 1.0;
    double* p = out.data();
    int size = 16;
    ASSERT_EQ(f.ConvolveBlock(&one, 1, &p, &size), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out[i], i <= 10 ? f.m_pdTaps[i] : 0.0, 16 * kEps) << i;
}

// The job's use: blocks of n samples padded to 2n, filtered in place, tails added to the next
// block's head. The joined result must be the linear convolution of the whole input.
TEST(ConvolveBlock, OverlapAddReproducesLinearConvolution)
{
    const int n = 512, order = 400, blocks = 5;
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(BandPass, 8000, 500, 1000, 80, order), 1);
    const std::vector<double> x = oracle::RandomSignal(n * blocks, 42);
    const std::vector<double> taps = Taps(f);
    const std::vector<double> want = oracle::CircularConvolution(x, taps, x.size() + order);
    const double bound = 2.0 * Bound(x, taps, 2 * n);

    std::vector<double> joined(x.size() + n, 0.0);
    std::vector<double> block(2 * n);
    for (int b = 0; b < blocks; ++b) {
        std::copy(x.begin() + b * n, x.begin() + (b + 1) * n, block.begin());
        std::fill(block.begin() + n, block.end(), 0.0);
        double* p = block.data();
        int size = 2 * n;
        ASSERT_EQ(f.ConvolveBlock(block.data(), n, &p, &size), 1);
        for (int i = n + order; i < 2 * n; ++i)
            ASSERT_NEAR(block[i], 0.0, bound) << "block " << b << " tail " << i;
        for (int i = 0; i < 2 * n; ++i)
            joined[b * n + i] += block[i];
    }
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(joined[i], want[i], bound) << i;
}

// At the job's sizes the packed real transform must give what the straightforward complex
// transform of the padded block gives (the direct sum is too slow here): a segment of 2^16
// samples, a transform of 2^17 and an order of six times an 8000 Hz rate.
TEST(ConvolveBlock, EqualsTheStraightforwardTransformAtJobSizes)
{
    const int n = 1 << 16, size = 2 * n, order = 6 * 8000;
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(BandPass, 8000, 707.1, 1414.2, 80, order), 1);
    std::vector<double> x = oracle::RandomSignal(n, 77);
    for (double& v : x)
        v *= 30000.0; // the job's integer sample scale

    std::vector<double> xr(size, 0.0), xi(size, 0.0), hr(size, 0.0), hi(size, 0.0);
    std::copy(x.begin(), x.end(), xr.begin());
    std::copy(f.m_pdTaps, f.m_pdTaps + order + 1, hr.begin());
    oracle::RadixTwo(xr, xi, false);
    oracle::RadixTwo(hr, hi, false);
    std::vector<double> yr(size), yi(size);
    for (int k = 0; k < size; ++k) {
        yr[k] = hr[k] * xr[k] - hi[k] * xi[k];
        yi[k] = hr[k] * xi[k] + hi[k] * xr[k];
    }
    oracle::RadixTwo(yr, yi, true);

    std::vector<double> block(size, 0.0);
    std::copy(x.begin(), x.end(), block.begin());
    double* p = block.data();
    int len = size;
    ASSERT_EQ(f.ConvolveBlock(block.data(), n, &p, &len), 1);
    const std::vector<double> zeros(size, 0.0);
    const double err = oracle::RelativeRms(block, zeros, yr, zeros);
    EXPECT_LT(err, 8.0 * kEps * std::log2(static_cast<double>(size)));
    // The cached spectrum is the taps' full transform, upper half included.
    EXPECT_LT(oracle::RelativeRms(std::vector<double>(f.m_pdSpecRe, f.m_pdSpecRe + size),
                                  std::vector<double>(f.m_pdSpecIm, f.m_pdSpecIm + size), hr, hi),
              8.0 * kEps * std::log2(static_cast<double>(size)));

    // Two blocks through one transform, at a length that splits the spectrum's product over
    // both threads: the block as the real part, the block reversed as the imaginary part.
    std::vector<double> re(size, 0.0), im(size, 0.0);
    std::copy(x.begin(), x.end(), re.begin());
    std::copy(x.rbegin(), x.rend(), im.begin());
    std::vector<double> wr = im, wi(size, 0.0);
    oracle::RadixTwo(wr, wi, false);
    std::vector<double> zr(size), zi(size);
    for (int k = 0; k < size; ++k) {
        zr[k] = hr[k] * wr[k] - hi[k] * wi[k];
        zi[k] = hr[k] * wi[k] + hi[k] * wr[k];
    }
    oracle::RadixTwo(zr, zi, true);
    ASSERT_EQ(f.ConvolveTwoBlocks(re.data(), im.data(), size), 1);
    EXPECT_LT(oracle::RelativeRms(re, zeros, yr, zeros), 8.0 * kEps * std::log2(static_cast<double>(size)));
    EXPECT_LT(oracle::RelativeRms(im, zeros, zr, zeros), 8.0 * kEps * std::log2(static_cast<double>(size)));
}

TEST(ConvolveBlock, CachesTheSpectrumPerLengthAndRebuildsAfterRedesign)
{
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 20), 1);
    EXPECT_EQ(f.m_nSpecSize, 0);
    const std::vector<double> x = oracle::RandomSignal(64, 3);
    std::vector<double> out(128);
    double* p = out.data();
    int size = 128;
    ASSERT_EQ(f.ConvolveBlock(x.data(), 64, &p, &size), 1);
    EXPECT_EQ(f.m_nSpecSize, 128);
    const double* cached = f.m_pdSpecRe;
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(f.ConvolveBlock(x.data(), 64, &p, &size), 1);
    EXPECT_EQ(f.m_pdSpecRe, cached) << "same length must reuse the cache";

    // A redesign empties the cache; the next block must use the new taps, not stale ones.
    ASSERT_EQ(f.DesignWindowed(HighPass, 1000, 300, 0, 60, 30), 1);
    EXPECT_EQ(f.m_nSpecSize, 0);
    EXPECT_EQ(f.m_pdSpecRe, nullptr);
    ASSERT_EQ(f.ConvolveBlock(x.data(), 64, &p, &size), 1);
    std::vector<double> want = oracle::CircularConvolution(x, Taps(f), 128);
    for (int i = 0; i < 128; ++i)
        ASSERT_NEAR(out[i], want[i], Bound(x, Taps(f), 128)) << i;

    // Another length rebuilds the cache for that length.
    std::vector<double> out2(256);
    double* p2 = out2.data();
    int size2 = 256;
    ASSERT_EQ(f.ConvolveBlock(x.data(), 64, &p2, &size2), 1);
    EXPECT_EQ(f.m_nSpecSize, 256);
    want = oracle::CircularConvolution(x, Taps(f), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR(out2[i], want[i], Bound(x, Taps(f), 256)) << i;
}

TEST(ConvolveBlock, RefusesBrokenCallsAndLeavesOutputUntouched)
{
    FirFilter undesigned;
    FirFilter f;
    ASSERT_EQ(f.DesignWindowed(LowPass, 1000, 100, 0, 60, 20), 1);
    const std::vector<double> x(64, 1.0);
    struct Case {
        FirFilter* filter;
        int nIn, size;
        const char* what;
    };
    for (Case c : {Case{&f, 0, 64, "nIn 0"}, Case{&f, -1, 64, "nIn negative"},
                   Case{&f, 10, 48, "length not a power of two"}, Case{&f, 10, 16, "shorter than the taps"},
                   Case{&f, 64, 32, "shorter than the input"}, Case{&f, 1, 1, "length 1"},
                   Case{&undesigned, 10, 64, "no design"}}) {
        std::vector<double> out(64, 5.0);
        double* p = out.data();
        int size = c.size;
        EXPECT_EQ(c.filter->ConvolveBlock(x.data(), c.nIn, &p, &size), 0) << c.what;
        EXPECT_EQ(out, std::vector<double>(64, 5.0)) << c.what;
    }
    int size = 64;
    double* none = nullptr;
    EXPECT_EQ(f.ConvolveBlock(x.data(), 10, &none, &size), 0);
    EXPECT_EQ(f.ConvolveBlock(x.data(), 10, nullptr, &size), 0);
}

} // namespace
