/*
 * Checks the LV2 plug-in from outside and inside, each time with a QuorleBassStripAudioProcessor
 * built in the test process as the reference. The port tests run lv2info, turn its text into
 * ReportedPort records with parsePorts and look ports up by index with findPort. The Lv2Apply
 * tests render one input file through lv2apply and quorle-render and compare the samples with the
 * processor's own. The remaining tests load the plug-in through Lv2Host and Lv2Instance, where a
 * control set or restored counts only after run(), and compare latency, saved state and audio.
 * Several tests pick entries of settings() by position, so its order matters.
 */
#include "Lv2TestHost.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace PluginTestSupport;

namespace
{
/** One "Port N:" block of lv2info's report. */
struct ReportedPort
{
    int index = -1;
    juce::StringArray types, properties;
    juce::String symbol, name, designation;
    // NaN marks a value the report did not give. EXPECT_NEAR and EXPECT_EQ both fail on NaN, so a
    // missing line cannot pass as a limit of 0.
    float minimum = std::numeric_limits<float>::quiet_NaN();
    float maximum = std::numeric_limits<float>::quiet_NaN();
    float defaultValue = std::numeric_limits<float>::quiet_NaN();

    bool is (const char* type) const { return types.contains (juce::String ("http://lv2plug.in/ns/lv2core#") + type); }
};

// Reads the report by its indentation: one tab and "Port " opens a new entry, and lines with two
// tabs fill the entry opened last.
std::vector<ReportedPort> parsePorts (const juce::String& report)
{
    std::vector<ReportedPort> ports;
    // Lives outside the loop because a continuation line carries no key and belongs to the one
    // before it.
    juce::String key;

    for (const auto& line : juce::StringArray::fromLines (report))
    {
        if (line.startsWith ("\tPort "))
        {
            ports.emplace_back();
            // For "\tPort 12:" the text left is "12:", and getIntValue stops at the colon, giving
            // 12.
            ports.back().index = line.fromFirstOccurrenceOf ("Port ", false, false).getIntValue();
            continue;
        }

        // Skips the plug-in's own lines ahead of the first port. The empty check also keeps
        // ports.back() below valid.
        if (ports.empty() || ! line.startsWith ("\t\t"))
            continue;

        // "Key:   value", or a further value of the previous key on a line of its own.
        auto body = line.substring (2);
        // After "Type:   ...#ControlPort", a line that still starts with a space once its two tabs
        // are gone leaves key at "Type", so its value joins the same port's types.
        if (! body.startsWithChar (' '))
            key = body.upToFirstOccurrenceOf (":", false, false);

        const auto value =
            body.startsWithChar (' ') ? body.trim() : body.fromFirstOccurrenceOf (":", false, false).trim();
        auto& port = ports.back();

        // Types and properties can have several values and are collected; for the other keys a
        // later value replaces the earlier one.
        if (key == "Type")
            port.types.add (value);
        else if (key == "Properties")
            port.properties.add (value);
        else if (key == "Symbol")
            port.symbol = value;
        else if (key == "Name")
            port.name = value;
        else if (key == "Designation")
            port.designation = value;
        else if (key == "Minimum")
            port.minimum = value.getFloatValue();
        else if (key == "Maximum")
            port.maximum = value.getFloatValue();
        else if (key == "Default")
            port.defaultValue = value.getFloatValue();
    }

    return ports;
}

juce::String lv2info()
{
    juce::String report;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failure the callers still parse whatever text came back.
    EXPECT_EQ (runHost ({ "lv2info", Lv2Ports::pluginUri }, report), 0) << report;
    return report;
}

// Searches by the reported index, not by position in the vector. The pointer refers into ports, so
// the vector must outlive it and stay unchanged; nullptr means no port has that index.
const ReportedPort* findPort (const std::vector<ReportedPort>& ports, uint32_t index)
{
    for (const auto& port : ports)
        if (port.index == (int) index)
            return &port;

    return nullptr;
}
} // namespace

