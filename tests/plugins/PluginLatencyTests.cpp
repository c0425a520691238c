#include "Lv2TestHost.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// The plug-ins' output lags their input by exactly the latency they report, with downtune off as with
// either engine on, so a host that compensates latency keeps the bass in time.

using namespace PluginTestSupport;

namespace
{
struct LagCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    /** How far the burst's edge may stand from the input's plus the reported latency: the analysis window
        spreads an onset over a frame, so for a shifted burst this grows with the frame length (a 64th of it,
        as the processor's own tests allow); the live engine starts a note after silence within a millisecond
        of its floor delay. */
    int toleranceSamples;
};

void PrintTo (const LagCase& lagCase, std::ostream* os)
{
    *os << lagCase.name;
}

/** Every section but the downtune off, so that the burst comes through as it went in. */
std::vector<std::pair<const char*, float>> withPlainChain (std::vector<std::pair<const char*, float>> values)
{
    for (const auto* id : { "gateOn", "compressorOn", "distortionOn", "eqOn" })
        values.emplace_back (id, 0.0f);
    return values;
}

constexpr int burstStart = 4801;
constexpr int burstLength = 9600;

/** Silence with a 440 Hz burst at -6 dBFS, off any block or frame boundary. */
juce::AudioBuffer<float> burstSignal (int numSamples)
{
    juce::AudioBuffer<float> signal (1, numSamples);
    signal.clear();
    for (int i = burstStart; i < burstStart + burstLength; ++i)
        signal.setSample (0, i,
                          0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * (i - burstStart) / sampleRateHz));
    return signal;
}

/** The first sample of channel 0 above half the burst's steady level (the peak of its middle third, delay samples
    late), where a tone smeared by a window symmetric in time crosses as the input does; -1 if none. */
int onsetOf (const juce::AudioBuffer<float>& buffer, int delay)
{
    const auto steadyLevel = buffer.getMagnitude (0, burstStart + delay + burstLength / 3, burstLength / 3);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (0, i)) > 0.5f * steadyLevel)
            return i;
    return -1;
}

bool dispatchMessagesUntil (const std::function<bool()>& predicate, int timeoutMs);

/** The LV2's latency port for these control values, as a host reads it after a run. */
int lv2ReportedLatency (const LagCase& lagCase)
{
    Lv2Host host;
    EXPECT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host);
    for (const auto& [id, value] : lagCase.values)
        instance.setControl (id, value);
    instance.run();
    return (int) instance.latency;
}

class PluginLag : public ::testing::TestWithParam<LagCase>
{
protected:
    FreshFolder folder { "quorle-lag" };
};
} // namespace

TEST_P (PluginLag, lv2ThroughLv2applyLagsByTheLatencyItReports)
{
    const auto& lagCase = GetParam();
    const auto input = burstSignal (3 * (int) sampleRateHz / 2);
    const auto inFile = folder.file.getChildFile ("in.wav");
    const auto outFile = folder.file.getChildFile ("out.wav");
    writeFloatWav (inFile, input);

    juce::StringArray command { "lv2apply", "-i", inFile.getFullPathName(), "-o", outFile.getFullPathName() };
    for (const auto& [id, value] : lagCase.values)
        command.addArray ({ "-c", id, juce::String (value) });
    command.add (Lv2Ports::pluginUri);

    juce::String output;
    ASSERT_EQ (runHost (command, output), 0) << output;
    const auto rendered = readAudioFile (outFile);
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    const auto reported = lv2ReportedLatency (lagCase);
    EXPECT_GT (reported, 0);
    const auto lag = onsetOf (rendered, reported) - onsetOf (input, 0);
    EXPECT_NEAR (lag, reported, lagCase.toleranceSamples) << "onset at " << onsetOf (rendered, reported);
    RecordProperty ("lagSamples", lag);
    RecordProperty ("reportedSamples", reported);
}

