#include "processor/TunerFeed.h"

#include "processor/TunerPitchDetector.h"

#include <algorithm>

namespace
{
// Each analysis moves the reading 30 % of the way to the new estimate.
constexpr float previousWeight = 0.7f;
constexpr float estimateWeight = 0.3f;
} // namespace

void TunerFeed::prepare (double newSampleRateHz) noexcept
{
    sampleRateHz = newSampleRateHz;
    reset();
}

void TunerFeed::reset() noexcept
{
    ring.fill (0.0f);
    writePosition = 0;
    samplesFilled = 0;
    samplesSinceAnalysis = 0;
    readingHz.store (0.0f, std::memory_order_relaxed);
}

void TunerFeed::stop() noexcept
{
    readingHz.store (0.0f, std::memory_order_relaxed);
    samplesFilled = 0;
    samplesSinceAnalysis = 0;
}

void TunerFeed::push (const float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Only the last ringLength samples survive; the write position moves as if every sample had been written.
    auto toWrite = numSamples;
    if (toWrite > ringLength)
    {
        writePosition = (int) (((long long) writePosition + (toWrite - ringLength)) % ringLength);
        samples += toWrite - ringLength;
        toWrite = ringLength;
    }

    // Two contiguous segments: up to the end of the ring, then from its start.
    const auto firstPart = std::min (toWrite, ringLength - writePosition);
    std::copy (samples, samples + firstPart, ring.begin() + writePosition);
    std::copy (samples + firstPart, samples + toWrite, ring.begin());
    writePosition = (writePosition + toWrite) % ringLength;

    samplesFilled = std::min (ringLength, samplesFilled + std::min (numSamples, ringLength));
    samplesSinceAnalysis += numSamples;

    const auto analysisInterval = (int) (sampleRateHz * 0.1);
    if (samplesFilled == ringLength && samplesSinceAnalysis >= analysisInterval)
    {
        samplesSinceAnalysis = 0;
        analyse();
    }
}

void TunerFeed::analyse() noexcept
{
    static_assert (TunerPitchDetector::windowLength * TunerPitchDetector::decimationFactor == ringLength);

    // Once the ring is full, the write position is also the oldest sample.
    TunerPitchDetector::Window window;
    for (int k = 0; k < TunerPitchDetector::windowLength; ++k)
        window[(size_t) k] = ring[(size_t) ((writePosition + TunerPitchDetector::decimationFactor * k) % ringLength)];

    const auto decimatedRateHz = (float) sampleRateHz / (float) TunerPitchDetector::decimationFactor;
    const auto estimateHz = TunerPitchDetector::estimateFrequencyHz (window, decimatedRateHz);
    const auto previousHz = readingHz.load (std::memory_order_relaxed);

    // A quiet or unpitched window drops the reading, so the next note is taken without smoothing.
    auto newReadingHz = 0.0f;
    if (estimateHz > 0.0f)
        newReadingHz = previousHz > 0.0f ? previousWeight * previousHz + estimateWeight * estimateHz : estimateHz;

    readingHz.store (newReadingHz, std::memory_order_relaxed);
}
