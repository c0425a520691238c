#include "PluginTestSupport.h"

#include "plugin/PluginMeters.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#pragma GCC diagnostic pop

#include <map>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (declared in its sources, not its headers): dispatches
// what is queued on the message thread, so a test can stand in for a host's event loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace PluginTestSupport;

namespace
{
// Also the index of the first meter in the hosted list. The parameter test asserts that the
// processor has exactly this many, so adding a parameter there means raising this number.
constexpr auto numParameters = 23;

/** The built VST3 loaded through JUCE's VST3 hosting, beside a processor of our own to compare with. */
class Vst3Plugin : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use
    // descriptions[0] and plugin without checking them.
    void SetUp() override
    {
        format.findAllTypesForFile (descriptions, vst3Bundle().getFullPathName());
        ASSERT_EQ (descriptions.size(), 1) << vst3Bundle().getFullPathName();

        plugin = load();
        ASSERT_NE (plugin, nullptr);
    }

    // Makes a separate instance on each call, all from the scanned description. A failure is
    // recorded with JUCE's reason and null is returned, so a test calling this must still assert
    // on the result.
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
        // A fresh processor starts at its defaults, so after the setting is applied it holds a
        // value for each parameter, named or not. Copying them all also resets whatever an earlier
        // setting left in the plug-in.
        QuorleBassStripAudioProcessor settled;
        applySetting (settled, setting);

        // Both getValue and setValueNotifyingHost work in 0 to 1, so no units are converted here.
        // The loop stops before the meters and the wrapper's own parameters.
        for (int i = 0; i < numParameters; ++i)
            plugin->getParameters()[i]->setValueNotifyingHost (settled.getParameters()[i]->getValue());
    }

    // Members are destroyed in reverse order, so the plug-in instance goes before the format that
    // created it.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    QuorleBassStripAudioProcessor reference;
};

/** The plug-in side of a hosted VST3's state: what the plug-in's component handed the host. */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin)
{
    // JUCE's hosting saves a VST3 as XML in binary form, with the component's state as base64 text
    // in the IComponent child. The result stays empty if the data is not such XML or has no such
    // child.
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

    // The description comes from the scan and these counts from the loaded instance, so the two
    // are checked separately.
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
}

TEST_F (Vst3Plugin, exposesTheProcessorsParametersWithTheirNamesRangesAndDefaults)
{
    const auto& hosted = plugin->getParameters();
    const auto& own = reference.getParameters();
    // Fatal, because the loop below indexes both lists up to numParameters.
    ASSERT_EQ (own.size(), numParameters);

    // The meters follow the strip's parameters; JUCE's wrapper adds its bypass parameter and, as the
    // processor has programs, its program parameter after them.
    ASSERT_EQ (hosted.size(), numParameters + PluginMeters::count + 2);
    // These sit at the last two indices. They are sorted by name before the comparison, so their
    // order in the list does not matter.
    juce::StringArray added { hosted[numParameters + PluginMeters::count]->getName (64),
                              hosted[numParameters + PluginMeters::count + 1]->getName (64) };
    added.sort (false);
    EXPECT_EQ (added, juce::StringArray ({ "Bypass", "Program" }));

    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE (own[i]->getName (64).toStdString());
        EXPECT_EQ (hosted[i]->getName (64), own[i]->getName (64));
        EXPECT_EQ (hosted[i]->getLabel(), own[i]->getLabel());
        EXPECT_FLOAT_EQ (hosted[i]->getDefaultValue(), own[i]->getDefaultValue());
        // Nothing has been set yet, so a newly loaded plug-in must stand at the processor's
        // defaults.
        EXPECT_FLOAT_EQ (hosted[i]->getValue(), own[i]->getDefaultValue());
        EXPECT_EQ (hosted[i]->getNumSteps(), own[i]->getNumSteps());

        // The texts at both ends show the ranges in the parameters' own units.
        for (const auto normalised : { 0.0f, 1.0f })
            EXPECT_EQ (hosted[i]->getText (normalised, 64), own[i]->getText (normalised, 64));
    }
}

