#include "pitchshift/StftEngine.h"

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>

namespace
{
constexpr float emptyWindowSum = 1.0e-30f;

/** The zeroth-order modified Bessel function by its power series, summed while terms exceed 1e-4. */
double besselI0 (double z)
{
    auto sum = 0.0;
    auto term = 1.0;
    for (int m = 1; term > 1.0e-4; ++m)
    {
        sum += term;
        term = term * (z * z) / (4.0 * (double) m * (double) m);
    }
    return sum;
}
} // namespace

void StftEngine::prepare (int numChannels)
{
    jassert (numChannels > 0);
    channelCount = numChannels;

    inputRing.assign ((size_t) channelCount, std::vector<float> ((size_t) inputRingLength, 0.0f));
    outputRing.assign ((size_t) channelCount, std::vector<float> ((size_t) blockLength, 0.0f));
    windowSumRing.assign ((size_t) blockLength, emptyWindowSum);
    analysisWindow.assign ((size_t) blockLength, 0.0f);
    synthesisWindow.assign ((size_t) blockLength, 0.0f);
    windowProducts.assign ((size_t) blockLength, 0.0f);
    timeBuffer.assign ((size_t) std::max (fftSize, blockLength), 0.0f);
    frameScratch.assign ((size_t) blockLength, 0.0f);
    spectra.assign ((size_t) channelCount, std::vector<std::complex<float>> ((size_t) binCount));
    fft.prepare();
}

void StftEngine::setWindow (int intervalSamples)
{
    jassert (intervalSamples > 0 && intervalSamples <= maxInterval);
    interval = intervalSamples;

    // Kaiser window whose bandwidth follows the overlap ratio; all design arithmetic in double.
    const auto overlap = (double) blockLength / (double) interval;
    auto bandwidth = 8.0 / ((overlap + 3.0) * (overlap + 3.0)) + overlap + 0.25 * std::max (0.0, 3.0 - overlap);
    bandwidth = std::max (2.0, bandwidth);
    const auto beta = juce::MathConstants<double>::pi * std::sqrt (bandwidth * bandwidth * 0.25 - 1.0);
    const auto inverseI0Beta = 1.0 / besselI0 (beta);

    for (int n = 0; n < blockLength; ++n)
    {
        const auto u = 2.0 * (double) n / (double) blockLength - 1.0;
        synthesisWindow[(size_t) n] = (float) (besselI0 (beta * std::sqrt (1.0 - u * u)) * inverseI0Beta);
    }

    // Power-complementary: the squares of the samples one interval apart sum to 1 at every phase.
    for (int phase = 0; phase < interval; ++phase)
    {
        auto sum = 0.0;
        for (int n = phase; n < blockLength; n += interval)
        {
            const auto value = synthesisWindow[(size_t) n];
            sum += (double) (value * value);
        }

        const auto scale = 1.0 / std::sqrt (sum);
        for (int n = phase; n < blockLength; n += interval)
            synthesisWindow[(size_t) n] = (float) ((double) synthesisWindow[(size_t) n] * scale);
    }

    analysisWindow = synthesisWindow;

    const auto findPeak = [] (const std::vector<float>& window)
    {
        auto peak = blockLength / 2;
        for (int n = 0; n < blockLength; ++n)
            if (window[(size_t) n] > window[(size_t) peak])
                peak = n;
        return peak;
    };

    analysisWindowPeak = findPeak (analysisWindow);
    synthesisWindowPeak = findPeak (synthesisWindow);

    const auto shift = synthesisWindowPeak - analysisWindowPeak;
    std::fill (windowProducts.begin(), windowProducts.end(), 0.0f);
    for (int k = std::max (shift, 0); k < std::min (blockLength + shift, blockLength); ++k)
        windowProducts[(size_t) k] =
            synthesisWindow[(size_t) k] * analysisWindow[(size_t) (k - shift)] * (float) fftSize;
}

void StftEngine::reset (float prefillWeight)
{
    inputWritePos = blockLength;
    outputPos = 0;

    for (auto& ring : inputRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto& ring : outputRing)
        std::fill (ring.begin(), ring.end(), 0.0f);
    for (auto& spectrum : spectra)
        std::fill (spectrum.begin(), spectrum.end(), std::complex<float>());
    std::fill (windowSumRing.begin(), windowSumRing.end(), 0.0f);

    // The sums that frames started one, two and three intervals earlier would have left, scaled
    // down, so that the first frames are not divided by their own weight alone.
    addWindowProducts();

    for (int i = blockLength - interval - 1; i >= 0; --i)
        windowSumRing[(size_t) i] += windowSumRing[(size_t) (i + interval)];

    for (auto& sum : windowSumRing)
        sum = prefillWeight * sum + emptyWindowSum;

    for (int k = 0; k < interval; ++k)
    {
        for (auto& ring : outputRing)
            ring[(size_t) k] = 0.0f;
        windowSumRing[(size_t) k] = emptyWindowSum;
    }

    outputPos = interval;
}

