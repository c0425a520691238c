#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Captures the processor's output. Not built yet: it never records. */
class RecordEngine
{
public:
    bool isRecording() const noexcept { return false; }
    void pushBlock (const juce::AudioBuffer<float>&) noexcept {}
};
