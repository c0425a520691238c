#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** Captures the processor's output. Not built yet: it never records. */
class RecordEngine
{
public:
    bool startRecording (double) { return false; }
    void stopRecording() {}
    bool isRecording() const noexcept { return false; }
    bool hasOverflowed() const noexcept { return false; }
    int64_t getRecordedSamples() const noexcept { return 0; }
    juce::String getLastError() const { return {}; }
    void pushBlock (const juce::AudioBuffer<float>&) noexcept {}
};