//==============================================================================
TEST (Lv2Plugin, lv2infoListsEveryParameterAsAControlWithItsRangeAndDefault)
{
    const auto ports = parsePorts (lv2info());
    QuorleBassStripAudioProcessor reference;
    const auto& parameters = reference.getParameters();
    ASSERT_EQ (parameters.size(), numLv2Controls);

    // The loop below only proves that each parameter has a port. This count catches an input
    // control that belongs to no parameter.
    const auto numInputControls =
        std::count_if (ports.begin(), ports.end(),
                       [] (const ReportedPort& port) { return port.is ("InputPort") && port.is ("ControlPort"); });
    EXPECT_EQ (numInputControls, numLv2Controls);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        SCOPED_TRACE (parameter.getParameterID().toStdString());

        // A parameter's index is not its port index, since the audio and latency ports come first:
        // "drive" is parameter 12 but port 16.
        const auto* port = findPort (ports, Lv2Ports::parameterPort (i));
        ASSERT_NE (port, nullptr);
        EXPECT_TRUE (port->is ("InputPort") && port->is ("ControlPort"));
        EXPECT_EQ (port->symbol, parameter.getParameterID());
        EXPECT_EQ (port->name, parameter.getName (256));

        // lv2info prints six decimals.
        const auto& range = parameter.getNormalisableRange();
        EXPECT_NEAR (port->minimum, range.start, 1.0e-5f);
        EXPECT_NEAR (port->maximum, range.end, 1.0e-5f);
        // getDefaultValue() is normalised to 0..1, while the port states its default in the
        // parameter's own units.
        EXPECT_NEAR (port->defaultValue, parameter.convertFrom0to1 (parameter.getDefaultValue()), 1.0e-5f);
        // Compares both ways: a switch without the property fails, and so does a continuous
        // parameter that has it.
        EXPECT_EQ (port->properties.contains ("http://lv2plug.in/ns/lv2core#toggled"), parameter.isBoolean());
    }
}

TEST (Lv2Plugin, lv2infoShowsTheNameTheBusLayoutAndTheLatencyPort)
{
    const auto report = lv2info();
    const auto ports = parsePorts (report);

    // The run of spaces is lv2info's column padding and is part of the match.
    EXPECT_TRUE (report.contains ("Name:              Quorle Bass Strip")) << report;
    EXPECT_TRUE (report.contains ("Has latency:       yes, reported by port " + juce::String (Lv2Ports::latency)))
        << report;

    // Counts audio ports of one direction; the expected layout is one input and two outputs.
    const auto count = [&ports] (const char* direction)
    {
        return std::count_if (ports.begin(), ports.end(),
                              [direction] (const ReportedPort& port)
                              { return port.is ("AudioPort") && port.is (direction); });
    };
    EXPECT_EQ (count ("InputPort"), 1);
    EXPECT_EQ (count ("OutputPort"), 2);

    const auto* latency = findPort (ports, Lv2Ports::latency);
    ASSERT_NE (latency, nullptr);
    EXPECT_TRUE (latency->is ("OutputPort") && latency->is ("ControlPort"));
    EXPECT_EQ (latency->symbol, "latency");
    EXPECT_EQ (latency->designation, "http://lv2plug.in/ns/lv2core#latency");
    EXPECT_TRUE (latency->properties.contains ("http://lv2plug.in/ns/lv2core#reportsLatency"));
    // A whole number of frames for delay compensation, not a control for a generic view to show.
    EXPECT_TRUE (latency->properties.contains ("http://lv2plug.in/ns/lv2core#integer"));
    EXPECT_TRUE (latency->properties.contains ("http://lv2plug.in/ns/ext/port-props#notOnGUI"));
    EXPECT_EQ (latency->minimum, 0.0f);
}

