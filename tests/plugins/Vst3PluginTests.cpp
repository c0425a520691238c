#include "PluginTestSupport.h"

#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

using namespace PluginTestSupport;

namespace
{
constexpr auto numParameters = 23;

/** The built VST3 loaded through JUCE's VST3 hosting, beside a processor of our own to compare with. */
class Vst3Plugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        format.findAllTypesForFile (descriptions, vst3Bundle().getFullPathName());
        ASSERT_EQ (descriptions.size(), 1) << vst3Bundle().getFullPathName();

        plugin = load();
        ASSERT_NE (plugin, nullptr);
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*descriptions[0], sampleRateHz, blockSamples, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** The hosted parameter set to the value a setting gives the processor's parameter of the same index. */
    void applySettingToPlugin (const Setting& setting)
    {
        QuorleBassStripAudioProcessor settled;
        applySetting (settled, setting);

        for (int i = 0; i < numParameters; ++i)
            plugin->getParameters()[i]->setValueNotifyingHost (settled.getParameters()[i]->getValue());
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    QuorleBassStripAudioProcessor reference;
};

/** The plug-in side of a hosted VST3's state: what the plug-in's component handed the host. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}
} // namespace

//==============================================================================
TEST_F (Vst3Plugin, describesAMonoInStereoOutEffectCalledQuorleBassStrip)
{
    const auto& description = *descriptions[0];
    EXPECT_EQ (description.name, "Quorle Bass Strip");
    EXPECT_EQ (description.manufacturerName, "Quorle Audio");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 1);
    EXPECT_EQ (description.numOutputChannels, 2);

    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
}

TEST_F (Vst3Plugin, exposesTheProcessorsParametersWithTheirNamesRangesAndDefaults)
{
    const auto& hosted = plugin->getParameters();
    const auto& own = reference.getParameters();
    ASSERT_EQ (own.size(), numParameters);

    // JUCE's wrapper adds its bypass parameter after the processor's own.
    ASSERT_EQ (hosted.size(), numParameters + 1);
    EXPECT_EQ (hosted[numParameters]->getName (64), "Bypass");

    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE (own[i]->getName (64).toStdString());
        EXPECT_EQ (hosted[i]->getName (64), own[i]->getName (64));
        EXPECT_EQ (hosted[i]->getLabel(), own[i]->getLabel());
        EXPECT_FLOAT_EQ (hosted[i]->getDefaultValue(), own[i]->getDefaultValue());
        EXPECT_FLOAT_EQ (hosted[i]->getValue(), own[i]->getDefaultValue());
        EXPECT_EQ (hosted[i]->getNumSteps(), own[i]->getNumSteps());

        // The texts at both ends show the ranges in the parameters' own units.
        for (const auto normalised : { 0.0f, 1.0f })
            EXPECT_EQ (hosted[i]->getText (normalised, 64), own[i]->getText (normalised, 64));
    }
}

TEST_F (Vst3Plugin, reportsTheProcessorsLatency)
{
    plugin->prepareToPlay (sampleRateHz, blockSamples);
    reference.prepareToPlay (sampleRateHz, blockSamples);
    EXPECT_EQ (plugin->getLatencySamples(), reference.getLatencySamples());
}

TEST_F (Vst3Plugin, keepsTheAppsStateBlobAndRoundTripsIt)
{
    const auto& setting = settings()[2];
    applySetting (reference, setting);
    juce::MemoryBlock appBlob;
    reference.getStateInformation (appBlob);

    applySettingToPlugin (setting);
    const auto component = componentState (*plugin);

    // The plug-in's state opens with exactly the blob the app keeps in its state file.
    ASSERT_GE (component.getSize(), appBlob.getSize());
    EXPECT_EQ (juce::MemoryBlock (component.getData(), appBlob.getSize()), appBlob);

    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (hostState.getData(), (int) hostState.getSize());

    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE (reference.getParameters()[i]->getName (64).toStdString());
        EXPECT_FLOAT_EQ (restored->getParameters()[i]->getValue(), reference.getParameters()[i]->getValue());
    }

    EXPECT_EQ (componentState (*restored), component);
}

class Vst3PluginProcessing : public Vst3Plugin,
                             public ::testing::WithParamInterface<Setting>
{
};

TEST_P (Vst3PluginProcessing, processesBlocksLikeTheProcessorItself)
{
    const auto& setting = GetParam();
    applySettingToPlugin (setting);
    plugin->prepareToPlay (sampleRateHz, blockSamples);

    const auto numBlocks = 40;
    const auto input = bassSignal (numBlocks * blockSamples);
    const auto expected = renderWithProcessor (input, setting);
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

    juce::AudioBuffer<float> hosted (2, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSamples);
        buffer.clear();
        buffer.copyFrom (0, 0, input, 0, block * blockSamples, blockSamples);
        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            hosted.copyFrom (ch, block * blockSamples, buffer, ch, 0, blockSamples);
    }

    EXPECT_LE (maxDifference (expected, hosted), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Settings, Vst3PluginProcessing, ::testing::ValuesIn (settings()), settingName);
