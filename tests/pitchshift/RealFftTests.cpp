#include "pitchshift/ComplexFft.h"
#include "pitchshift/HalfBinRealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr int size = HalfBinRealFft::size;
constexpr int bins = HalfBinRealFft::binCount;
constexpr double twoPi = 6.283185307179586476925286766559;

using ComplexD = std::complex<double>;

std::vector<float> randomFrame (unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> frame (size);
    for (auto& x : frame)
        x = uniform (generator);
    return frame;
}

/** X[k] = sum over n of t[n] e^(-2 pi i (k + 0.5) n / N), evaluated directly in double. */
std::vector<ComplexD> directForward (const std::vector<float>& frame)
{
    std::vector<ComplexD> spectrum (bins);
    for (int k = 0; k < bins; ++k)
        for (int n = 0; n < size; ++n)
            spectrum[(size_t) k] += (double) frame[(size_t) n] * std::polar (1.0, -twoPi * (k + 0.5) * n / size);
    return spectrum;
}

/** y[n] = 2 Re (sum over k of X[k] e^(+2 pi i (k + 0.5) n / N)), evaluated directly in double. */
std::vector<double> directInverse (const std::vector<std::complex<float>>& spectrum)
{
    std::vector<double> frame (size);
    for (int n = 0; n < size; ++n)
    {
        ComplexD sum;
        for (int k = 0; k < bins; ++k)
            sum += ComplexD (spectrum[(size_t) k]) * std::polar (1.0, twoPi * (k + 0.5) * n / size);
        frame[(size_t) n] = 2.0 * sum.real();
    }
    return frame;
}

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

class HalfBinRealFftTest : public ::testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override { fft.prepare(); }

    std::vector<std::complex<float>> forward (const std::vector<float>& frame)
    {
        std::vector<std::complex<float>> spectrum (bins);
        fft.forward (frame.data(), spectrum.data());
        return spectrum;
    }

    HalfBinRealFft fft;
};
} // namespace

TEST_P (HalfBinRealFftTest, forwardMatchesTheDirectSumToFloatPrecision)
{
    const auto frame = randomFrame (GetParam());
    EXPECT_LT (relativeError (forward (frame), directForward (frame)), 1.0e-6);
}

TEST_P (HalfBinRealFftTest, inverseMatchesTheDirectSumToFloatPrecision)
{
    std::mt19937 generator (GetParam());
    std::normal_distribution<float> normal;
    std::vector<std::complex<float>> spectrum (bins);
    for (auto& x : spectrum)
        x = { normal (generator), normal (generator) };

    std::vector<float> frame (size);
    fft.inverse (spectrum.data(), frame.data());
    EXPECT_LT (relativeError (frame, directInverse (spectrum)), 1.0e-6);
}

TEST_P (HalfBinRealFftTest, inverseOfForwardIs1024TimesTheFrame)
{
    const auto frame = randomFrame (GetParam());
    auto spectrum = forward (frame);

    std::vector<float> result (size);
    fft.inverse (spectrum.data(), result.data());

    std::vector<float> expected (frame);
    for (auto& x : expected)
        x *= 1024.0f;
    EXPECT_LT (relativeError (result, expected), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (RandomFrames, HalfBinRealFftTest, ::testing::Values (1u, 2u, 3u, 4u, 5u));

TEST (HalfBinRealFft, impulsesGiveUnitAndHalfBinRotatedSpectra)
{
    HalfBinRealFft fft;
    fft.prepare();

    for (const auto position : { 0, 1 })
    {
        SCOPED_TRACE (position);
        std::vector<float> frame (size, 0.0f);
        frame[(size_t) position] = 1.0f;
        std::vector<std::complex<float>> spectrum (bins);
        fft.forward (frame.data(), spectrum.data());

        for (int k = 0; k < bins; ++k)
        {
            const auto expected = std::polar (1.0, -twoPi * (k + 0.5) * position / size);
            EXPECT_NEAR (spectrum[(size_t) k].real(), expected.real(), 1.0e-6) << "bin " << k;
            EXPECT_NEAR (spectrum[(size_t) k].imag(), expected.imag(), 1.0e-6) << "bin " << k;
        }
    }
}

TEST (HalfBinRealFft, halfBinCosineLandsInItsBinWithValue512)
{
    HalfBinRealFft fft;
    fft.prepare();

    for (const auto bin : { 0, 1, 37, 255, 256, 400, 511 })
    {
        SCOPED_TRACE (bin);
        std::vector<float> frame (size);
        for (int n = 0; n < size; ++n)
            frame[(size_t) n] = (float) std::cos (twoPi * (bin + 0.5) * n / size);

        std::vector<std::complex<float>> spectrum (bins);
        fft.forward (frame.data(), spectrum.data());

        for (int k = 0; k < bins; ++k)
        {
            const auto expected = k == bin ? 512.0 : 0.0;
            EXPECT_NEAR (spectrum[(size_t) k].real(), expected, 2.0e-3) << "bin " << k;
            EXPECT_NEAR (spectrum[(size_t) k].imag(), 0.0, 2.0e-3) << "bin " << k;
        }
    }
}

TEST (ComplexFft, bothDirectionsMatchTheDirectSum)
{
    constexpr int n = ComplexFft::size;
    ComplexFft fft;
    fft.prepare();

    std::mt19937 generator (7);
    std::normal_distribution<float> normal;
    std::vector<std::complex<float>> input (n);
    for (auto& x : input)
        x = { normal (generator), normal (generator) };

    for (const auto sign : { -1.0, 1.0 })
    {
        SCOPED_TRACE (sign);
        std::vector<float> data (2 * n), work (2 * n);
        for (int m = 0; m < n; ++m)
        {
            data[(size_t) m] = input[(size_t) m].real();
            data[(size_t) (n + m)] = input[(size_t) m].imag();
        }

        const ComplexFft::SplitBuffer dataBuffer { data.data(), data.data() + n };
        const ComplexFft::SplitBuffer workBuffer { work.data(), work.data() + n };
        if (sign < 0.0)
            fft.forward (dataBuffer, workBuffer);
        else
            fft.inverse (dataBuffer, workBuffer);

        std::vector<ComplexD> expected (n);
        std::vector<std::complex<float>> actual (n);
        for (int k = 0; k < n; ++k)
        {
            for (int m = 0; m < n; ++m)
                expected[(size_t) k] += ComplexD (input[(size_t) m]) * std::polar (1.0, sign * twoPi * m * k / n);
            actual[(size_t) k] = { work[(size_t) k], work[(size_t) (n + k)] };
        }

        EXPECT_LT (relativeError (actual, expected), 1.0e-6);
    }
}
