/*
 * Checks the fast transforms against direct sums evaluated in double, which are slow but settle
 * the sign, half-bin offset and scaling. Random frames and spectra are judged by one relative
 * error over the whole result, while impulses and cosines, whose spectra are known in closed form,
 * pin down single bins. The typed suites repeat their tests for real frames of 1024 and 4096
 * samples and complex transforms of 512 and 2048 points. A transform is prepared before its first
 * use, by the fixture for the real ones and in the test body for the complex ones.
 */
#include "pitchshift/ComplexFft.h"
#include "pitchshift/HalfBinRealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

using ComplexD = std::complex<double>;

// Each call seeds its own generator, so the same size and seed give the same frame whichever tests
// ran before.
std::vector<float> randomFrame (int size, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> frame ((size_t) size);
    for (auto& x : frame)
        x = uniform (generator);
    return frame;
}

/** X[k] = sum over n of t[n] e^(-2 pi i (k + 0.5) n / N), evaluated directly in double. */
std::vector<ComplexD> directForward (const std::vector<float>& frame)
{
    const auto size = (int) frame.size();
    // Half the bins describe a real frame completely: bin N - 1 - k is the conjugate of bin k, so
    // at N = 1024 bin 1023 mirrors bin 0. No bin is its own mirror, so none is forced to be real.
    std::vector<ComplexD> spectrum ((size_t) size / 2);
    for (int k = 0; k < size / 2; ++k)
        for (int n = 0; n < size; ++n)
            spectrum[(size_t) k] += (double) frame[(size_t) n] * std::polar (1.0, -twoPi * (k + 0.5) * n / size);
    return spectrum;
}

/** y[n] = 2 Re (sum over k of X[k] e^(+2 pi i (k + 0.5) n / N)), evaluated directly in double. */
std::vector<double> directInverse (const std::vector<std::complex<float>>& spectrum)
{
    const auto size = 2 * (int) spectrum.size();
    std::vector<double> frame ((size_t) size);
    for (int n = 0; n < size; ++n)
    {
        ComplexD sum;
        for (int k = 0; k < size / 2; ++k)
            sum += ComplexD (spectrum[(size_t) k]) * std::polar (1.0, twoPi * (k + 0.5) * n / size);
        // Doubling the real part adds the mirrored upper half of the spectrum. Nothing divides by
        // N, so a forward and inverse pair has a gain of N.
        frame[(size_t) n] = 2.0 * sum.real();
    }
    return frame;
}

// Root of the error energy over the energy of expected, so one bound serves at any signal level.
// expected needs at least as many elements as actual, and some energy: with a reference of zero
// the result is NaN or infinite and EXPECT_LT fails.
template <typename A, typename B>
double relativeError (const std::vector<A>& actual, const std::vector<B>& expected)
{
    double error = 0.0, reference = 0.0;
    for (size_t i = 0; i < actual.size(); ++i)
    {
        error += std::norm ((ComplexD) actual[i] - (ComplexD) expected[i]);
        reference += std::norm ((ComplexD) expected[i]);
    }
    return std::sqrt (error / reference);
}

/** The same table of frames through the live and the studio transform. */
template <typename Fft>
class HalfBinRealFftTest : public ::testing::Test
{
protected:
    static constexpr int size = Fft::size;
    static constexpr int bins = Fft::binCount;

    void SetUp() override { fft->prepare(); }

    std::vector<std::complex<float>> forward (const std::vector<float>& frame)
    {
        std::vector<std::complex<float>> spectrum (bins);
        fft->forward (frame.data(), spectrum.data());
        return spectrum;
    }

    std::vector<float> inverse (const std::vector<std::complex<float>>& spectrum)
    {
        std::vector<float> frame (size);
        fft->inverse (spectrum.data(), frame.data());
        return frame;
    }

    // GoogleTest constructs a new fixture for each test, so no transform state carries over from
    // one test to the next.
    std::unique_ptr<Fft> fft = std::make_unique<Fft>();
};

using FrameLengths = ::testing::Types<HalfBinRealFft<1024>, HalfBinRealFft<4096>>;
TYPED_TEST_SUITE (HalfBinRealFftTest, FrameLengths);

constexpr unsigned seeds[] = { 1u, 2u, 3u, 4u, 5u };
} // namespace

TYPED_TEST (HalfBinRealFftTest, forwardMatchesTheDirectSumToFloatPrecision)
{
    for (const auto seed : seeds)
    {
        SCOPED_TRACE (seed);
        const auto frame = randomFrame (TestFixture::size, seed);
        EXPECT_LT (relativeError (this->forward (frame), directForward (frame)), 1.0e-6);
    }
}

TYPED_TEST (HalfBinRealFftTest, inverseMatchesTheDirectSumToFloatPrecision)
{
    for (const auto seed : seeds)
    {
        SCOPED_TRACE (seed);
        std::mt19937 generator (seed);
        std::normal_distribution<float> normal;
        std::vector<std::complex<float>> spectrum (TestFixture::bins);
        for (auto& x : spectrum)
            x = { normal (generator), normal (generator) };

        // Independent random bins are a valid spectrum as they stand, bin 0 included, because the
        // half-bin grid has no bin that must be real.
        EXPECT_LT (relativeError (this->inverse (spectrum), directInverse (spectrum)), 1.0e-6);
    }
}

