/*
 * Pins down the processor's parameter list and what saving and restoring a state does to it. The
 * hand-written parameterTable is the shared reference: setAll() and currentValues() write and read
 * the processor in its row order, so vectors of values can be compared position by position. Most
 * restore tests first move the parameters off their defaults, then feed a blob through
 * restoreState() or setStateInformation() and read the parameters back. Several also save the
 * result and load it into a second processor, which shows that the written form carries the same
 * values. The parameterised suites run this pattern over hand-made blobs, stored state files and
 * the values an engine choice can arrive as.
 */
#include "ProcessorFixture.h"
#include "StateBlobCases.h"

#include <cstring>
#include <set>
#include <limits>
#include <string>

using namespace StateBlobCases;

namespace
{
// One expected parameter. The table test skips the range columns of a switch, but the
// hostile-value test reads start, end and interval for every row and divides by interval, so a
// switch row needs 0, 1 and 1 there too.
struct ParameterRow
{
    const char* id;
    const char* name;
    // True exactly for an AudioParameterBool. A choice such as downTuneStudio counts as false and
    // has its range checked: 0 to 2 in steps of 1.
    bool isSwitch;
    // In the parameter's own units, not normalised to 0..1.
    float start, end, interval, skew, defaultValue;
    const char* label;
};

// Every parameter in index order, written out here rather than taken from the code, so that renaming an ID,
// inserting a parameter or swapping two fails: LV2 port numbers and hosts' saved sessions depend on the index.
// clang-format off
const ParameterRow parameterTable[] = {
    { "downTuneOn",     "DownTune",        true,     0.0f,   1.0f, 1.0f, 1.0f,   0.0f, "" },
    { "tunerOn",        "Tuner On",        true,     0.0f,   1.0f, 1.0f, 1.0f,   0.0f, "" },
    { "gateOn",         "Gate On",         true,     0.0f,   1.0f, 1.0f, 1.0f,   1.0f, "" },
    { "compressorOn",   "Compressor On",   true,     0.0f,   1.0f, 1.0f, 1.0f,   1.0f, "" },
    { "distortionOn",   "Distortion On",   true,     0.0f,   1.0f, 1.0f, 1.0f,   1.0f, "" },
    { "eqOn",           "EQ On",           true,     0.0f,   1.0f, 1.0f, 1.0f,   1.0f, "" },
    { "gateThreshold",  "Gate Threshold",  false,  -80.0f, -10.0f, 0.1f, 1.0f, -55.0f, "dB" },
    { "gateRelease",    "Gate Release",    false,   20.0f, 500.0f, 1.0f, 0.5f, 150.0f, "ms" },
    { "gateGain",       "Gate Gain",       false,  -24.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB" },
    { "compThreshold",  "Comp Threshold",  false,  -60.0f,   0.0f, 0.1f, 1.0f, -30.0f, "dB" },
    { "compRatio",      "Comp Ratio",      false,    1.0f,  20.0f, 0.1f, 0.5f,   3.0f, ":1" },
    { "compGain",       "Comp Gain",       false,  -12.0f,  18.0f, 0.1f, 1.0f,   2.0f, "dB" },
    { "drive",          "Drive",           false,    0.0f,  24.0f, 0.1f, 1.0f,   5.0f, "dB" },
    { "mix",            "Distortion Mix",  false,    0.0f, 100.0f, 1.0f, 1.0f,  25.0f, "%" },
    { "distGain",       "Distortion Gain", false,  -18.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB" },
    { "bass",           "Bass",            false,  -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB" },
    { "lowMid",         "Low Mid",         false,  -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB" },
    { "middle",         "Middle",          false,  -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB" },
    { "treble",         "Treble",          false,  -12.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB" },
    { "output",         "Output",          false,  -24.0f,  12.0f, 0.1f, 1.0f,   0.0f, "dB" },
    { "downTuneStudio", "Downtune Engine", false,    0.0f,   2.0f, 1.0f, 1.0f,   0.0f, "" },
    { "tunerMute",      "Tuner Mute",      true,     0.0f,   1.0f, 1.0f, 1.0f,   0.0f, "" },
    { "tunerReference", "Tuner Reference", false,  430.0f, 450.0f, 0.1f, 1.0f, 440.0f, "Hz" },
};
// clang-format on

/** Moves every parameter off its default, onto a legal value, so "unchanged" cannot be mistaken for "reset". */
std::vector<float> nonDefaultValues()
{
    // A switch is flipped; anything else goes three intervals up and is clamped to its range.
    // gateThreshold becomes -55 + 0.3 = -54.7, and downTuneStudio would reach 3 but stops at 2. A
    // new row whose default is already at its upper end would stay there, and
    // everyChangedValueSurvivesARoundTrip would fail on it.
    std::vector<float> values;
    for (const auto& row : parameterTable)
        values.push_back (row.isSwitch ? 1.0f - row.defaultValue
                                       : juce::jlimit (row.start, row.end, row.defaultValue + 3.0f * row.interval));
    // The values follow the table's row order, which setAll() and the comparisons by position rely
    // on.
    return values;
}

// Adds whole-set reading, writing and restoring to the fixture. It is also the base of the
// parameterised suites, so they share the same helpers.
class ProcessorState : public ProcessorFixture
{
protected:
    // Values are matched to IDs by position alone, so the vector must be in table order and no
    // longer than the table. A shorter one leaves the remaining parameters as they are.
    void setAll (const std::vector<float>& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            set (parameterTable[i].id, values[i]);
    }

    // Reads by ID in table order, so two snapshots taken at different times compare with a plain
    // ==.
    std::vector<float> currentValues() const
    {
        std::vector<float> values;
        for (const auto& row : parameterTable)
            values.push_back (valueOf (row.id));
        return values;
    }

    // Takes the framework's entry point, which returns nothing: a refused blob shows only in the
    // values that stay put. Tests that need the verdict or its message call restoreState()
    // themselves.
    void restore (const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }
};
} // namespace

//==============================================================================
TEST_F (ProcessorState, parametersMatchTheirTableInOrder)
{
    const auto& parameters = processor.getParameters();
    // Stops the test on a mismatch, because the loop below indexes the table by the processor's
    // own count.
    ASSERT_EQ (parameters.size(), (int) std::size (parameterTable));

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        // The ID and the range belong to RangedAudioParameter, not to the base class the list
        // holds. The null check has to stop the test, since the lines after it dereference the
        // pointer.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.id);
        // The 100 is a length limit well above the longest name in the table, so no name is
        // compared in shortened form.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Checks both directions: a switch must be a bool parameter, and a row not marked as a
        // switch must not be one.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (ranged) != nullptr, row.isSwitch);
        EXPECT_EQ (valueOf (row.id), row.defaultValue);

        if (! row.isSwitch)
        {
            const auto& range = ranged->getNormalisableRange();
            // The range columns are compared without tolerance, so even a tiny change to a range
            // has to be repeated in the table.
            EXPECT_EQ (range.start, row.start);
            EXPECT_EQ (range.end, row.end);
            EXPECT_EQ (range.interval, row.interval);
            // Skew decides which value a normalised position means. At 0.5 a position p maps to p
            // squared, so gateRelease at half travel is 20 + 480 * 0.25 = 140 ms, where a linear
            // range would give 260 ms. Changing it would shift normalised host automation even
            // with the same ends.
            EXPECT_EQ (range.skew, row.skew);
            EXPECT_FALSE (range.symmetricSkew);
        }
    }
}

TEST_F (ProcessorState, everyConsumerSeesTheParametersInIndexOrder)
{
    // The LV2 ports, the render tool's listing and the plug-in wrappers walk inIndexOrder().
    const auto& indexOrder = processor.parameters.inIndexOrder();
    // Both lists are checked for length first, since the loop uses one index for the two of them
    // and for the table.
    ASSERT_EQ (indexOrder.size(), std::size (parameterTable));
    ASSERT_EQ (processor.getParameters().size(), (int) std::size (parameterTable));

    for (size_t i = 0; i < indexOrder.size(); ++i)
    {
        SCOPED_TRACE (parameterTable[i].id);
        ASSERT_NE (indexOrder[i], nullptr);
        EXPECT_EQ (indexOrder[i]->getParameterID(), parameterTable[i].id);
        // Compares pointers: the two lists must hold the same objects, not merely parameters with
        // equal IDs.
        EXPECT_EQ (indexOrder[i], processor.getParameters()[(int) i]);
        EXPECT_EQ (indexOrder[i]->getParameterIndex(), (int) i);
        EXPECT_EQ (processor.parameters.find (parameterTable[i].id), indexOrder[i]);
    }

    // An unknown ID must give a null pointer, so callers can test for it.
    EXPECT_EQ (processor.parameters.find ("nonsense"), nullptr);
}

namespace
{
// Pairs an ID with a way to reach the typed member that should be bound to it. The table below
// follows the groups of StripParameters rather than the index order, which does no harm because
// rows are matched by ID.
struct TypedReference
{
    const char* id;
    // Returning the common base class lets switches, ranged values and the engine choice share one
    // table. The lambdas capture nothing, so they convert to this plain function pointer.
    const juce::RangedAudioParameter& (*select) (const StripParameters&);
};

// clang-format off
const TypedReference typedReferences[] = {
    { "downTuneOn",     [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.downtune.on; } },
    { "downTuneStudio", [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.downtune.engine; } },
    { "tunerOn",        [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.tuner.on; } },
    { "tunerMute",      [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.tuner.mute; } },
    { "tunerReference", [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.tuner.referenceHz; } },
    { "gateOn",         [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.gate.on; } },
    { "gateThreshold",  [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.gate.thresholdDb; } },
    { "gateRelease",    [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.gate.releaseMs; } },
    { "gateGain",       [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.gate.gainDb; } },
    { "compressorOn",   [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.compressor.on; } },
    { "compThreshold",  [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.compressor.thresholdDb; } },
    { "compRatio",      [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.compressor.ratio; } },
    { "compGain",       [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.compressor.gainDb; } },
    { "distortionOn",   [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.distortion.on; } },
    { "drive",          [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.distortion.driveDb; } },
    { "mix",            [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.distortion.mixPercent; } },
    { "distGain",       [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.distortion.gainDb; } },
    { "eqOn",           [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.equaliser.on; } },
    { "bass",           [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.equaliser.bassDb; } },
    { "lowMid",         [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.equaliser.lowMidDb; } },
    { "middle",         [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.equaliser.middleDb; } },
    { "treble",         [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.equaliser.trebleDb; } },
    { "output",         [] (const StripParameters& p) -> const juce::RangedAudioParameter& { return p.output.gainDb; } },
};
// clang-format on
} // namespace

// Fetches each member through its row's select function and compares it with the parameter
// registered under the row's ID. Equal table sizes and the check for repeats together mean that as
// many distinct parameters are reached as the processor is expected to have.
TEST_F (ProcessorState, eachTypedReferenceIsBoundToItsOwnParameter)
{
    // Two references bound to each other's parameter would still compile; here they fail.
    ASSERT_EQ (std::size (typedReferences), std::size (parameterTable));
    std::set<const juce::RangedAudioParameter*> seen;

    for (const auto& reference : typedReferences)
    {
        SCOPED_TRACE (reference.id);
        const auto& parameter = reference.select (processor.parameters);
        EXPECT_EQ (parameter.getParameterID(), reference.id);
        // The address must match as well as the ID, which proves the member refers to the
        // registered parameter itself.
        EXPECT_EQ (&parameter, processor.apvts.getParameter (reference.id));
        // insert() reports false when the address is already in the set, that is, when two rows
        // lead to the same parameter.
        EXPECT_TRUE (seen.insert (&parameter).second);
    }
}

// The first twenty rows, downTuneOn to output, are in the blob; downTuneStudio, tunerMute and
// tunerReference are not. The count stays a literal 20 because it describes an old format and must
// not grow with the table.
TEST_F (ProcessorState, blobSavedBeforeTheNewestParametersLoadsWithTheirDefaults)
{
    // A blob as the twenty-parameter processor wrote it, every value off its default.
    std::string params;
    for (size_t i = 0; i < 20; ++i)
        params += param (parameterTable[i].id, juce::String (nonDefaultValues()[i]).toStdString());

    // Also moves the three parameters the blob leaves out, so finding them at their defaults
    // afterwards shows that the restore reset them.
    setAll (nonDefaultValues());
    restore (makeBlob (stateXml (params)));

    const auto values = currentValues();
    const auto expected = nonDefaultValues();
    for (size_t i = 0; i < std::size (parameterTable); ++i)
    {
        SCOPED_TRACE (parameterTable[i].id);
        // Stored values pass through text and back, hence the small tolerance. The parameters left
        // out take their default directly and must match exactly.
        if (i < 20)
            EXPECT_NEAR (values[i], expected[i], 1.0e-5f);
        else
            EXPECT_EQ (values[i], parameterTable[i].defaultValue);
    }
}

// The layout is four bytes of magic, four bytes of text length, the text, then one zero byte, with
// both numbers little-endian. The frame therefore adds 9 bytes, and a text of 100 bytes makes a
// blob of 109.
TEST_F (ProcessorState, freshBlobHasTheDocumentedLayoutAndHoldsTheDefaults)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    // Guarantees a complete header and at least one byte of text before the lines below read at
    // fixed offsets.
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), blobMagic);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The length leaves out the terminating zero. This must hold before the next line reads at
    // offset 8 + length, which is then the last byte of the blob.
    ASSERT_EQ ((size_t) length + 9, blob.getSize());
    EXPECT_EQ (bytes[8 + length], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8, (int) length));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    EXPECT_EQ (xml->getNumChildElements(), (int) std::size (parameterTable));

    for (const auto& row : parameterTable)
    {
        SCOPED_TRACE (row.id);
        const auto* child = xml->getChildByAttribute ("id", row.id);
        ASSERT_NE (child, nullptr);
        EXPECT_EQ (child->getTagName(), "PARAM");
        // The fallback of -1000 lies below every range in the table, so a missing value attribute
        // cannot pass for a default. The exact comparison of a double with a float works because
        // all the defaults are whole numbers.
        EXPECT_EQ (child->getDoubleAttribute ("value", -1000.0), row.defaultValue);
    }

    // A second processor starts at the same defaults, so this shows that reading the blob back
    // shifts none of them, not even by a rounding step.
    QuorleBassStripAudioProcessor other;
    other.setStateInformation (blob.getData(), (int) blob.getSize());
    for (const auto& row : parameterTable)
        EXPECT_EQ (other.apvts.getRawParameterValue (row.id)->load(), row.defaultValue) << row.id;
}

TEST_F (ProcessorState, everyChangedValueSurvivesARoundTrip)
{
    setAll (nonDefaultValues());
    // Read back rather than taken from nonDefaultValues(), so the second processor is compared
    // with what this one really holds after any snapping.
    const auto values = currentValues();
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    // The text form and the parameters' own snapping may move a value by a rounding step, no more.
    QuorleBassStripAudioProcessor other;
    other.setStateInformation (blob.getData(), (int) blob.getSize());
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto restored = other.apvts.getRawParameterValue (parameterTable[i].id)->load();
        // The tolerance is absolute, so it tightens as values grow. Around 5 it spans some twenty
        // float steps, but above 128 one step is already about 1.5e-5, so gateRelease at 153 and
        // tunerReference at 440.3 must come back exactly.
        EXPECT_NEAR (restored, values[i], 1.0e-5f) << parameterTable[i].id;
        // The second processor began at its defaults, so this proves the value came from the blob.
        // Each value sits at least three intervals, one switch position or two engine choices away
        // from its default, far more than rounding could bridge.
        EXPECT_NE (restored, parameterTable[i].defaultValue) << parameterTable[i].id;
    }
}

