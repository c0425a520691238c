#include "app/StandaloneAudioEngine.h"

#include <algorithm>

StandaloneAudioEngine::StandaloneAudioEngine()
{
    // Whatever error comes back, the program runs on: without a device it is simply silent.
    deviceManager.initialise (2, 2, nullptr, true, {}, nullptr);

    const auto preferredType = findPreferredDeviceType (deviceManager.getAvailableDeviceTypes());

    if (preferredType.isNotEmpty())
        deviceManager.setCurrentAudioDeviceType (preferredType, true);

    deviceManager.addAudioCallback (this);
}

StandaloneAudioEngine::~StandaloneAudioEngine()
{
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

juce::String StandaloneAudioEngine::findPreferredDeviceType (const juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (auto* type : types)
        if (type->getTypeName().contains ("ASIO"))
            return type->getTypeName();

    return {};
}

//==============================================================================
void StandaloneAudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                              int numInputChannels, float* const* outputChannelData,
                                                              int numOutputChannels, int numSamples,
                                                              const juce::AudioIODeviceCallbackContext&) noexcept
{
    // Only a block longer than the one the device announced reallocates here.
    if (processBuffer.getNumChannels() != 2 || processBuffer.getNumSamples() != numSamples)
        processBuffer.setSize (2, numSamples, false, false, true);

    processBuffer.clear();

    const auto channel = inputChannel.load (std::memory_order_relaxed);

    if (channel < numInputChannels && inputChannelData[channel] != nullptr && numSamples > 0)
        processBuffer.copyFrom (0, 0, inputChannelData[channel], numSamples);

    midiBuffer.clear();
    processor.processBlock (processBuffer, midiBuffer);

    for (int i = 0; i < numOutputChannels; ++i)
    {
        auto* output = outputChannelData[i];

        if (output == nullptr)
            continue;

        if (i < 2)
            juce::FloatVectorOperations::copy (output, processBuffer.getReadPointer (i), numSamples);
        else
            juce::FloatVectorOperations::clear (output, numSamples);
    }
}

void StandaloneAudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const auto sampleRate = device->getCurrentSampleRate();
    const auto blockSize = device->getCurrentBufferSizeSamples();

    if (processBuffer.getNumChannels() != 2 || processBuffer.getNumSamples() != blockSize)
        processBuffer.setSize (2, blockSize, false, true, true);

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

void StandaloneAudioEngine::audioDeviceStopped()
{
}

//==============================================================================
juce::AudioDeviceManager& StandaloneAudioEngine::getDeviceManager() noexcept
{
    return deviceManager;
}

QuorleBassStripAudioProcessor& StandaloneAudioEngine::getProcessor() noexcept
{
    return processor;
}

void StandaloneAudioEngine::setInputChannel (int channel) noexcept
{
    inputChannel.store (std::max (0, channel));
}

int StandaloneAudioEngine::getInputChannel() const noexcept
{
    return inputChannel.load();
}
