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
    // The buffer was sized for the device's largest block when it started; a longer block than that is
    // processed in pieces of the buffer's length, so nothing here allocates.
    const auto channel = inputChannel.load (std::memory_order_relaxed);
    const auto* input = channel < numInputChannels ? inputChannelData[channel] : nullptr;
    const auto capacity = processBuffer.getNumSamples();

    for (int start = 0; start < numSamples && capacity > 0; start += capacity)
    {
        const auto n = std::min (capacity, numSamples - start);
        juce::AudioBuffer<float> block (processBuffer.getArrayOfWritePointers(), 2, n);
        block.clear();

        if (input != nullptr)
            block.copyFrom (0, 0, input + start, n);

        midiBuffer.clear();
        processor.processBlock (block, midiBuffer);

        for (int i = 0; i < numOutputChannels; ++i)
        {
            auto* output = outputChannelData[i];

            if (output == nullptr)
                continue;

            if (i < 2)
                juce::FloatVectorOperations::copy (output + start, block.getReadPointer (i), n);
            else
                juce::FloatVectorOperations::clear (output + start, n);
        }
    }
}

void StandaloneAudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    const auto sampleRate = device->getCurrentSampleRate();
    const auto blockSize = device->getCurrentBufferSizeSamples();

    // Room for the largest block the device offers, so that a change of its block size never
    // reallocates on the audio thread.
    auto capacity = std::max (1, blockSize);
    for (const auto size : device->getAvailableBufferSizes())
        capacity = std::max (capacity, size);

    if (processBuffer.getNumChannels() != 2 || processBuffer.getNumSamples() != capacity)
        processBuffer.setSize (2, capacity, false, true, false);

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