//==============================================================================
class StateBlob : public ProcessorState,
                  public ::testing::WithParamInterface<BlobCase>
{
};

// Runs each blob twice: once over changed values, where both a reset and an unwanted change would
// show, and once over defaults in a second processor. The first run checks the verdict and its
// message, the second only the outcome.
TEST_P (StateBlob, isAcceptedOnlyWhenWellFormed)
{
    const auto& blobCase = GetParam();
    setAll (nonDefaultValues());
    // This snapshot is the expectation for a refused blob; for an accepted one it is overwritten
    // below.
    auto expected = currentValues();

    // Every accepted blob stores the value 7 for "bass" only: a state is a whole snapshot, so the
    // parameters it leaves out return to their defaults. A refused one changes nothing at all.
    if (blobCase.isAccepted)
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] =
                std::strcmp (parameterTable[i].id, ParameterIds::bass) == 0 ? 7.0f : parameterTable[i].defaultValue;

    const auto result = processor.restoreState (blobCase.blob.getData(), blobCase.blob.getSize());
    EXPECT_EQ (result.wasOk(), blobCase.isAccepted) << result.getErrorMessage();
    // A message must be present on failure and absent on success, so callers can show it without
    // further checks.
    EXPECT_EQ (result.getErrorMessage().isNotEmpty(), result.failed());
    // No tolerance is needed: a refused blob must leave the very same floats, and an accepted one
    // leaves 7 or whole-number defaults.
    EXPECT_EQ (currentValues(), expected);

    // The same through the framework's entry point, from the other side: defaults in, same outcome.
    QuorleBassStripAudioProcessor other;
    other.setStateInformation (blobCase.blob.getData(), (int) blobCase.blob.getSize());
    // The default of bass is 0, so a refused blob leaves 0 here and an accepted one gives 7.
    EXPECT_EQ (other.apvts.getRawParameterValue (ParameterIds::bass)->load(), blobCase.isAccepted ? 7.0f : 0.0f);

    // Audio is run after refused blobs too, so a restore that upset the chain would show as a
    // sample that is not finite.
    for (auto sample : run (pluck (0.1)))
        ASSERT_TRUE (std::isfinite (sample));
}

