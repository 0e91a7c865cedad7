#include "dsp/Fft.h"
#include "dsp/FftTables.h"
#include "dsp/FirFilter.h"

#include "dsp/tests/Oracles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kEps = DBL_EPSILON;

oracle::Complex RandomComplex(int n, uint32_t seed)
{
    return {oracle::RandomSignal(n, seed), oracle::RandomSignal(n, seed + 1000)};
}

// Every length from 2 to 2^12, both directions, against the long-double DFT. An FFT's relative
// RMS error grows like eps * log2(N); a wrong twiddle or reorder gives errors near 1.
TEST(Fft, MatchesNaiveDftOverManyLengths)
{
    for (int log2n = 1; log2n <= 12; ++log2n) {
        const int n = 1 << log2n;
        for (int inverse = 0; inverse <= 1; ++inverse) {
            oracle::Complex x = RandomComplex(n, 7 * log2n + inverse);
            const oracle::Complex want = oracle::NaiveDft(x, inverse != 0);
            ASSERT_EQ(Fft(x.re.data(), x.im.data(), n, log2n, inverse), 1);
            const double err = oracle::RelativeRms(x.re, x.im, want.re, want.im);
            EXPECT_LT(err, 4.0 * kEps * log2n) << "n=" << n << " inverse=" << inverse;
        }
    }
}

// Long transforms against the straightforward radix-2 transform (the naive DFT is too slow here).
TEST(Fft, MatchesRadixTwoReferenceAtJobLengths)
{
    for (int log2n : {13, 16, 17, 20}) {
        const int n = 1 << log2n;
        for (int inverse = 0; inverse <= 1; ++inverse) {
            oracle::Complex x = RandomComplex(n, 100 + log2n + inverse);
            oracle::Complex want = x;
            oracle::RadixTwo(want.re, want.im, inverse != 0);
            ASSERT_EQ(Fft(x.re.data(), x.im.data(), n, 0, inverse), 1);
            const double err = oracle::RelativeRms(x.re, x.im, want.re, want.im);
            EXPECT_LT(err, 4.0 * kEps * log2n) << "n=" << n << " inverse=" << inverse;
        }
    }
}

// The shared tables are built on first use of a length; threads that need new lengths at the same
// moment must each get a correct transform (and, under the thread sanitizer, no race).
TEST(Fft, ConcurrentFirstUsesOfNewLengthsAgree)
{
    const int lengths[] = {1 << 21, 1 << 19, 1 << 18, 1 << 21};
    std::vector<oracle::Complex> data, want;
    for (int n : lengths) {
        data.push_back(RandomComplex(n, n % 1000));
        want.push_back(data.back());
        oracle::RadixTwo(want.back().re, want.back().im, false);
    }
    std::vector<std::thread> threads;
    std::vector<int> results(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            results[t] = Fft(data[t].re.data(), data[t].im.data(), lengths[t], 0, 0);
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(results[t], 1);
        EXPECT_LT(oracle::RelativeRms(data[t].re, data[t].im, want[t].re, want[t].im),
                  4.0 * kEps * std::log2(static_cast<double>(lengths[t])));
    }
}

TEST(Fft, ForwardThenInverseRestoresInput)
{
    for (int log2n : {1, 2, 3, 5, 10, 15, 18}) {
        const int n = 1 << log2n;
        const oracle::Complex orig = RandomComplex(n, 300 + log2n);
        oracle::Complex x = orig;
        ASSERT_EQ(Fft(x.re.data(), x.im.data(), n, log2n, 0), 1);
        ASSERT_EQ(Fft(x.re.data(), x.im.data(), n, log2n, 1), 1);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max({worst, std::fabs(x.re[i] - orig.re[i]), std::fabs(x.im[i] - orig.im[i])});
        EXPECT_LT(worst, 8.0 * kEps * log2n) << "n=" << n;
    }
}

