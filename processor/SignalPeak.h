#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The largest absolute value of a run of samples, 0 for none; the same value AudioBuffer::getMagnitude gives. */
inline float signalPeak (const float* samples, int numSamples) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    return juce::jmax (range.getStart(), -range.getStart(), range.getEnd(), -range.getEnd());
}