TYPED_TEST (HalfBinRealFftTest, inverseOfForwardIsTheFrameTimesItsLength)
{
    for (const auto seed : seeds)
    {
        SCOPED_TRACE (seed);
        const auto frame = randomFrame (TestFixture::size, seed);
        const auto result = this->inverse (this->forward (frame));

        std::vector<float> expected (frame);
        // The length is a power of two, so this scaling is exact in float and adds no rounding of
        // its own to the reference.
        for (auto& x : expected)
            x *= (float) TestFixture::size;
        EXPECT_LT (relativeError (result, expected), 1.0e-6);
    }
}

TYPED_TEST (HalfBinRealFftTest, impulsesGiveUnitAndHalfBinRotatedSpectra)
{
    constexpr int length = TestFixture::size;
    // An impulse at 0 makes every exponent zero, so each bin is 1 and only the gain is tested. At
    // 1 bin k turns by -2 pi (k + 0.5) / N, which for N = 1024 is -pi / 1024 in bin 0, so a wrong
    // sign or a missing half bin shows.
    for (const auto position : { 0, 1 })
    {
        SCOPED_TRACE (position);
        std::vector<float> frame (length, 0.0f);
        frame[(size_t) position] = 1.0f;
        const auto spectrum = this->forward (frame);

        for (int k = 0; k < TestFixture::bins; ++k)
        {
            const auto expected = std::polar (1.0, -twoPi * (k + 0.5) * position / length);
            ASSERT_NEAR (spectrum[(size_t) k].real(), expected.real(), 1.0e-6) << "bin " << k;
            ASSERT_NEAR (spectrum[(size_t) k].imag(), expected.imag(), 1.0e-6) << "bin " << k;
        }
    }
}

TYPED_TEST (HalfBinRealFftTest, halfBinCosineLandsInItsBinWithHalfTheFrameLength)
{
    constexpr int length = TestFixture::size;
    constexpr int binCount = TestFixture::bins;
    // Both ends, both sides of the middle and some bins between: with 512 bins these are 0, 1, 37,
    // 255, 256, 400 and 511.
    for (const auto bin : { 0, 1, 37, binCount / 2 - 1, binCount / 2, binCount - 112, binCount - 1 })
    {
        SCOPED_TRACE (bin);
        std::vector<float> frame (length);
        for (int n = 0; n < length; ++n)
            frame[(size_t) n] = (float) std::cos (twoPi * (bin + 0.5) * n / length);

        const auto spectrum = this->forward (frame);
        // Rounding grows with the length of the sums.
        const auto tolerance = 2.0e-3 * (double) length / 1024.0;
        for (int k = 0; k < binCount; ++k)
        {
            // The cosine is two conjugate exponentials of amplitude one half. One sums to N / 2 in
            // its bin, 512 for a frame of 1024, and the other falls on the mirror bin N - 1 - bin,
            // outside the half that is returned.
            const auto expected = k == bin ? (double) length / 2.0 : 0.0;
            ASSERT_NEAR (spectrum[(size_t) k].real(), expected, tolerance) << "bin " << k;
            ASSERT_NEAR (spectrum[(size_t) k].imag(), 0.0, tolerance) << "bin " << k;
        }
    }
}

//==============================================================================
template <typename Fft>
class ComplexFftTest : public ::testing::Test
{
};

using TransformSizes = ::testing::Types<ComplexFft<512>, ComplexFft<2048>>;
TYPED_TEST_SUITE (ComplexFftTest, TransformSizes);

TYPED_TEST (ComplexFftTest, bothDirectionsMatchTheDirectSum)
{
    using Fft = TypeParam;
    constexpr int n = Fft::size;
    auto fft = std::make_unique<Fft>();
    fft->prepare();

    std::mt19937 generator (7);
    std::normal_distribution<float> normal;
    std::vector<std::complex<float>> input (n);
    for (auto& x : input)
        x = { normal (generator), normal (generator) };

    for (const auto sign : { -1.0, 1.0 })
    {
        SCOPED_TRACE (sign);
        // Filled afresh for each sign, so the second direction starts from the same input whatever
        // the first left in its buffers. Real parts take the first n floats and imaginary parts
        // the next n.
        std::vector<float> data (2 * n), work (2 * n);
        for (int m = 0; m < n; ++m)
        {
            data[(size_t) m] = input[(size_t) m].real();
            data[(size_t) (n + m)] = input[(size_t) m].imag();
        }

        const typename Fft::SplitBuffer dataBuffer { data.data(), data.data() + n };
        const typename Fft::SplitBuffer workBuffer { work.data(), work.data() + n };
        // The output is read through the returned pointers, so the test does not depend on which
        // buffer holds it.
        const auto result = sign < 0.0 ? fft->forward (dataBuffer, workBuffer) : fft->inverse (dataBuffer, workBuffer);

        std::vector<ComplexD> expected (n);
        std::vector<std::complex<float>> actual (n);
        for (int k = 0; k < n; ++k)
        {
            for (int m = 0; m < n; ++m)
                expected[(size_t) k] += ComplexD (input[(size_t) m]) * std::polar (1.0, sign * twoPi * m * k / n);
            actual[(size_t) k] = { result.real[k], result.imag[k] };
        }

        EXPECT_LT (relativeError (actual, expected), 1.0e-6);
    }
}