TEST (Lv2Plugin, theMeterPortsFollowExactlyTheParametersOfTheFirstRelease)
{
    // A parameter declared with version hint 1 after the first release would move every meter port.
    const QuorleBassStripAudioProcessor processor;
    const auto& parameters = processor.parameters.inIndexOrder();
    // With fewer parameters the loop would end before the boundary and pass without having tested
    // it.
    ASSERT_GE ((int) parameters.size(), Lv2Ports::parametersBeforeMeters);

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (parameters[i]->getParameterID());
        // The hint must be 1 below the boundary and something else from there on, so a change on
        // either side fails.
        EXPECT_EQ (parameters[i]->getVersionHint() == 1, (int) i < Lv2Ports::parametersBeforeMeters);
    }
}

TEST (Lv2Plugin, keepsEveryPortAtTheIndexHostSessionsSavedItUnder)
{
    // Hosts save port values by index: once released, a port never moves. Ports added since the first
    // release (the last three parameters and the meters) must be connection-optional.
    static const std::vector<const char*> symbolsInIndexOrder {
        "in",          "out_left",       "out_right",    "latency",      "downTuneOn",     "tunerOn",
        "gateOn",      "compressorOn",   "distortionOn", "eqOn",         "gateThreshold",  "gateRelease",
        "gateGain",    "compThreshold",  "compRatio",    "compGain",     "drive",          "mix",
        "distGain",    "bass",           "lowMid",       "middle",       "treble",         "output",
        "downTuneStudio", "tunerMute",   "tunerReference", "tunerFrequency", "tunerCents", "inputLevel",
        "gainReduction", "outputLevel",  "outputClip",
    };
    // Index 24 is downTuneStudio. Ports 24 to 26 are the three later parameters and 27 to 32 the
    // six meters.
    constexpr uint32_t firstPortAddedLater = 24;

    const auto ports = parsePorts (lv2info());
    // Keeps the lookup in symbolsInIndexOrder within bounds. As the loop then finds every index
    // from 0 to 32 among 33 ports, there can be neither a gap nor a duplicate.
    ASSERT_EQ (ports.size(), symbolsInIndexOrder.size());

    for (uint32_t index = 0; index < (uint32_t) ports.size(); ++index)
    {
        const auto* port = findPort (ports, index);
        ASSERT_NE (port, nullptr) << "no port " << index;
        EXPECT_EQ (port->symbol, symbolsInIndexOrder[index]) << "port " << index;
        EXPECT_EQ (port->properties.contains ("http://lv2plug.in/ns/lv2core#connectionOptional"),
                   index >= firstPortAddedLater)
            << port->symbol;
    }

    // A parameter added later takes the next free index, behind the meters.
    const auto numParameters = QuorleBassStripAudioProcessor().parameters.count();
    // Counting straight on from the last parameter, port 26, would give 27, which is already a
    // meter. The next parameter has to land on 33 instead.
    EXPECT_EQ (Lv2Ports::parameterPort (numParameters), (uint32_t) ports.size());
    // The reverse mapping is given a count of one more, as if the new parameter already existed.
    EXPECT_EQ (Lv2Ports::parameterIndexOfPort ((uint32_t) ports.size(), numParameters + 1), numParameters);
}

//==============================================================================
class Lv2Apply : public ::testing::TestWithParam<Setting>
{
protected:
    /** lv2apply's rendering of input with the setting's values as control values. */
    juce::AudioBuffer<float> renderWithLv2apply (const juce::AudioBuffer<float>& input, const Setting& setting)
    {
        juce::StringArray command { "lv2apply", "-i", writeInput (input), "-o", outputPath ("lv2apply.wav") };
        // Parameter IDs serve as lv2apply's control symbols, which works because each port's
        // symbol equals its parameter's ID.
        for (const auto& [id, value] : setting.values)
            command.addArray ({ "-c", id, juce::String (value) });
        command.add (Lv2Ports::pluginUri);

        juce::String output;
        EXPECT_EQ (runHost (command, output), 0) << output;
        return readAudioFile (folder.file.getChildFile ("lv2apply.wav"));
    }