// The case name becomes part of the test name, so each BlobCase name must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Processor, StateBlob, ::testing::ValuesIn (blobCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });

//==============================================================================
struct StateFileCase
{
    const char* name;
    // Relative to QUORLE_TEST_STATES_DIR.
    const char* fileName;
    // Expected values in the parameters' own units. A parameter not listed is expected at its
    // default, so an empty list means a file of defaults.
    std::vector<std::pair<const char*, float>> values;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StateFileCase. Without it a failure would print the raw bytes of the struct.
void PrintTo (const StateFileCase& fileCase, std::ostream* out)
{
    *out << fileCase.name;
}

// Runs one test body per stored file, with the helpers of ProcessorState.
class StateFile : public ProcessorState,
                  public ::testing::WithParamInterface<StateFileCase>
{
};

// State files as the processor wrote them before the state reader was its own: they hold the twenty
// parameters of the first version, so any parameter added since takes its default.
TEST_P (StateFile, writtenByAnEarlierVersionLoadsExactly)
{
    const auto& fileCase = GetParam();
    const auto file = juce::File (QUORLE_TEST_STATES_DIR).getChildFile (fileCase.fileName);
    juce::MemoryBlock blob;
    ASSERT_TRUE (file.loadFileAsData (blob)) << file.getFullPathName();

    // Moves everything away first, so both the values in the file and the defaults of parameters
    // it lacks have to be put in place by the restore.
    setAll (nonDefaultValues());
    const auto result = processor.restoreState (blob.getData(), blob.getSize());
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto id = ranged->getParameterID();
        SCOPED_TRACE (id);
        // getDefaultValue() is normalised and must be converted before it is compared with
        // valueOf(). For tunerReference 0.5 stands for 430 + 20 * 0.5 = 440 Hz.
        auto expected = ranged->convertFrom0to1 (ranged->getDefaultValue());
        // A listed value replaces the default. Comparing a juce::String with a C string compares
        // the text, not the pointers.
        for (const auto& [storedId, value] : fileCase.values)
            if (id == storedId)
                expected = value;
        EXPECT_NEAR (valueOf (id.toRawUTF8()), expected, 1.0e-5f);
    }