//==============================================================================
void StftEngine::pushInput (int channel, const float* samples, int count) noexcept
{
    jassert (count >= 0 && count < inputRingLength);
    auto* ring = inputRing[(size_t) channel].data();

    const auto first = std::min (count, inputRingLength - inputWritePos);
    std::copy (samples, samples + first, ring + inputWritePos);
    std::copy (samples + first, samples + count, ring);
}

void StftEngine::advanceInput (int count) noexcept
{
    inputWritePos = (inputWritePos + count) % inputRingLength;
}

void StftEngine::analyse (int channel, int offsetSamples) noexcept
{
    const auto* ring = inputRing[(size_t) channel].data();
    const auto* window = analysisWindow.data();
    auto* linear = frameScratch.data();
    auto* frame = timeBuffer.data();

    // The frame in time order, unwrapped from the ring.
    const auto start = (inputWritePos + 2 * inputRingLength - blockLength - offsetSamples) % inputRingLength;
    const auto first = std::min (blockLength, inputRingLength - start);
    std::copy (ring + start, ring + start + first, linear);
    std::copy (ring, ring + (blockLength - first), linear + first);

    // Rotated so that the window peak is time 0; the wrapped part is negated because the half-bin
    // transform changes sign over one period.
    const auto peak = analysisWindowPeak;
    for (int j = 0; j < peak; ++j)
        frame[j - peak + fftSize] = -(window[j] * linear[j]);
    for (int j = peak; j < blockLength; ++j)
        frame[j - peak] = window[j] * linear[j];

    fft.forward (frame, getSpectrum (channel));
}

void StftEngine::synthesise (int channel) noexcept
{
    if (channel == 0)
        addWindowProducts();

    auto* frame = timeBuffer.data();
    fft.inverse (getSpectrum (channel), frame);

    // Windowed and rotated back so that time 0 lands on the window peak.
    const auto* window = synthesisWindow.data();
    auto* windowed = frameScratch.data();
    const auto peak = synthesisWindowPeak;
    for (int j = 0; j < peak; ++j)
        windowed[j] = -(window[j] * frame[j - peak + fftSize]);
    for (int j = peak; j < blockLength; ++j)
        windowed[j] = window[j] * frame[j - peak];

    addFromOutputPos (outputRing[(size_t) channel].data(), windowed);
}

float StftEngine::readOutput (int channel) const noexcept
{
    return outputRing[(size_t) channel][(size_t) outputPos] / windowSumRing[(size_t) outputPos];
}

void StftEngine::advanceOutput() noexcept
{
    for (auto& ring : outputRing)
        ring[(size_t) outputPos] = 0.0f;

    windowSumRing[(size_t) outputPos] = emptyWindowSum;
    outputPos = (outputPos + 1) % blockLength;
}

void StftEngine::readAndAdvanceOutput (float* const* outputs, int count) noexcept
{
    auto done = 0;
    while (done < count)
    {
        // Runs up to the end of the rings, so the inner loops need no wrapping.
        const auto run = std::min (count - done, blockLength - outputPos);
        auto* sums = windowSumRing.data() + outputPos;

        for (int c = 0; c < channelCount; ++c)
        {
            auto* __restrict ring = outputRing[(size_t) c].data() + outputPos;
            auto* __restrict out = outputs[c] + done;
            for (int i = 0; i < run; ++i)
            {
                out[i] = ring[i] / sums[i];
                ring[i] = 0.0f;
            }
        }

        std::fill (sums, sums + run, emptyWindowSum);
        outputPos = (outputPos + run) % blockLength;
        done += run;
    }
}

void StftEngine::addWindowProducts() noexcept
{
    addFromOutputPos (windowSumRing.data(), windowProducts.data());
}

void StftEngine::addFromOutputPos (float* ring, const float* values) const noexcept
{
    // Two runs, to the end of the ring and on from its start.
    const auto first = blockLength - outputPos;
    auto* __restrict head = ring + outputPos;
    for (int k = 0; k < first; ++k)
        head[k] += values[k];

    auto* __restrict tail = ring;
    const auto* rest = values + first;
    for (int k = 0; k < outputPos; ++k)
        tail[k] += rest[k];
}