    /** quorle-render's rendering of input with the setting, its latency removed (--align). */
    juce::AudioBuffer<float> renderWithQuorleRender (const juce::AudioBuffer<float>& input, const Setting& setting)
    {
        juce::StringArray command { QUORLE_RENDER, "--quiet", "--align" };
        // Unlike lv2apply, which takes symbol and value as separate arguments, quorle-render takes
        // them joined as "id=value".
        for (const auto& [id, value] : setting.values)
            command.addArray ({ "--set", juce::String (id) + "=" + juce::String (value) });
        command.addArray ({ writeInput (input), outputPath ("render.wav") });

        juce::String output;
        EXPECT_EQ (runProgram (command, output), 0) << output;
        return readAudioFile (folder.file.getChildFile ("render.wav"));
    }

    juce::String writeInput (const juce::AudioBuffer<float>& input)
    {
        // Both renderers read this one file, and a second call writes it again. Samples are stored
        // as floats because a 16-bit step, 1/32768 or about 3e-5, would exceed the 1e-6 the
        // comparison allows.
        const auto file = folder.file.getChildFile ("in.wav");
        writeFloatWav (file, input);
        return file.getFullPathName();
    }

    juce::String outputPath (const char* name) const { return folder.file.getChildFile (name).getFullPathName(); }

    // Shared by both renderers of a test, so their output files need different names.
    FreshFolder folder { "quorle-lv2apply" };
};