TEST(Fft, RefusesBadLengthsAndLeavesDataUntouched)
{
    struct Case {
        int size, log2;
    };
    for (Case c : {Case{1, 0}, Case{0, 0}, Case{-8, 3}, Case{6, 0}, Case{6, 3}, Case{12, 0},
                   Case{8, 2}, Case{8, 4}, Case{1, 1}}) {
        std::vector<double> re{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        std::vector<double> im{-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12};
        const auto re0 = re, im0 = im;
        EXPECT_EQ(Fft(re.data(), im.data(), c.size, c.log2, 0), 0) << c.size << "/" << c.log2;
        EXPECT_EQ(re, re0);
        EXPECT_EQ(im, im0);
    }
}

TEST(Fft, DerivesLog2WhenNotGiven)
{
    oracle::Complex a = RandomComplex(8, 5), b = a, c = a;
    ASSERT_EQ(Fft(a.re.data(), a.im.data(), 8, 3, 0), 1);
    ASSERT_EQ(Fft(b.re.data(), b.im.data(), 8, 0, 0), 1);
    ASSERT_EQ(Fft(c.re.data(), c.im.data(), 8, -1, 0), 1);
    EXPECT_EQ(a.re, b.re);
    EXPECT_EQ(a.im, b.im);
    EXPECT_EQ(a.re, c.re);
    EXPECT_EQ(a.im, c.im);
}

TEST(Fft, ImpulseAndCosineHaveTheirKnownSpectra)
{
    std::vector<double> re(16, 0.0), im(16, 0.0);
    re[0] = 1.0;
    ASSERT_EQ(Fft(re.data(), im.data(), 16, 4, 0), 1);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(re[k], 1.0, 4 * kEps);
        EXPECT_NEAR(im[k], 0.0, 4 * kEps);
    }

    for (int t = 0; t < 16; ++t) {
        re[t] = std::cos(2.0 * std::numbers::pi * 3.0 * t / 16.0);
        im[t] = 0.0;
    }
    ASSERT_EQ(Fft(re.data(), im.data(), 16, 4, 0), 1);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(re[k], (k == 3 || k == 13) ? 8.0 : 0.0, 64 * kEps) << "bin " << k;
        EXPECT_NEAR(im[k], 0.0, 64 * kEps) << "bin " << k;
    }
}

// Restores the process's own choice of butterfly code and thread count after a test chose them.
struct ChoiceGuard {
    ~ChoiceGuard()
    {
        FftSelectPath(-1);
        FftSelectThreads(0);
    }
};

// The portable butterflies stay tested wherever the vector ones run by default: both against the
// reference, and against each other within the same eps * log2(N) scale (fused multiply-adds
// round differently, so the last bits may differ).
TEST(Fft, PortableAndVectorPathsAgree)
{
    ChoiceGuard guard;
    std::vector<int> paths{kFftPathPortable};
    if (FftVectorPathAvailable())
        paths.push_back(kFftPathVector);
    for (int log2n : {2, 3, 4, 5, 11, 12, 13, 17, 18}) {
        const int n = 1 << log2n;
        for (int inverse = 0; inverse <= 1; ++inverse) {
            const oracle::Complex x = RandomComplex(n, 500 + log2n + inverse);
            oracle::Complex want = x;
            oracle::RadixTwo(want.re, want.im, inverse != 0);
            std::vector<oracle::Complex> got;
            for (int path : paths) {
                FftSelectPath(path);
                ASSERT_EQ(FftSelectedPath(), path);
                got.push_back(x);
                ASSERT_EQ(Fft(got.back().re.data(), got.back().im.data(), n, log2n, inverse), 1);
                EXPECT_LT(oracle::RelativeRms(got.back().re, got.back().im, want.re, want.im), 4.0 * kEps * log2n)
                    << "path " << path << " n=" << n << " inverse=" << inverse;
            }
            if (got.size() == 2) {
                EXPECT_LT(oracle::RelativeRms(got[1].re, got[1].im, got[0].re, got[0].im), 4.0 * kEps * log2n)
                    << "n=" << n << " inverse=" << inverse;
            }
        }
    }
}

unsigned Reversed(unsigned k, int bits)
{
    unsigned r = 0;
    for (int b = 0; b < bits; ++b, k >>= 1)
        r = (r << 1) | (k & 1u);
    return r;
}

