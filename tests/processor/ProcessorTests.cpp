/*
 * Smoke test: a processor prepared at 48 kHz takes one silent block and must then report exactly
 * -80 dB.
 */
#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

TEST (Processor, buildsAndPrepares)
{
    QuorleBassStripAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.outputLevelDb.load(), -80.0f);
}
