#pragma once

#include "app/QuorleBassStripAppProcessor.h"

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
    /** Prepares the buffer and the processor for the device's rate and block size, and finds the
        chosen input among the device's active inputs. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    /** Marks the device as stopped; the processor stays prepared for the next start. */
    void audioDeviceStopped() override;
    /** Marks the device as stopped: it has failed and runs no more blocks. */
    void audioDeviceError (const juce::String& errorMessage) override;

    //==============================================================================
    /** The manager that owns the open device; message thread. */
    juce::AudioDeviceManager& getDeviceManager() noexcept;
    /** The processor the device feeds; message thread. */
    QuorleBassStripAudioProcessor& getProcessor() noexcept;

    /** Selects the device input (0-based index into all of the device's inputs, negative means 0)
        that feeds the processor. Message thread. */
    void setInputChannel (int channel) noexcept;
    /** The device input that feeds the processor, counted among all of the device's inputs. */
    int getInputChannel() const noexcept;
    /** Where the chosen input is among the inputs the device hands to the callback (its active
        inputs, in device order); -1 when it is not active. */
    int getActiveInputIndex() const noexcept;

    /** Adds the chosen input to the device's active inputs when it is not among them, keeping the
        others; this restarts the device. Returns false when there is no device or it refused.
        Message thread. */
    bool activateChosenInput();

    /** True while a device is open and its callback runs. Any thread. */
    bool isDeviceRunning() const noexcept;

    /** The first device type whose name contains "ASIO", or an empty string. */
    static juce::String findPreferredDeviceType (const juce::OwnedArray<juce::AudioIODeviceType>& types);

private:
    //==============================================================================
    juce::AudioDeviceManager deviceManager;
    QuorleBassStripAppProcessor processor;
    juce::AudioBuffer<float> processBuffer;
    juce::MidiBuffer midiBuffer;
    std::atomic<int> inputChannel { 0 };
    std::atomic<int> activeInputIndex { 0 };
    std::atomic<bool> deviceRunning { false };

    /** Where input `channel` is among the set bits of activeInputs, or -1 when its bit is clear. */
    static int findActiveIndex (const juce::BigInteger& activeInputs, int channel) noexcept;
    /** Recomputes activeInputIndex for the current device. */
    void updateActiveInputIndex (juce::AudioIODevice* device) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioEngine)
};