// The convolution's pair of transforms without reorder: the forward one leaves X[k] at position
// bitreverse(k), and the way back from the exact spectrum in that order gives n x; on both
// butterfly paths, from the shortest length (pairs only, radix 4 only) to the job's lengths.
TEST(Fft, BitReversedPairMatchesTheDefinition)
{
    ChoiceGuard guard;
    std::vector<int> paths{kFftPathPortable};
    if (FftVectorPathAvailable())
        paths.push_back(kFftPathVector);
    for (int path : paths) {
        FftSelectPath(path);
        for (int log2n : {1, 2, 3, 4, 5, 10, 11, 12, 13, 16, 17, 20}) {
            const int n = 1 << log2n;
            const oracle::Complex x = RandomComplex(n, 900 + log2n);
            oracle::Complex want = x;
            if (log2n <= 12)
                want = oracle::NaiveDft(x, false);
            else
                oracle::RadixTwo(want.re, want.im, false);
            oracle::Complex got = x;
            ASSERT_EQ(FftToBitReversed(got.re.data(), got.im.data(), log2n), 1);
            oracle::Complex natural = got;
            for (int k = 0; k < n; ++k) {
                natural.re[k] = got.re[Reversed(k, log2n)];
                natural.im[k] = got.im[Reversed(k, log2n)];
            }
            EXPECT_LT(oracle::RelativeRms(natural.re, natural.im, want.re, want.im), 4.0 * kEps * log2n)
                << "forward, path " << path << " n=" << n;

            oracle::Complex back = want;
            for (int k = 0; k < n; ++k) {
                back.re[Reversed(k, log2n)] = want.re[k];
                back.im[Reversed(k, log2n)] = want.im[k];
            }
            ASSERT_EQ(FftFromBitReversed(back.re.data(), back.im.data(), log2n), 1);
            oracle::Complex scaled = x;
            for (int t = 0; t < n; ++t) {
                scaled.re[t] *= n;
                scaled.im[t] *= n;
            }
            EXPECT_LT(oracle::RelativeRms(back.re, back.im, scaled.re, scaled.im), 4.0 * kEps * log2n)
                << "back, path " << path << " n=" << n;
        }
    }
    double re = 1.0, im = 0.0;
    EXPECT_EQ(FftToBitReversed(&re, &im, 0), 0);
    EXPECT_EQ(FftFromBitReversed(&re, &im, 31), 0);
    EXPECT_EQ(re, 1.0);
}

// Long transforms split over two threads compute every value by the same operations as one
// thread: the results are bit-identical, for the transform and for a whole convolution block.
TEST(Fft, OneAndTwoThreadsGiveIdenticalResults)
{
    ChoiceGuard guard;
    for (int log2n : {16, 17, 19}) {
        const int n = 1 << log2n;
        for (int inverse = 0; inverse <= 1; ++inverse) {
            const oracle::Complex x = RandomComplex(n, 700 + log2n + inverse);
            oracle::Complex one = x, two = x;
            FftSelectThreads(1);
            ASSERT_EQ(Fft(one.re.data(), one.im.data(), n, log2n, inverse), 1);
            FftSelectThreads(2);
            ASSERT_EQ(Fft(two.re.data(), two.im.data(), n, log2n, inverse), 1);
            EXPECT_EQ(one.re, two.re) << "n=" << n << " inverse=" << inverse;
            EXPECT_EQ(one.im, two.im) << "n=" << n << " inverse=" << inverse;
        }
    }

    const int seg = 1 << 16, size = 2 * seg;
    std::vector<double> blocks[2];
    for (int threads = 1; threads <= 2; ++threads) {
        FftSelectThreads(threads);
        FirFilter f; // a fresh filter: the taps' spectrum is made with this thread count too
        ASSERT_EQ(f.DesignWindowed(BandPass, 8000, 707.1, 1414.2, 80, 6 * 8000), 1);
        std::vector<double>& block = blocks[threads - 1];
        block = oracle::RandomSignal(seg, 31);
        block.resize(size, 0.0);
        double* p = block.data();
        int len = size;
        ASSERT_EQ(f.ConvolveBlock(block.data(), seg, &p, &len), 1);
    }
    EXPECT_EQ(blocks[0], blocks[1]);

    // The pair without reorder, and two blocks through one transform.
    for (int log2n : {16, 17}) {
        const int n = 1 << log2n;
        const oracle::Complex x = RandomComplex(n, 800 + log2n);
        oracle::Complex got[2] = {x, x};
        std::vector<double> pair[2][2];
        for (int threads = 1; threads <= 2; ++threads) {
            FftSelectThreads(threads);
            oracle::Complex& g = got[threads - 1];
            ASSERT_EQ(FftToBitReversed(g.re.data(), g.im.data(), log2n), 1);
            ASSERT_EQ(FftFromBitReversed(g.re.data(), g.im.data(), log2n), 1);
            FirFilter f;
            ASSERT_EQ(f.DesignWindowed(BandPass, 8000, 707.1, 1414.2, 80, 6 * 8000), 1);
            pair[threads - 1][0] = x.re;
            pair[threads - 1][1] = x.im;
            ASSERT_EQ(f.ConvolveTwoBlocks(pair[threads - 1][0].data(), pair[threads - 1][1].data(), n), 1);
        }
        EXPECT_EQ(got[0].re, got[1].re) << "n=" << n;
        EXPECT_EQ(got[0].im, got[1].im) << "n=" << n;
        EXPECT_EQ(pair[0][0], pair[1][0]) << "n=" << n;
        EXPECT_EQ(pair[0][1], pair[1][1]) << "n=" << n;
    }
}

