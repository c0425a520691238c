#include "recording/RecordTap.h"

namespace
{
constexpr int numRingChannels = 3;
} // namespace

RecordTap::RecordTap (int capacityFrames)
    : fifo (capacityFrames),
      ring (numRingChannels, capacityFrames)
{
    ring.clear();
}

void RecordTap::reset()
{
    jassert (! isOpen());

    // A push that read the flag before it was cleared may still be running; the ring is reset only
    // once nobody can be writing into it.
    while (pushesInFlight.load() != 0)
        juce::Thread::sleep (1);

    overflowed = false;
    recordedFrames = 0;
    fifo.reset();
}

void RecordTap::pushBlock (const juce::AudioBuffer<float>& buffer, const float* diSamples) noexcept
{
    // The counter is raised before the flag is read, so a stop that clears the flag can wait for
    // every push that saw it set.
    ++pushesInFlight;

    const auto numFrames = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (recording.load() && numFrames > 0 && numChannels > 0)
    {
        int start1, size1, start2, size2;
        fifo.prepareToWrite (numFrames, start1, size1, start2, size2);
        const auto stored = size1 + size2;

        if (stored < numFrames)
            overflowed = true;

        const float* sources[] = { buffer.getReadPointer (0), buffer.getReadPointer (juce::jmin (1, numChannels - 1)),
                                   diSamples };

        for (int ch = 0; ch < numRingChannels; ++ch)
        {
            auto* destination = ring.getWritePointer (ch);

            if (sources[ch] == nullptr)
            {
                juce::FloatVectorOperations::clear (destination + start1, size1);
                juce::FloatVectorOperations::clear (destination + start2, size2);
                continue;
            }

            if (size1 > 0)
                juce::FloatVectorOperations::copy (destination + start1, sources[ch], size1);
            if (size2 > 0)
                juce::FloatVectorOperations::copy (destination + start2, sources[ch] + size1, size2);
        }

        fifo.finishedWrite (stored);
        recordedFrames += stored;
    }

    --pushesInFlight;
}

bool RecordTap::isDrained() const noexcept
{
    // Order matters: the flag, then the pushes in flight, then the ring. A push that saw the flag
    // set is either still counted or has already published its frames.
    return ! recording.load() && pushesInFlight.load() <= 0 && fifo.getNumReady() == 0;
}