TEST_P (Lv2Apply, rendersSampleForSampleLikeTheProcessorAndQuorleRender)
{
    const auto& setting = GetParam();
    const auto input = bassSignal ((int) (1.5 * sampleRateHz));

    const auto rendered = renderWithLv2apply (input, setting);
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

    // The processor in this process: the same latency on both sides, so the streams line up as they are.
    const auto expected = renderWithProcessor (input, setting);
    // Two silent renders would match perfectly, so the reference must contain real signal before
    // the comparison means anything.
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);
    EXPECT_LE (maxDifference (expected, rendered), 1.0e-6f);

    // The plug-in's output always lags its input by the reported latency (its dry path is delayed to match);
    // quorle-render --align removes exactly the delay its own render has, so the two line up one latency apart.
    QuorleBassStripAudioProcessor processor;
    // Latency is read only after preparing the processor for the sample rate and block size used
    // here.
    processor.prepareToPlay (sampleRateHz, blockSamples);
    const auto latencySamples = processor.getLatencySamples();
    // Leaves more than half of the signal to compare once the streams are shifted against each
    // other.
    ASSERT_LT (latencySamples, input.getNumSamples() / 2);

    const auto aligned = renderWithQuorleRender (input, setting);
    ASSERT_EQ (aligned.getNumChannels(), 2);
    ASSERT_EQ (aligned.getNumSamples(), input.getNumSamples());
    // With a latency of 100, sample 0 of aligned belongs with sample 100 of expected.
    EXPECT_LE (maxDifference (aligned, expected, latencySamples), 1.0e-6f);

    // The control values really reached the parameters.
    if (! setting.values.empty())
    {
        // The first setting is the baseline, and the render must differ from it by a thousand
        // times the tolerance above. A setting without values is left out, having nothing that
        // could make it differ.
        EXPECT_GT (maxDifference (renderWithProcessor (input, settings().front()), rendered), 1.0e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, Lv2Apply, ::testing::ValuesIn (settings()), settingName);

//==============================================================================
namespace
{
// The reference state: what a new processor saves after taking on the setting.
juce::MemoryBlock processorBlob (const Setting& setting)
{
    QuorleBassStripAudioProcessor processor;
    applySetting (processor, setting);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

float blobValue (const juce::MemoryBlock& blob, const juce::String& id)
{
    // A blob that is not JUCE's binary XML gives nullptr here, and an unknown id finds no child.
    // Both end in the failure below, and the NaN returned fails the caller's comparison too.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    if (xml != nullptr)
        if (const auto* param = xml->getChildByAttribute ("id", id))
            return (float) param->getDoubleAttribute ("value");

    ADD_FAILURE() << "no " << id << " in the blob";
    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace

TEST (Lv2Plugin, latencyPortReportsTheProcessorsLatency)
{
    // Declared before the instance that uses it, so it is destroyed after it.
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host);
    ASSERT_NE (instance.handle, nullptr);
    // The plug-in writes its output ports while running, so the latency is read afterwards.
    instance.run();

    QuorleBassStripAudioProcessor reference;
    reference.prepareToPlay (sampleRateHz, blockSamples);
    EXPECT_EQ (instance.latency, (float) reference.getLatencySamples());
}

TEST (Lv2Plugin, savesTheAppsStateBlobAndRestoresItOverStaleControls)
{
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);

    // Chosen by position: this entry has to leave drive at 18, which the last check relies on.
    const auto& setting = settings()[2];
    Lv2Instance source (host);
    ASSERT_NE (source.handle, nullptr);
    for (const auto& [id, value] : setting.values)
        source.setControl (id, value);
    // Control values reach the plug-in when it runs, so the state is saved only after this.
    source.run();

    // Byte for byte the blob the app writes to its state file for the same values.
    const auto saved = source.saveState();
    EXPECT_EQ (saved, processorBlob (setting));

    // A host that restores but leaves its controls at the defaults keeps the restored sound...
    Lv2Instance restored (host);
    ASSERT_EQ (restored.restoreState (saved), LV2_STATE_SUCCESS);
    // The control ports still hold their defaults here. The run must not take them for changes and
    // overwrite the restored values.
    restored.run();
    EXPECT_EQ (restored.saveState(), saved);

    // ...until it moves a control.
    restored.setControl ("output", -12.0f);
    restored.run();
    const auto moved = restored.saveState();
    EXPECT_FLOAT_EQ (blobValue (moved, "output"), -12.0f);
    // Moving one control must not pull in the others: drive keeps its restored 18 although its
    // port still holds the default.
    EXPECT_FLOAT_EQ (blobValue (moved, "drive"), 18.0f);
}

TEST (Lv2Plugin, splitsRunsLongerThanItsMaximumBlockWithoutAGlitch)
{
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);

    struct Case
    {
        const char* name;
        int numSamples;
        // 0 stands for a host that states no maximum. With 64, a run of 1000 samples needs at
        // least 16 pieces: 15 full ones make 960, and 40 samples remain.
        int32_t hostMaxBlockSamples;
    };

    // Longer than the plug-in's own maximum when the host states none, and than one the host states.
    for (const auto& [name, numSamples, hostMaxBlockSamples] :
         { Case { "noHostMaximum", 10000, 0 }, Case { "hostMaximumOf64", 1000, 64 } })
    {
        SCOPED_TRACE (name);
        Lv2Instance instance (host, numSamples, hostMaxBlockSamples);
        ASSERT_NE (instance.handle, nullptr);

        const auto input = bassSignal (numSamples);
        std::copy (input.getReadPointer (0), input.getReadPointer (0) + numSamples, instance.in.begin());
        instance.run();

        // The instance's controls were left alone, so the first setting has to stand for the
        // defaults.
        const auto expected = renderWithProcessor (input, settings().front(), numSamples);
        // The AudioBuffer built on these pointers refers to the instance's own output samples
        // without copying them.
        float* channels[] = { instance.outLeft.data(), instance.outRight.data() };
        EXPECT_LE (maxDifference (expected, juce::AudioBuffer<float> (channels, 2, numSamples)), 1.0e-6f);
    }
}