// Tables built without a hold stay; the end of the last hold frees every table (those of
// standalone calls too) except one a caller still references, and a rebuild gives bit-identical
// results. A design holds the tables while it runs and frees them when it ends.
TEST(FftTables, FreedWhenTheLastHoldEndsAndRebuiltIdentically)
{
    const int log2n = 18, n = 1 << log2n;
    const oracle::Complex x = RandomComplex(n, 900);
    auto transform = [&] {
        oracle::Complex y = x;
        EXPECT_EQ(Fft(y.re.data(), y.im.data(), n, log2n, 1), 1);
        return y;
    };
    const oracle::Complex first = transform();
    const std::size_t built = FftTableBytes();
    EXPECT_GT(built, std::size_t(1) << 20);
    EXPECT_EQ(transform().re, first.re);
    EXPECT_EQ(FftTableBytes(), built) << "a standalone call rebuilt or dropped the tables";

    {
        FftTablesHold outer;
        {
            FftTablesHold inner;
        }
        EXPECT_EQ(FftTableBytes(), built) << "an inner hold freed the tables";
        FirFilter f;
        ASSERT_EQ(f.DesignGWeighting(8000, 80, 6 * 8000), 1);
        EXPECT_GE(FftTableBytes(), built) << "the design's hold freed the tables";
    }
    EXPECT_EQ(FftTableBytes(), 0u);

    const oracle::Complex rebuilt = transform();
    EXPECT_EQ(rebuilt.re, first.re);
    EXPECT_EQ(rebuilt.im, first.im);

    // A table a caller references outlives the hold's end, and is freed with the reference.
    std::shared_ptr<const double[]> wave = FftQuarterWave(20);
    ASSERT_TRUE(wave);
    {
        FftTablesHold hold;
    }
    EXPECT_EQ(FftTableBytes(), ((1u << 18) + 1) * sizeof(double));
    EXPECT_EQ(wave[0], 1.0);
    EXPECT_EQ(wave[1 << 18], 0.0);
    wave.reset();
    EXPECT_EQ(FftTableBytes(), 0u);

    FirFilter f;
    ASSERT_EQ(f.DesignGWeighting(8000, 80, 6 * 8000), 1);
    EXPECT_EQ(FftTableBytes(), 0u) << "a design kept its tables";
}

// Holds taken and dropped on one thread while another transforms on two threads: every result
// stays exact, and (under the thread sanitizer) no table is freed while a transform reads it.
TEST(FftTables, NeverFreedUnderARunningTransform)
{
    ChoiceGuard guard;
    FftSelectThreads(2);
    const int log2n = 17, n = 1 << log2n;
    const oracle::Complex x = RandomComplex(n, 901);
    oracle::Complex expected = x;
    ASSERT_EQ(Fft(expected.re.data(), expected.im.data(), n, log2n, 0), 1);

    std::atomic<bool> done{false};
    std::thread holder([&] {
        while (!done.load()) {
            FftTablesHold hold;
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 12; ++round) {
        oracle::Complex y = x;
        ASSERT_EQ(Fft(y.re.data(), y.im.data(), n, log2n, 0), 1);
        EXPECT_EQ(y.re, expected.re) << "round " << round;
        EXPECT_EQ(y.im, expected.im) << "round " << round;
    }
    done.store(true);
    holder.join();
}

} // namespace