TEST_P (PluginLag, vst3InTheHostLagsByTheLatencyItReports)
{
    const auto& lagCase = GetParam();

    juce::String error;
    auto plugin = loadVst3 (error);
    ASSERT_NE (plugin, nullptr) << error;

    // The host's parameters by the processor's IDs and units.
    QuorleBassStripAudioProcessor settled;
    applySetting (settled, { lagCase.name, lagCase.values });
    for (int i = 0; i < settled.parameters.count(); ++i)
        plugin->getParameters()[i]->setValueNotifyingHost (settled.getParameters()[i]->getValue());
    plugin->prepareToPlay (sampleRateHz, blockSamples);

    const auto input = burstSignal (3 * (int) sampleRateHz / 2);
    juce::AudioBuffer<float> rendered (2, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSamples <= input.getNumSamples(); start += blockSamples)
    {
        juce::AudioBuffer<float> block (2, blockSamples);
        block.clear();
        block.copyFrom (0, 0, input, 0, start, blockSamples);
        plugin->processBlock (block, midi);
        rendered.copyFrom (0, start, block, 0, 0, blockSamples);
    }

    // A latency that changed in the first block reaches the host through the format's restart request,
    // which JUCE's hosting handles on the message thread.
    QuorleBassStripAudioProcessor expected;
    applySetting (expected, { lagCase.name, lagCase.values });
    expected.prepareToPlay (sampleRateHz, blockSamples);
    dispatchMessagesUntil ([&] { return plugin->getLatencySamples() == expected.getLatencySamples(); }, 3000);

    const auto reported = plugin->getLatencySamples();
    EXPECT_EQ (reported, expected.getLatencySamples());
    const auto lag = onsetOf (rendered, reported) - onsetOf (input, 0);
    EXPECT_NEAR (lag, reported, lagCase.toleranceSamples) << "onset at " << onsetOf (rendered, reported);
    RecordProperty ("lagSamples", lag);
    RecordProperty ("reportedSamples", reported);
}

INSTANTIATE_TEST_SUITE_P (
    Downtune, PluginLag,
    ::testing::Values (
        LagCase { "off", withPlainChain ({ { "downTuneOn", 0.0f } }), 0 },
        LagCase { "liveEngine", withPlainChain ({ { "downTuneOn", 1.0f } }), 48 },
        LagCase { "spectralEngine", withPlainChain ({ { "downTuneOn", 1.0f }, { "downTuneStudio", 2.0f } }), 16 },
        LagCase { "studioEngine", withPlainChain ({ { "downTuneOn", 1.0f }, { "downTuneStudio", 1.0f } }), 64 },
        LagCase { "offWithTheStudioEngineSelected",
                  withPlainChain ({ { "downTuneOn", 0.0f }, { "downTuneStudio", 1.0f } }), 0 }),
    [] (const ::testing::TestParamInfo<LagCase>& param) { return std::string (param.param.name); });

namespace juce
{
// JUCE's Linux message queue (juce_events); dispatches one message, false when none was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
bool dispatchMessagesUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    return predicate();
}
} // namespace

//==============================================================================
TEST (PluginLatencyChange, lv2LatencyPortFollowsAnEngineSwitchWhileRunning)
{
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host);
    ASSERT_NE (instance.handle, nullptr);

    // The port takes the engine's stored index: 0 LIVE (its floor delay), 1 STUDIO, 2 SPECTRAL.
    QuorleBassStripAudioProcessor reference;
    reference.prepareToPlay (sampleRateHz, blockSamples);
    const auto liveFloor = (float) reference.engineLatencySamples (DowntuneStage::Engine::live);
    ASSERT_GT (liveFloor, 0.0f);

    instance.setControl ("downTuneOn", 1.0f);
    instance.run();
    EXPECT_EQ (instance.latency, liveFloor);

    for (const auto& [engine, latency] : { std::pair { 1.0f, 4096.0f }, std::pair { 2.0f, 1024.0f },
                                           std::pair { 0.0f, liveFloor }, std::pair { 2.0f, 1024.0f } })
    {
        SCOPED_TRACE (engine);
        instance.setControl ("downTuneStudio", engine);
        instance.run();
        EXPECT_EQ (instance.latency, latency);
    }
}

namespace
{
constexpr auto switchToneHz = 82.4;

float switchTone (int index)
{
    return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * switchToneHz * index / sampleRateHz);
}