    // Written again, the state holds the same values.
    juce::MemoryBlock written;
    // Written from the state just restored, so the second processor must match the first exactly,
    // without the tolerance used against the file's values.
    processor.getStateInformation (written);
    QuorleBassStripAudioProcessor other;
    ASSERT_TRUE (other.restoreState (written.getData(), written.getSize()).wasOk());
    for (const auto& row : parameterTable)
        EXPECT_EQ (other.apvts.getRawParameterValue (row.id)->load(), valueOf (row.id)) << row.id;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, StateFile, ::testing::Values (
    StateFileCase { "defaults", "defaults.state", {} },
    StateFileCase { "downtunedAndDriven", "downtuned-driven.state",
                    { { "downTuneOn", 1.0f }, { "tunerOn", 1.0f }, { "gateOn", 0.0f }, { "gateThreshold", -61.3f },
                      { "gateRelease", 230.0f }, { "compThreshold", -24.5f }, { "compRatio", 4.6f }, { "compGain", 5.2f },
                      { "drive", 11.7f }, { "mix", 40.0f }, { "distGain", -3.1f }, { "bass", 3.5f }, { "lowMid", -2.2f },
                      { "middle", 1.3f }, { "treble", -4.8f }, { "output", -1.5f } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

//==============================================================================
// The engine choice took the place of the studio switch under its ID: what a state, a host's automation or
// an LV2 port stored for the switch picks the same engine, except that downtune on with studio off now plays
// through LIVE, the engine built for playing, instead of the short-frame spectral engine.
namespace
{
// One way an engine choice can reach the processor, and the engine it must select. Stored values
// and normalised values number the engines differently: stored, 1 is STUDIO and 2 is SPECTRAL;
// normalised, 0.5 is SPECTRAL and 1 is STUDIO.
struct EngineCompatibilityCase
{
    const char* name;
    /** How the value arrives: as stored in a state blob (the app's state file, a plug-in's state, a render
        tool --state) or an LV2 port (own units), or as a host's normalised value (VST3 automation). */
    bool isNormalised;
    // Read according to isNormalised, so 1.0 means STUDIO both ways, while 0.4 is a stored value
    // to be rounded to 0.
    float value;
    DowntuneStage::Engine engine;
};

// Lets GoogleTest name the case in a failure message; it must share the namespace of the struct.
void PrintTo (const EngineCompatibilityCase& c, std::ostream* out)
{
    *out << c.name;
}

// Runs the same checks for stored and for normalised values.
class EngineCompatibility : public ProcessorState,
                            public ::testing::WithParamInterface<EngineCompatibilityCase>
{
};
} // namespace

// After setting the value by its own route, checks the parameter, the engine in use, the reported
// latency and a save and reload. The engine's enum value serves as both the choice index and the
// stored number, so reordering the enum would change what existing states mean.
TEST_P (EngineCompatibility, storedValuePicksTheEngineItMeant)
{
    using Engine = DowntuneStage::Engine;
    const auto& c = GetParam();
    auto& parameter = processor.parameters.downtune.engine;

    if (c.isNormalised)
    {
        // Takes a value from 0 to 1. With three steps at 0, 0.5 and 1, the case 0.8 lies nearer to
        // 1 and gives STUDIO, and 0.2 lies nearer to 0 and gives LIVE.
        parameter.setValueNotifyingHost (c.value);
    }
    else
    {
        // Every other engine first, so the value cannot be taken for a leftover.
        set (ParameterIds::downTuneStudio, c.engine == Engine::spectral ? 0.0f : 2.0f);
        // Turns downtune on in the same blob. The normalised route leaves that switch alone, and
        // the engine and latency checks below apply to both.
        restore (makeBlob (
            stateXml (param ("downTuneOn", "1") + param ("downTuneStudio", juce::String (c.value).toStdString()))));
    }

    EXPECT_EQ (parameter.getIndex(), (int) c.engine);
    EXPECT_EQ (parameter.getCurrentChoiceName(), c.engine == Engine::live     ? "LIVE"
                                                 : c.engine == Engine::studio ? "STUDIO"
                                                                              : "SPECTRAL");

    // The chain plays through that engine and reports its latency.
    run (pluck (0.05));
    EXPECT_EQ (processor.downtuneEngine(), c.engine);
    // Each engine has its own latency figure, and the host must be told the one for the engine in
    // use.
    EXPECT_EQ (processor.getLatencySamples(), processor.engineLatencySamples (c.engine));

    // Saved again, the state stores the engine's index, which reads back as the same engine.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    QuorleBassStripAudioProcessor other;
    other.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (other.parameters.downtune.engine.getIndex(), (int) c.engine);
    // The raw value is the index in the parameter's own units, so SPECTRAL reads 2 here although
    // its normalised value is 0.5.
    EXPECT_EQ (other.apvts.getRawParameterValue (ParameterIds::downTuneStudio)->load(), (float) (int) c.engine);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Processor, EngineCompatibility, ::testing::Values (
    EngineCompatibilityCase { "storedStudioOffIsNowLive",      false, 0.0f, DowntuneStage::Engine::live },
    EngineCompatibilityCase { "storedStudioOnStaysStudio",     false, 1.0f, DowntuneStage::Engine::studio },
    EngineCompatibilityCase { "storedSpectral",                false, 2.0f, DowntuneStage::Engine::spectral },
    EngineCompatibilityCase { "storedBetweenRoundsToNearest",  false, 0.4f, DowntuneStage::Engine::live },
    EngineCompatibilityCase { "normalisedSwitchOffIsNowLive",  true,  0.0f, DowntuneStage::Engine::live },
    EngineCompatibilityCase { "normalisedSwitchOnStaysStudio", true,  1.0f, DowntuneStage::Engine::studio },
    EngineCompatibilityCase { "normalisedMiddleIsSpectral",    true,  0.5f, DowntuneStage::Engine::spectral },
    EngineCompatibilityCase { "normalisedJustBelowOnIsStudio", true,  0.8f, DowntuneStage::Engine::studio },
    EngineCompatibilityCase { "normalisedJustAboveOffIsLive",  true,  0.2f, DowntuneStage::Engine::live }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

TEST_F (ProcessorState, engineChoiceTellsHostsThreeStepsInPanelOrder)
{
    // A host lists a discrete parameter's values by normalised step: LIVE, SPECTRAL, STUDIO, the panel's order.
    const juce::AudioProcessorParameter& parameter = processor.parameters.downtune.engine;
    // Seen through the base class, as a host wrapper sees it, rather than through the choice type.
    EXPECT_TRUE (parameter.isDiscrete());
    EXPECT_EQ (parameter.getNumSteps(), 3);
    // JUCE builds this list by asking for the text at each step, here 0, 0.5 and 1, so it shows
    // the normalised order and not the stored index order.
    EXPECT_EQ (parameter.getAllValueStrings(), juce::StringArray ({ "LIVE", "SPECTRAL", "STUDIO" }));
    EXPECT_EQ (parameter.getDefaultValue(), 0.0f);

    for (const auto& [text, normalised] :
         { std::pair { "LIVE", 0.0f }, std::pair { "SPECTRAL", 0.5f }, std::pair { "STUDIO", 1.0f } })
    {
        // Text to value and value to text must mirror each other. The three positions are exact in
        // a float, so no tolerance is needed, and the limit of 16 characters leaves the longest
        // name whole.
        EXPECT_EQ (parameter.getValueForText (text), normalised) << text;
        EXPECT_EQ (parameter.getText (normalised, 16), text);
    }
}

// A null pointer with size 0 must be treated as no state at all, not as an empty state that would
// reset everything to defaults.
TEST_F (ProcessorState, nullDataIsIgnored)
{
    setAll (nonDefaultValues());
    const auto before = currentValues();
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (currentValues(), before);
}

//==============================================================================
TEST_F (ProcessorState, hostileValuesLeaveEveryParameterFiniteInRangeAndOnItsInterval)
{
    // Mixes huge and tiny numbers, spellings of non-finite values, hex, an unfinished exponent,
    // surplus decimals, padding and plain text. The test does not say which are refused and which
    // are read; it only fixes what must hold afterwards.
    const char* hostile[] = { "1e30", "-1e30", "nan", "NaN",     "-nan", "inf",     "-inf",  "Infinity", "garbage",
                              "",     "0x7f",  "1e",  "3.14159", "-0",   "12.3456", "  4  ", "1e-40" };

    // The processor is not reset between texts, so after a refused blob the checks run on the
    // values left by earlier rounds, which must meet the same rules.
    for (const auto* text : hostile)
    {
        SCOPED_TRACE (std::string ("value \"") + text + "\"");
        std::string params;
        for (const auto& row : parameterTable)
            params += param (row.id, text);
        // A stray element, a duplicate and an unknown ID must not disturb the rest either.
        params += "<PARAM id=\"bass\"/><PARAM value=\"3\"/><PARAM id=\"nonsense\" value=\"nan\"/><OTHER/>";
        restore (makeBlob (stateXml (params)));

        for (const auto& row : parameterTable)
        {
            SCOPED_TRACE (row.id);
            const auto value = valueOf (row.id);
            ASSERT_TRUE (std::isfinite (value));
            EXPECT_GE (value, row.start);
            EXPECT_LE (value, row.end);
            auto* parameter = processor.apvts.getParameter (row.id);
            // The normalised value is checked separately, since hosts read that one.
            EXPECT_TRUE (std::isfinite (parameter->getValue()));
            // Counts intervals from the start of the range; a legal value gives a whole number. On
            // bass, 3.1 is step 151, while an unsnapped 3.14159 would be step 151.416 and fail.
            // The tolerance covers intervals such as 0.1 that a float cannot hold exactly.
            const auto steps = (value - row.start) / row.interval;
            EXPECT_NEAR (steps, std::round (steps), 1.0e-3f) << "off the interval: " << value;
        }

        const auto output = run (pluck (0.2));
        for (auto sample : output)
            ASSERT_TRUE (std::isfinite (sample));

        // The state written after such a restore reads back as the same values.
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        QuorleBassStripAudioProcessor other;
        other.setStateInformation (blob.getData(), (int) blob.getSize());
        for (const auto& row : parameterTable)
            EXPECT_EQ (other.apvts.getRawParameterValue (row.id)->load(), valueOf (row.id)) << row.id;
    }
}

// A finite value outside its range is no reason to refuse the blob: each one lands on the nearer
// end, so 40 becomes 12 for bass and 1 becomes 20 for gateRelease. A switch follows the same rule,
// with 5 read as 1.
TEST_F (ProcessorState, outOfRangeValuesAreClampedToTheNearestEnd)
{
    restore (makeBlob (stateXml (param ("bass", "40") + param ("treble", "-40") + param ("gateRelease", "1")
                                 + param ("compRatio", "1000") + param ("gateOn", "5"))));
    EXPECT_EQ (valueOf (ParameterIds::bass), 12.0f);
    EXPECT_EQ (valueOf (ParameterIds::treble), -12.0f);
    EXPECT_EQ (valueOf (ParameterIds::gateRelease), 20.0f);
    EXPECT_EQ (valueOf (ParameterIds::compRatio), 20.0f);
    EXPECT_EQ (valueOf (ParameterIds::gateOn), 1.0f);
}

// Restoring is all or nothing. The valid bass value next to the bad one must not be applied
// either, and since bass stands at 0.3 beforehand, a stray 7 would show.
TEST_F (ProcessorState, aNonFiniteValueRefusesTheWholeBlob)
{
    setAll (nonDefaultValues());
    const auto before = currentValues();
    const auto blob = makeBlob (stateXml (param ("output", "nan") + param ("bass", "7")));
    const auto result = processor.restoreState (blob.getData(), blob.getSize());
    EXPECT_TRUE (result.failed());
    // The message must name the parameter at fault, so that a refused state can be traced to its
    // cause.
    EXPECT_TRUE (result.getErrorMessage().contains ("output")) << result.getErrorMessage();
    EXPECT_EQ (currentValues(), before);
}
