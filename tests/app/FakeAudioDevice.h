/*
 * Provides sound devices without hardware for tests of code that works through JUCE's device
 * classes. The device type looks a name up in its map and builds a device with that name's input
 * channels and input limit; the caller owns the result. Opening records the active channels or
 * refuses, and starting stores the callback and tells it that audio is about to start. After that
 * no audio flows until a test calls the callback itself. Sample rate and buffer size stay as they
 * were given at construction.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <map>

/** A device that never runs a thread: it announces its start to the callback and nothing more,
    so a test drives the callback itself. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (const juce::String& deviceName, juce::StringArray inputNames, double sampleRateHz = 48000.0,
                     int blockSize = 256, int maxActiveInputsAtOnce = 256)
        : juce::AudioIODevice (deviceName, "Fake"),
          inputs (std::move (inputNames)),
          rateHz (sampleRateHz),
          bufferSize (blockSize),
          maxActiveInputs (maxActiveInputsAtOnce)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override { return inputs; }
    juce::Array<double> getAvailableSampleRates() override { return { rateHz }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }

    // The requested sample rate and buffer size are ignored, so the getters report the
    // constructor's values whatever was asked for. An empty string means success, as JUCE expects.
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                       int) override
    {
        // Like a card that runs only so many inputs at once: too many, and it does not open.
        if (inputChannels.countNumberOfSetBits() > maxActiveInputs)
        {
            // With a limit of 2, channel bits 0, 1 and 2 count as 3 and are refused, while two set
            // bits pass. A refusal also closes a device that was open, and the active channels
            // keep the values of the last successful open.
            isDeviceOpen = false;
            return "too many inputs";
        }

        activeInputs = inputChannels;
        activeOutputs = outputChannels;
        isDeviceOpen = true;
        return {};
    }

    void close() override { isDeviceOpen = false; }
    bool isOpen() override { return isDeviceOpen; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // Stored before the announcement, so isPlaying() is already true inside
        // audioDeviceAboutToStart.
        callback = newCallback;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }

    void stop() override
    {
        // The pointer is cleared before the callback hears of it, so isPlaying() is false by then
        // and a second stop() notifies nobody.
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return rateHz; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::StringArray inputs;
    double rateHz;
    int bufferSize;
    int maxActiveInputs;
    juce::BigInteger activeInputs, activeOutputs;
    bool isDeviceOpen = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

/** A device type offering fake devices by name, each with its own input channel names. */
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType (const juce::String& newTypeName, std::map<juce::String, juce::StringArray> inputsByDevice,
                         std::map<juce::String, int> maxActiveInputsByDevice = {})
        : juce::AudioIODeviceType (newTypeName),
          devices (std::move (inputsByDevice)),
          maxActiveInputs (std::move (maxActiveInputsByDevice))
    {
    }

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool) const override
    {
        // The map iterates in key order, so the default index 0 means the first name in that
        // order, not the first one given to the constructor.
        juce::StringArray names;
        for (const auto& [name, inputs] : devices)
            names.add (name);
        return names;
    }

    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device == nullptr ? -1 : getDeviceNames (false).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // One device serves both directions: the output name wins, and the input name counts only
        // when the output name is empty.
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        const auto found = devices.find (name);
        if (found == devices.end())
            return nullptr;

        const auto limit = maxActiveInputs.find (name);
        return new FakeAudioDevice (name, found->second, 48000.0, 256,
                                    limit == maxActiveInputs.end() ? 256 : limit->second);
    }

private:
    std::map<juce::String, juce::StringArray> devices;
    std::map<juce::String, int> maxActiveInputs;
};
