/*
 * Checks the any-length DFT on seeded random signals, so each run sees the same data. The
 * parameterised tests compare the forward transform with the directly summed definition, then
 * check the round trip and the scale factors for every listed length. Transforms work in place, so
 * each test keeps the input x and transforms a copy y. Errors are judged against one bound that
 * grows with log2 of the length.
 */
#include "dsp/AnyLengthDft.h"
#include "testsupport/Dft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

using dsp::Complex;
using dsp::AnyLengthDft;

namespace {

// Braced initialisers evaluate left to right, so the real part always takes the first draw and a
// seed fixes the whole signal.
std::vector<Complex> RandomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Complex> x(n);
    for (Complex& c : x) c = {u(gen), u(gen)};
    return x;
}

// The definition, from the shared oracle.
std::vector<Complex> NaiveDft(const std::vector<Complex>& x) { return testsupport::NaiveDft(x, false); }

// Divides by the energy of want, falling back to the absolute error when want is all zero. want
// must be at least as long as got.
double RelativeRmsError(const std::vector<Complex>& got, const std::vector<Complex>& want)
{
    double err = 0.0, ref = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        err += std::norm(got[i] - want[i]);
        ref += std::norm(want[i]);
    }
    return ref > 0.0 ? std::sqrt(err / ref) : std::sqrt(err);
}

double Tolerance(std::size_t n)
{
    // The + 2 keeps the bound above zero at n = 1, where log2(1) = 0 would fail even an exact
    // result under EXPECT_LT.
    return 16.0 * std::numeric_limits<double>::epsilon() * std::log2(static_cast<double>(n) + 2.0) * 8.0;
}

} // namespace

// Lengths cover every butterfly: radix 4, 2, 3, 5, 7, a direct prime (13, 61), and the chirp-z
// route for large primes (97, 271 inside 813, 4099).
class DftLength : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DftLength, MatchesTheDefinition)
{
    const std::size_t n = GetParam();
    const auto x = RandomSignal(n, static_cast<unsigned>(n));
    auto y = x;
    AnyLengthDft(n).Forward(y, 1.0);
    const double e = RelativeRmsError(y, NaiveDft(x));
    EXPECT_LT(e, Tolerance(n)) << "n = " << n;
}

TEST_P(DftLength, BackwardUndoesForward)
{
    const std::size_t n = GetParam();
    const auto x = RandomSignal(n, 7u + static_cast<unsigned>(n));
    auto y = x;
    AnyLengthDft dft(n);
    dft.Forward(y, 1.0);
    dft.Backward(y, 1.0 / static_cast<double>(n));
    EXPECT_LT(RelativeRmsError(y, x), Tolerance(n)) << "n = " << n;
}

// The scale is applied in the direction it is given to and nowhere else: an orthonormal pair
// (1 / sqrt(n) each way) keeps the energy in both directions.
TEST_P(DftLength, ScaleIsExplicitInBothDirections)
{
    const std::size_t n = GetParam();
    const auto x = RandomSignal(n, 11u + static_cast<unsigned>(n));
    const double unitary = 1.0 / std::sqrt(static_cast<double>(n));
    auto y = x;
    AnyLengthDft dft(n);
    dft.Forward(y, unitary);
    double ex = 0.0, ey = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        ex += std::norm(x[i]);
        ey += std::norm(y[i]);
    }
    // An unscaled transform multiplies energy by n, which the squared scale cancels: for n = 4, 4
    // * 0.5^2 = 1.
    EXPECT_NEAR(ey, ex, ex * Tolerance(n)) << "n = " << n;
    dft.Backward(y, unitary);
    EXPECT_LT(RelativeRmsError(y, x), Tolerance(n)) << "n = " << n;
}

INSTANTIATE_TEST_SUITE_P(Lengths, DftLength,
                         ::testing::Values(1, 2, 3, 4, 5, 7, 8, 12, 13, 25, 60, 61, 97, 128, 813, 1000, 1024, 4099));

TEST(AnyLengthDft, LongSmoothLengthRoundTrips)
{
    // Three seconds at 44.1 kHz: factors 2, 3, 5 and 7 all appear.
    const std::size_t n = 3 * 44100;
    // n = 132300 = 2^2 * 3^3 * 5^2 * 7^2. The direct sum would need about 1.75e10 products, so
    // only the round trip is checked.
    const auto x = RandomSignal(n, 3);
    auto y = x;
    AnyLengthDft dft(n);
    dft.Forward(y, 1.0);
    dft.Backward(y, 1.0 / static_cast<double>(n));
    EXPECT_LT(RelativeRmsError(y, x), Tolerance(n));
}

TEST(AnyLengthDft, RefusesWrongDataLength)
{
    AnyLengthDft dft(8);
    std::vector<Complex> x(7);
    EXPECT_THROW(dft.Forward(x, 1.0), std::invalid_argument);
    EXPECT_THROW(dft.Backward(x, 1.0), std::invalid_argument);
    EXPECT_THROW(AnyLengthDft(0), std::invalid_argument);
}
