#pragma once

#include "processor/QuorleBassStripAudioProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** Connects the audio device to the processor: one chosen device input in, the processed pair out
    on the first two device outputs. Opens the default device on construction. */
class StandaloneAudioEngine : public juce::AudioIODeviceCallback
{
public:
    /** Opens the default device (an "ASIO" device type preferred) and starts the callback. */
    StandaloneAudioEngine();
    /** Stops the callback and closes the device before the processor goes. */
    ~StandaloneAudioEngine() override;

    /** Runs one device block through the processor; device thread. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) noexcept override;
    /** Prepares the buffer and the processor for the device's rate and block size. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** Nothing to do: the processor stays prepared for the next start. */
    void audioDeviceStopped() override;

    //==============================================================================
    /** The manager that owns the open device; message thread. */
    juce::AudioDeviceManager& getDeviceManager() noexcept;
    /** The processor the device feeds; message thread. */
    QuorleBassStripAudioProcessor& getProcessor() noexcept;

    /** Selects the active device input (0-based, negative means 0) that feeds the processor. */
    void setInputChannel (int channel) noexcept;
    /** The active device input that feeds the processor. */
    int getInputChannel() const noexcept;

    /** The first device type whose name contains "ASIO", or an empty string. */
    static juce::String findPreferredDeviceType (const juce::OwnedArray<juce::AudioIODeviceType>& types);

private:
    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    QuorleBassStripAudioProcessor processor;
    juce::AudioBuffer<float> processBuffer;
    juce::MidiBuffer midiBuffer;
    std::atomic<int> inputChannel { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioEngine)
};