TEST_F (Vst3Plugin, reportsTheProcessorsLatency)
{
    // Both sides are prepared with the same rate and block size before the latency is read, so
    // that any difference comes from the plug-in.
    plugin->prepareToPlay (sampleRateHz, blockSamples);
    reference.prepareToPlay (sampleRateHz, blockSamples);
    EXPECT_EQ (plugin->getLatencySamples(), reference.getLatencySamples());
}

TEST_F (Vst3Plugin, keepsTheAppsStateBlobAndRoundTripsIt)
{
    // The same setting takes two routes: by ID in its own units into the reference, and as
    // normalised values by index into the plug-in. The states can match only if both routes end at
    // the same values.
    const auto& setting = settings()[2];
    applySetting (reference, setting);
    juce::MemoryBlock appBlob;
    reference.getStateInformation (appBlob);

    applySettingToPlugin (setting);
    const auto component = componentState (*plugin);

    // The plug-in's state opens with exactly the blob the app keeps in its state file.
    ASSERT_GE (component.getSize(), appBlob.getSize());
    // The component's state may be longer than the blob, so only its first bytes are compared. The
    // size assertion above keeps this copy from reading past the end.
    EXPECT_EQ (juce::MemoryBlock (component.getData(), appBlob.getSize()), appBlob);

    // Restoring needs the hosting's whole state, XML wrapping included, not just the component's
    // part extracted above.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    // This instance never received the setting, so whatever it holds besides defaults must have
    // come from hostState.
    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (hostState.getData(), (int) hostState.getSize());

    for (int i = 0; i < numParameters; ++i)
    {
        SCOPED_TRACE (reference.getParameters()[i]->getName (64).toStdString());
        EXPECT_FLOAT_EQ (restored->getParameters()[i]->getValue(), reference.getParameters()[i]->getValue());
    }

    // Saving again must give the same bytes, which also covers what follows the app's blob.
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

    // 40 blocks of 512 make 20480 samples, about 0.43 s.
    const auto numBlocks = 40;
    const auto input = bassSignal (numBlocks * blockSamples);
    const auto expected = renderWithProcessor (input, setting);
    // Two silent outputs would agree perfectly, so the expected signal must be audible before the
    // comparison means anything.
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

    juce::AudioBuffer<float> hosted (2, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int block = 0; block < numBlocks; ++block)
    {
        // processBlock works in place, so the buffer needs the larger of the two channel counts:
        // the mono input goes in channel 0 and both channels come back as output. A new
        // AudioBuffer is not zeroed, hence the clear.
        juce::AudioBuffer<float> buffer (2, blockSamples);
        buffer.clear();
        buffer.copyFrom (0, 0, input, 0, block * blockSamples, blockSamples);
        plugin->processBlock (buffer, midi);

        // Each block goes back to its own position, block 3 at sample 1536 for example, so the
        // result lines up with expected without an offset.
        for (int ch = 0; ch < 2; ++ch)
            hosted.copyFrom (ch, block * blockSamples, buffer, ch, 0, blockSamples);
    }

    EXPECT_LE (maxDifference (expected, hosted), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (Settings, Vst3PluginProcessing, ::testing::ValuesIn (settings()), settingName);

//==============================================================================
// The plug-in's output lags its input by exactly the latency it reports, with downtune on or off and with
// every engine: the dry path is delayed to match. The engine is set as a host's automation sets it, by its
// normalised value: 0 and 1 are the off and on of the studio switch it replaced, and still pick LIVE and STUDIO.
TEST_F (Vst3Plugin, outputLagsTheInputByTheLatencyItReports)
{
    using Engine = DowntuneStage::Engine;
    struct Case
    {
        bool downtune;
        float normalisedEngine;
        Engine engine;
    };
    const Case cases[] = { { false, 0.0f, Engine::live },    { true, 0.0f, Engine::live },
                           { false, 1.0f, Engine::studio },  { true, 1.0f, Engine::studio },
                           { true, 0.5f, Engine::spectral }, { false, 0.5f, Engine::spectral } };
    reference.prepareToPlay (sampleRateHz, blockSamples);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "downtune " << c.downtune << ", engine " << c.normalisedEngine);
        auto hosted = load();
        ASSERT_NE (hosted, nullptr);
        const auto latency = reference.engineLatencySamples (c.engine);
        for (const auto& [id, value] :
             { std::pair { "downTuneOn", c.downtune ? 1.0f : 0.0f }, std::pair { "downTuneStudio", c.normalisedEngine },
               std::pair { "gateOn", 0.0f }, std::pair { "compressorOn", 0.0f }, std::pair { "distortionOn", 0.0f },
               std::pair { "eqOn", 0.0f } })
            hosted->getParameters()[reference.parameters.find (id)->getParameterIndex()]->setValueNotifyingHost (value);
        hosted->prepareToPlay (sampleRateHz, blockSamples);

        // The plug-in tells the host of a new latency through a restart request that reaches the host on
        // the message thread, as in a real host's event loop.
        for (int i = 0; i < 400 && hosted->getLatencySamples() != latency; ++i)
        {
            juce::dispatchNextMessageOnSystemQueue (true);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_EQ (hosted->getLatencySamples(), latency);

        // A 220 Hz tone that starts at sample 4801; its rising edge is where it first reaches half its level.
        const auto numSamples = 12 * 1024;
        const auto onset = 4801;
        const auto edgeOf = [] (const float* x, int n)
        {
            for (int i = 0; i < n; ++i)
                if (std::abs (x[i]) > 0.2f)
                    return i;
            return n;
        };
        std::vector<float> input ((size_t) numSamples, 0.0f), output ((size_t) numSamples, 0.0f);
        for (int i = onset; i < numSamples; ++i)
            input[(size_t) i] =
                0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (i - onset) / sampleRateHz);

        juce::MidiBuffer midi;
        for (int start = 0; start < numSamples; start += blockSamples)
        {
            juce::AudioBuffer<float> buffer (2, blockSamples);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, blockSamples);
            hosted->processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSamples, output.begin() + start);
        }

        // The analysis window spreads a shifted onset over a frame (16 samples for the 1024-sample engine);
        // the live engine starts a note after silence at its floor delay, within a millisecond.
        const auto tolerance = ! c.downtune             ? 0
                             : c.engine == Engine::live ? (int) (sampleRateHz / 1000.0)
                                                        : latency / 64;
        EXPECT_NEAR (edgeOf (output.data(), numSamples) - edgeOf (input.data(), numSamples), hosted->getLatencySamples(),
                     tolerance);
    }
}

