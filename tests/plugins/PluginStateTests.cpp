/*
 * Loads a shared table of state blobs into both plug-in formats and checks that an accepted blob
 * replaces the whole sound while a refused one changes nothing. Each test first moves the plug-in
 * to a distinctive setting and records it, then loads the blob and compares the result with either
 * the reference state or the record. The LV2 is compared by saved blob, the VST3 by parameter
 * values. Both also process a block of audio around the load, which must give finite samples.
 */
#include "Lv2TestHost.h"
#include "PluginTestSupport.h"

#include "processor/QuorleBassStripAudioProcessor.h"
#include "processor/StateBlobCases.h"

#include <gtest/gtest.h>

using namespace PluginTestSupport;
using namespace StateBlobCases;

namespace
{
/** The processor's blob for a fresh state with "bass" at 7: what every accepted case of the table loads. */
juce::MemoryBlock bassAtSevenBlob()
{
    QuorleBassStripAudioProcessor processor;
    setParameter (processor, "bass", 7.0f);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// False for a NaN or an infinity in any sample.
bool isFinite (const std::vector<float>& samples)
{
    return std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x); });
}

// Two empty fixtures keep the formats in separate suites, each instantiated over the same table.
class Lv2StateBlob : public ::testing::TestWithParam<BlobCase>
{
};

class Vst3StateBlob : public ::testing::TestWithParam<BlobCase>
{
};

/** A host's VST3 state whose component part is exactly `component`, as JUCE's VST3 hosting lays it out. */
juce::MemoryBlock hostStateWithComponent (const juce::MemoryBlock& component)
{
    // Only the component's part is written. The text is MemoryBlock's own base64 form, which
    // fromBase64Encoding reads back.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    return hostState;
}

// Normalised values, 0 to 1, of the first count parameters. The caller takes count from the
// processor, so the hosted plug-in may list further ones after these.
std::vector<float> parameterValues (juce::AudioProcessor& processor, int count)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.push_back (processor.getParameters()[i]->getValue());
    return values;
}
} // namespace

//==============================================================================
// The session's blob reaches the LV2 through its state interface: an accepted one is the new sound, a refused
// one is reported to the host and the sound stays as it was.
TEST_P (Lv2StateBlob, loadsAnAcceptedStateAndReportsAnyOther)
{
    const auto& blobCase = GetParam();
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host);
    ASSERT_NE (instance.handle, nullptr);

    // This setting has "bass" at 6 and "drive" at 18. A refused blob must leave both, while an
    // accepted one must give 7 and put "drive" back to its fresh value.
    for (const auto& [id, value] : settings()[2].values)
        instance.setControl (id, value);
    instance.run();
    const auto before = instance.saveState();

    const auto status = instance.restoreState (blobCase.blob);
    EXPECT_EQ (status == LV2_STATE_SUCCESS, blobCase.isAccepted) << "status " << (int) status;

    // The run below stands between the restore and the save, so the state has to survive
    // processing as well as loading.
    const auto input = bassSignal ((int) instance.in.size());
    std::copy (input.getReadPointer (0), input.getReadPointer (0) + input.getNumSamples(), instance.in.begin());
    instance.run();
    EXPECT_EQ (instance.saveState(), blobCase.isAccepted ? bassAtSevenBlob() : before);
    EXPECT_TRUE (isFinite (instance.outLeft) && isFinite (instance.outRight));
}

INSTANTIATE_TEST_SUITE_P (Cases, Lv2StateBlob, ::testing::ValuesIn (blobCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });

//==============================================================================
// The same blobs as the component state of a VST3 session, through JUCE's VST3 hosting.
TEST_P (Vst3StateBlob, loadsAnAcceptedStateAndKeepsItsOwnOtherwise)
{
    const auto& blobCase = GetParam();
    juce::String error;
    auto plugin = loadVst3 (error);
    ASSERT_NE (plugin, nullptr) << error;

    QuorleBassStripAudioProcessor reference;
    const auto numParameters = reference.getParameters().size();
    // The processor turns IDs and real units into normalised values, which are then copied by
    // index. Both parameter lists must therefore be in the same order.
    applySetting (reference, settings()[2]);
    for (int i = 0; i < numParameters; ++i)
        plugin->getParameters()[i]->setValueNotifyingHost (reference.getParameters()[i]->getValue());
    // Read back from the plug-in rather than from reference, so rounding on the way through the
    // host cannot look like a change.
    const auto before = parameterValues (*plugin, numParameters);

    const auto hostState = hostStateWithComponent (blobCase.blob);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());

    if (blobCase.isAccepted)
    {
        QuorleBassStripAudioProcessor expected;
        setParameter (expected, "bass", 7.0f);
        EXPECT_EQ (parameterValues (*plugin, numParameters), parameterValues (expected, numParameters));
    }
    else
    {
        EXPECT_EQ (parameterValues (*plugin, numParameters), before);
    }

    // Prepared only now, so the first block plays with the state just loaded. The signal goes to
    // the left channel and the right one starts silent.
    plugin->prepareToPlay (sampleRateHz, blockSamples);
    juce::AudioBuffer<float> buffer (2, blockSamples);
    buffer.clear();
    buffer.copyFrom (0, 0, bassSignal (blockSamples), 0, 0, blockSamples);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSamples; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Cases, Vst3StateBlob, ::testing::ValuesIn (blobCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });
