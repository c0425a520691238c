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
    // The device hands over its active inputs only, in device order; the chosen input's place among
    // them was worked out when the device started or the choice changed.
    const auto channel = activeInputIndex.load (std::memory_order_relaxed);
    const auto* input = channel >= 0 && channel < numInputChannels ? inputChannelData[channel] : nullptr;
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

    updateActiveInputIndex (device);
    deviceRunning = true;
}

void StandaloneAudioEngine::audioDeviceStopped()
{
    deviceRunning = false;
}

void StandaloneAudioEngine::audioDeviceError (const juce::String&)
{
    deviceRunning = false;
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
    updateActiveInputIndex (deviceManager.getCurrentAudioDevice());
}

int StandaloneAudioEngine::getInputChannel() const noexcept
{
    return inputChannel.load();
}

int StandaloneAudioEngine::getActiveInputIndex() const noexcept
{
    return activeInputIndex.load();
}

bool StandaloneAudioEngine::activateChosenInput()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return false;

    const auto channel = inputChannel.load();

    if (channel >= device->getInputChannelNames().size())
        return false;

    auto setup = deviceManager.getAudioDeviceSetup();
    auto active = device->getActiveInputChannels();

    if (active[channel])
        return true;

    // The inputs that ran, named one by one: the manager counts the inputs it asks for from the last
    // explicit request, so "the default inputs" would now mean three.
    auto previousSetup = setup;
    previousSetup.inputChannels = active;
    previousSetup.useDefaultInputChannels = false;

    active.setBit (channel);
    setup.inputChannels = active;
    setup.useDefaultInputChannels = false;

    const auto error = deviceManager.setAudioDeviceSetup (setup, true);

    // A device that cannot open the input goes back to what ran before rather than to nothing.
    if (error.isNotEmpty())
        deviceManager.setAudioDeviceSetup (previousSetup, true);

    updateActiveInputIndex (deviceManager.getCurrentAudioDevice());
    return error.isEmpty() && activeInputIndex.load() >= 0;
}

bool StandaloneAudioEngine::isDeviceRunning() const noexcept
{
    return deviceRunning.load();
}

int StandaloneAudioEngine::findActiveIndex (const juce::BigInteger& activeInputs, int channel) noexcept
{
    if (channel < 0 || ! activeInputs[channel])
        return -1;

    int index = 0;

    for (int i = 0; i < channel; ++i)
        if (activeInputs[i])
            ++index;

    return index;
}

void StandaloneAudioEngine::updateActiveInputIndex (juce::AudioIODevice* device) noexcept
{
    // Without a device nothing is active; the index stays at the chosen input so that a device
    // that opens later with its default inputs finds it.
    if (device == nullptr)
    {
        activeInputIndex = inputChannel.load();
        return;
    }

    activeInputIndex = findActiveIndex (device->getActiveInputChannels(), inputChannel.load());
}
