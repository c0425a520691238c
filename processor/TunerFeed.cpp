#include "processor/TunerFeed.h"

#include "processor/TunerPitchDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each analysis moves the reading 30 % of the way to an estimate close to it.
constexpr float previousWeight = 0.7f;
constexpr float estimateWeight = 0.3f;
// An estimate further than this from the reading is a new note (another string, a re-strike), not a
// drift of the same one: gliding to it would pass through notes nobody played.
constexpr float newNoteCents = 50.0f;
// A window whose level rises by more than this from an earlier stretch of it to a later one holds a new attack.
constexpr float attackLevelRatio = 2.0f;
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
    isAfterAttack = false;
    readingHz.store (0.0f, std::memory_order_relaxed);
}

void TunerFeed::stop() noexcept
{
    isAfterAttack = false;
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

    // A window that ends in a fresh pluck still holds the old note before it, and its estimate may name
    // neither; the reading waits for the next window, which holds only the new note.
    if (previousHz > 0.0f && holdsAnAttack (window))
    {
        isAfterAttack = true;
        return;
    }

    // The first window after an attack starts the new note afresh, even at the pitch of the old one
    // (a string struck again): smoothing would carry over the old string's reading.
    const auto nextHz = isAfterAttack && estimateHz > 0.0f ? estimateHz : nextReadingHz (previousHz, estimateHz);
    isAfterAttack = false;
    readingHz.store (nextHz, std::memory_order_relaxed);
}

float TunerFeed::nextReadingHz (float previousHz, float estimateHz) noexcept
{
    // A quiet or unpitched window drops the reading; the next estimate, like any new note, is taken at once.
    if (! (estimateHz > 0.0f))
        return 0.0f;

    const auto isNewNote =
        previousHz <= 0.0f || std::abs (1200.0f * std::log2 (estimateHz / previousHz)) > newNoteCents;
    return isNewNote ? estimateHz : previousWeight * previousHz + estimateWeight * estimateHz;
}

bool TunerFeed::holdsAnAttack (const TunerPitchDetector::Window& window) noexcept
{
    // Three overlapping stretches of the window, each longer than the longest period the tuner reads at
    // 44.1 and 48 kHz (424 and 461 values at 26 Hz), so a stretch's power does not depend on where in a
    // cycle it starts.
    constexpr int stretchLength = TunerPitchDetector::windowLength / 2;
    constexpr int stretchStarts[] = { 0, (TunerPitchDetector::windowLength - stretchLength) / 2,
                                      TunerPitchDetector::windowLength - stretchLength };
    std::array<float, 3> powers {};

    for (size_t s = 0; s < powers.size(); ++s)
        for (int k = stretchStarts[s]; k < stretchStarts[s] + stretchLength; ++k)
            powers[s] += window[(size_t) k] * window[(size_t) k];

    // Powers, so the ratio of levels is squared.
    constexpr auto ratio = attackLevelRatio * attackLevelRatio;
    return powers[1] > ratio * powers[0] || powers[2] > ratio * powers[1] || powers[2] > ratio * powers[0];
}