//==============================================================================
TEST_F (Vst3Plugin, showsTheTunerAndMetersAsParametersTheHostCannotAutomate)
{
    const auto& hosted = plugin->getParameters();
    ASSERT_GE (hosted.size(), numParameters + PluginMeters::count);

    for (int i = 0; i < numParameters; ++i)
        EXPECT_TRUE (hosted[i]->isAutomatable()) << hosted[i]->getName (64);

    for (const auto& meter : PluginMeters::descriptions)
    {
        SCOPED_TRACE (meter.name);
        // A meter's enum value is its offset after the strip's parameters.
        auto* parameter = hosted[numParameters + (int) meter.meter];
        EXPECT_EQ (parameter->getName (64), meter.name);
        EXPECT_EQ (parameter->getLabel(), meter.label);
        // The wrapper declares a meter read-only, and so not automatable.
        EXPECT_FALSE (parameter->isAutomatable());
    }
}

namespace
{
/** The host's side of a block's output parameter changes: the last value the plug-in sent for each ID. */
class CapturedParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    // Outlives the queues, which collect() drops after each block, so at the end it holds the
    // latest value from the whole run. An ID missing here was never sent.
    std::map<Steinberg::Vst::ParamID, double> lastValues;

    Steinberg::int32 PLUGIN_API getParameterCount() override { return (Steinberg::int32) queues.size(); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
    {
        return index >= 0 && index < (Steinberg::int32) queues.size() ? queues[(size_t) index].get() : nullptr;
    }
    // Appends a queue and reports its position. The list owns it through a unique_ptr, so the
    // returned pointer survives later additions and stays valid until collect().
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override
    {
        index = (Steinberg::int32) queues.size();
        queues.push_back (std::make_unique<Queue> (*this, id));
        return queues.back().get();
    }

    /** Ends a block: its queues are read and emptied, as a host does after process(). */
    void collect() { queues.clear(); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The count is fixed because the object belongs to the test's scope; a release by the plug-in
    // must not delete it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Queue : public Steinberg::Vst::IParamValueQueue
    {
        Queue (CapturedParameterChanges& ownerIn, Steinberg::Vst::ParamID idIn)
            : owner (ownerIn),
              id (idIn)
        {
        }

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32, Steinberg::int32& offset,
                                                Steinberg::Vst::ParamValue& value) override
        {
            // Whatever index is asked for, the answer is the latest value at offset 0.
            offset = 0;
            value = owner.lastValues[id];
            return Steinberg::kResultOk;
        }
        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue value,
                                                Steinberg::int32& index) override
        {
            // The sample offset is ignored, so the point added last wins. Indices count up from 0
            // within one queue.
            owner.lastValues[id] = value;
            index = numPoints++;
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        // The owner holds the queues, so it outlives this reference.
        CapturedParameterChanges& owner;
        Steinberg::Vst::ParamID id;
        Steinberg::int32 numPoints = 0;
    };

    std::vector<std::unique_ptr<Queue>> queues;
};

/** The VST3 parameter ID JUCE's hosting gives a hosted parameter as its ID text. */
Steinberg::Vst::ParamID vstIdOf (juce::AudioProcessorParameter& parameter)
{
    // The ID is parsed as a 64-bit integer because a ParamID is unsigned 32-bit, and one such as
    // 4000000000 would not fit an int. A parameter of another type records a failure and gives 0.
    const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
    EXPECT_NE (hosted, nullptr);
    return hosted != nullptr ? (Steinberg::Vst::ParamID) hosted->getParameterID().getLargeIntValue() : 0;
}
} // namespace

