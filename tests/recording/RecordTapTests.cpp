#include "RecordingTestSupport.h"

#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

using namespace recording_test;

namespace
{
void setParameter (QuorleBassStripAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (RecordTap, recordsTheBlockAfterTheOutputGain)
{
    ScratchHome scratch;
    constexpr int blockFrames = 256;
    constexpr int blocksPerHalf = 375; // two seconds at 48 kHz
    QuorleBassStripAudioProcessor processor;

    for (const auto* id : { "downTuneOn", "gateOn", "compressorOn", "distortionOn", "eqOn", "tunerOn" })
        setParameter (processor, id, 0.0f);
    setParameter (processor, "output", 0.0f);

    processor.prepareToPlay (48000.0, blockFrames);
    ASSERT_TRUE (processor.recordEngine.startRecording (48000.0));

    // The same bass tone through the whole take: output at 0 dB for the first half, -6 dB for the
    // second. Normalisation scales both halves alike, so their ratio is the output gain.
    const auto tone = makeBassTake (blockFrames * blocksPerHalf * 2, 48000.0, 0.5f);
    juce::AudioBuffer<float> buffer (2, blockFrames);
    juce::MidiBuffer midi;

    for (int b = 0; b < blocksPerHalf * 2; ++b)
    {
        if (b == blocksPerHalf)
            setParameter (processor, "output", -6.0f);

        buffer.clear();
        buffer.copyFrom (0, 0, tone, 0, b * blockFrames, blockFrames);
        processor.processBlock (buffer, midi);
    }

    processor.recordEngine.stopRecording();
    ASSERT_EQ (processor.recordEngine.getLastError(), "");

    const auto decoded = decodeOgg (processor.recordEngine.getOutputFile());
    ASSERT_EQ (decoded.lengthFrames, blockFrames * blocksPerHalf * 2);

    const auto half = blockFrames * blocksPerHalf;
    const auto margin = 4800; // keeps the codec's smearing at the switch out of both windows
    const auto* left = decoded.audio.getReadPointer (0);
    const auto before = rms (left + margin, half - 2 * margin);
    const auto after = rms (left + half + margin, half - 2 * margin);
    const auto inputBefore = rms (tone.getReadPointer (0) + margin, half - 2 * margin);
    const auto inputAfter = rms (tone.getReadPointer (0) + half + margin, half - 2 * margin);

    EXPECT_NEAR (juce::Decibels::gainToDecibels ((after / before) / (inputAfter / inputBefore)), -6.0, 0.3);
    EXPECT_GT (correlation (left, decoded.audio.getReadPointer (1), (int) decoded.lengthFrames), 0.9999)
        << "both output channels carry the bass";
}