/** A steady low tone went in while DOWN 1/2 STEP went on at sample onAt and off again at offAt. */
void expectNoClickAndNoTimeStep (const std::vector<float>& in, const std::vector<float>& out, size_t onAt,
                                 size_t offAt, size_t latency)
{
    // No click: no step between samples larger than the tone's own largest.
    auto toneStep = 0.0f, outputStep = 0.0f;
    for (size_t i = 1; i < in.size(); ++i)
    {
        toneStep = std::max (toneStep, std::abs (in[i] - in[i - 1]));
        outputStep = std::max (outputStep, std::abs (out[i] - out[i - 1]));
    }
    EXPECT_LE (outputStep, toneStep * 1.05f);
    ::testing::Test::RecordProperty ("largestStepOverTheTones", juce::String (outputStep / toneStep, 3).toStdString());

    // No step in time: before the switch on and after the switch off (and its 10 ms crossfade), the output
    // is the input one latency late. The switches take effect at their block in the output's own time.
    for (const auto& [from, to] :
         { std::pair<size_t, size_t> { latency + 2048, onAt }, std::pair<size_t, size_t> { offAt + 1024, in.size() } })
    {
        auto difference = 0.0f;
        for (auto i = from; i < to; ++i)
            difference = std::max (difference, std::abs (out[i] - in[i - latency]));
        EXPECT_LT (difference, 1.0e-4f) << "from " << from;
    }
}
} // namespace

TEST (PluginSwitching, lv2DowntuneSwitchesLeaveTheToneInTimeWithoutAClick)
{
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host);
    ASSERT_NE (instance.handle, nullptr);
    for (const auto& [id, value] : withPlainChain ({}))
        instance.setControl (id, value);

    const auto numBlocks = 3 * (int) sampleRateHz / blockSamples;
    std::vector<float> in, out;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == numBlocks / 3)
            instance.setControl ("downTuneOn", 1.0f);
        if (b == 2 * numBlocks / 3)
            instance.setControl ("downTuneOn", 0.0f);

        for (int i = 0; i < blockSamples; ++i)
            instance.in[(size_t) i] = switchTone (b * blockSamples + i);
        instance.run();
        in.insert (in.end(), instance.in.begin(), instance.in.end());
        out.insert (out.end(), instance.outLeft.begin(), instance.outLeft.end());
    }

    expectNoClickAndNoTimeStep (in, out, (size_t) (numBlocks / 3 * blockSamples),
                                (size_t) (2 * numBlocks / 3 * blockSamples), (size_t) instance.latency);
}

TEST (PluginSwitching, vst3DowntuneSwitchesLeaveTheToneInTimeWithoutAClick)
{
    juce::String error;
    auto plugin = loadVst3 (error);
    ASSERT_NE (plugin, nullptr) << error;

    QuorleBassStripAudioProcessor settled;
    applySetting (settled, { "plain", withPlainChain ({}) });
    for (int i = 0; i < settled.parameters.count(); ++i)
        plugin->getParameters()[i]->setValueNotifyingHost (settled.getParameters()[i]->getValue());
    plugin->prepareToPlay (sampleRateHz, blockSamples);

    // Automation as a host sends it: the DOWN 1/2 STEP parameter (index 0) between blocks.
    auto* downtune = plugin->getParameters()[0];
    ASSERT_EQ (downtune->getName (64), settled.parameters.downtune.on.getName (64));

    const auto numBlocks = 3 * (int) sampleRateHz / blockSamples;
    std::vector<float> in, out;
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (b == numBlocks / 3)
            downtune->setValueNotifyingHost (1.0f);
        if (b == 2 * numBlocks / 3)
            downtune->setValueNotifyingHost (0.0f);

        juce::AudioBuffer<float> block (2, blockSamples);
        block.clear();
        for (int i = 0; i < blockSamples; ++i)
        {
            block.setSample (0, i, switchTone (b * blockSamples + i));
            in.push_back (block.getSample (0, i));
        }
        plugin->processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSamples);
    }

    expectNoClickAndNoTimeStep (in, out, (size_t) (numBlocks / 3 * blockSamples),
                                (size_t) (2 * numBlocks / 3 * blockSamples), (size_t) plugin->getLatencySamples());
}