TEST_F (Vst3Plugin, sendsTheMetersToTheHostAsOutputParameterChangesFromTheAudioThread)
{
    const auto& hosted = plugin->getParameters();
    ASSERT_GE (hosted.size(), numParameters + PluginMeters::count);

    setParameter (reference, "tunerOn", 1.0f);
    setParameter (reference, "compThreshold", -40.0f);
    applySettingToPlugin ({ "tunerAndHardCompression", { { "tunerOn", 1.0f }, { "compThreshold", -40.0f } } });
    plugin->prepareToPlay (sampleRateHz, blockSamples);
    reference.prepareToPlay (sampleRateHz, blockSamples);

    // The plug-in's own audio processor, called as a host's audio thread calls it.
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            component = static_cast<Steinberg::FUnknown*> (client.getIComponentPtr());
        }
        Steinberg::FUnknown* component = nullptr;
    } visitor;
    plugin->getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);
    Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &audioProcessor),
               Steinberg::kResultOk);

    CapturedParameterChanges inputChanges, outputChanges;
    juce::AudioBuffer<float> input (1, blockSamples), output (2, blockSamples), referenceBlock (2, blockSamples);
    juce::MidiBuffer midi;

    // A second of A2 at -6 dBFS, a quarter tone sharp.
    const auto frequencyHz = 111.6;
    std::thread audioThread (
        [&]
        {
            for (int b = 0; b < (int) sampleRateHz / blockSamples; ++b)
            {
                for (int i = 0; i < blockSamples; ++i)
                    input.setSample (0, i,
                                     0.5f
                                         * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz
                                                             * (b * blockSamples + i) / sampleRateHz));
                referenceBlock.clear();
                referenceBlock.copyFrom (0, 0, input, 0, 0, blockSamples);
                reference.processBlock (referenceBlock, midi);

                Steinberg::Vst::AudioBusBuffers inBus, outBus;
                inBus.numChannels = 1;
                float* inChannels[] = { input.getWritePointer (0) };
                float* outChannels[] = { output.getWritePointer (0), output.getWritePointer (1) };
                inBus.channelBuffers32 = inChannels;
                outBus.numChannels = 2;
                outBus.channelBuffers32 = outChannels;

                Steinberg::Vst::ProcessData data;
                data.processMode = Steinberg::Vst::kRealtime;
                data.symbolicSampleSize = Steinberg::Vst::kSample32;
                data.numSamples = blockSamples;
                data.numInputs = 1;
                data.numOutputs = 1;
                data.inputs = &inBus;
                data.outputs = &outBus;
                data.inputParameterChanges = &inputChanges;
                data.outputParameterChanges = &outputChanges;
                audioProcessor->process (data);
                outputChanges.collect();
            }
        });
    audioThread.join();
    audioProcessor->release();

    const auto reading = [&] (PluginMeters::Meter meter)
    {
        const auto& description = PluginMeters::descriptions[(size_t) meter];
        const auto id = vstIdOf (*hosted[numParameters + (int) meter]);
        const auto found = outputChanges.lastValues.find (id);
        if (found == outputChanges.lastValues.end())
        {
            ADD_FAILURE() << description.name << " never reached the host";
            return std::numeric_limits<float>::quiet_NaN();
        }
        return juce::jmap ((float) found->second, description.minimum, description.maximum);
    };

    // Normalised values cross the format as doubles: equal to what the processor published within float rounding.
    EXPECT_NEAR (reading (PluginMeters::Meter::tunerFrequency), reference.tunerFrequency.load(), 1.0e-3f);
    EXPECT_NEAR (reading (PluginMeters::Meter::inputLevel), reference.inputLevelDb.load(), 1.0e-3f);
    EXPECT_NEAR (reading (PluginMeters::Meter::gainReduction), reference.gainReductionDb.load(), 1.0e-3f);
    EXPECT_NEAR (reading (PluginMeters::Meter::outputLevel), reference.outputLevelDb.load(), 1.0e-3f);

    EXPECT_NEAR (reading (PluginMeters::Meter::tunerFrequency), frequencyHz, 0.3);
    EXPECT_NEAR (reading (PluginMeters::Meter::tunerCents), 25.0f, 3.0f);
    EXPECT_NEAR (reading (PluginMeters::Meter::inputLevel), -6.02f, 0.1f);
    EXPECT_GT (reading (PluginMeters::Meter::gainReduction), 3.0f);
    // Never lit, so never sent.
    const auto clipId = vstIdOf (*hosted[numParameters + (int) PluginMeters::Meter::outputClip]);
    EXPECT_EQ (outputChanges.lastValues.count (clipId), 0u);

    // The strip's own parameters are the host's to change: the plug-in sends none of them back.
    for (int i = 0; i < numParameters; ++i)
        EXPECT_EQ (outputChanges.lastValues.count (vstIdOf (*hosted[i])), 0u) << hosted[i]->getName (64);
}

// The host sets the content scale of the plug-in's view (IPlugViewContentScaleSupport); the panel is drawn at
// that scale and the view takes the panel's size at it, which the hosting window follows.
TEST_F (Vst3Plugin, panelFollowsTheHostsContentScale)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 760);
    EXPECT_EQ (editor->getHeight(), 720);

    struct Case
    {
        float scale;
        int width, height;
    };

    for (const auto& c : { Case { 1.5f, 1140, 1080 }, Case { 2.0f, 1520, 1440 }, Case { 1.0f, 760, 720 } })
    {
        SCOPED_TRACE (c.scale);
        editor->setScaleFactor (c.scale);
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
    }
}
