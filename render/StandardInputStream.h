#pragma once

#include <juce_core/juce_core.h>

/** The process's standard input as a forward-only juce::InputStream: no length, no seeking back. */
class StandardInputStream final : public juce::InputStream
{
public:
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return hasEnded; }
    int read (void* destination, int maxBytes) override;
    juce::int64 getPosition() override { return position; }
    /** Only the current position is reachable. */
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }

private:
    juce::int64 position = 0;
    bool hasEnded = false;
};
