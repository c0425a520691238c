#include "RenderToolSupport.h"
#include "common/FileTraps.h"

#include "presets/FactoryPresets.h"
#include "presets/PresetStore.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "processor/StateBlobCases.h"
#include "processor/StateBlobReader.h"

#include <gtest/gtest.h>

using namespace RenderToolSupport;
using namespace StateBlobCases;

namespace
{
class RenderToolStateBlob : public ::testing::TestWithParam<BlobCase>
{
};
} // namespace

// Every blob of the processor's table as a --state file: an accepted one renders exactly what the processor
// renders with its value, a refused one ends the tool with a message before any output exists.
TEST_P (RenderToolStateBlob, rendersWithAnAcceptedStateAndRefusesAnyOther)
{
    const auto& blobCase = GetParam();
    constexpr double sampleRate = 48000.0;
    ScratchFolder scratch;
    const auto input = makeBassSignal (1, 12000, sampleRate);
    writeAudioFile (scratch / "di.wav", input, sampleRate, 32);
    // replaceWithData deletes the file for no bytes; an empty state file must still exist.
    ASSERT_TRUE ((scratch / "x.state").create());
    ASSERT_TRUE ((scratch / "x.state").appendData (blobCase.blob.getData(), blobCase.blob.getSize()));

    const auto result =
        runRenderTool ({ "--block", "512", "--state", "x.state", "di.wav", "out.wav" }, scratch.getFolder());

    if (! blobCase.isAccepted)
    {
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.err.contains ("is not a state file of this processor")) << result.err;
        EXPECT_FALSE ((scratch / "out.wav").exists());
        return;
    }

    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto expected =
        renderInProcess (readAudioFile (scratch / "di.wav").audio, sampleRate, 512,
                         [] (juce::AudioProcessor& processor) { setParameter (processor, "bass", 7.0f); });
    const auto rendered = readAudioFile (scratch / "out.wav").audio;
    EXPECT_TRUE (isBitIdentical (rendered, expected));
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderToolStateBlob, ::testing::ValuesIn (blobCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });

//==============================================================================
namespace
{
struct PresetRenderCase
{
    const char* name;
    /** Writes what the case needs into the home folder. */
    std::function<void (const juce::File& home)> setUp;
    juce::StringArray options;
    /** Sets up the processor the output must match; none when the tool must refuse. */
    std::function<void (juce::AudioProcessor&)> expectedSetUp;
    const char* error;
};

void PrintTo (const PresetRenderCase& presetCase, std::ostream* out)
{
    *out << presetCase.name;
}

class RenderToolPreset : public ::testing::TestWithParam<PresetRenderCase>
{
};

juce::File userPresetFile (const juce::File& home, const juce::String& name)
{
    return home.getChildFile (".config/Quorle Audio/Presets").getChildFile (name + ".qbspreset");
}

void writeUserPreset (const juce::File& home, const juce::String& name, float drive)
{
    QuorleBassStripAudioProcessor processor;
    setParameter (processor, "drive", drive);
    setParameter (processor, "eqOn", 0.0f);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    const auto file = userPresetFile (home, name);
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithData (blob.getData(), blob.getSize()));
}

void driveWithoutEq (juce::AudioProcessor& processor, float drive)
{
    setParameter (processor, "drive", drive);
    setParameter (processor, "eqOn", 0.0f);
}

void factoryDriven (juce::AudioProcessor& processor)
{
    for (const auto& preset : FactoryPresets::all())
        if (juce::String (preset.name) == "Driven")
            FactoryPresets::apply (preset, dynamic_cast<QuorleBassStripAudioProcessor&> (processor).parameters);
}
} // namespace

// --preset starts from a user's or a factory preset as --state starts from a state file; --set still applies
// after it, and a preset that is missing or damaged stops the tool before any output exists.
TEST_P (RenderToolPreset, rendersFromThePresetOrRefuses)
{
    const auto& presetCase = GetParam();
    constexpr double sampleRate = 48000.0;
    ScratchFolder scratch;
    writeAudioFile (scratch / "di.wav", makeBassSignal (1, 12000, sampleRate), sampleRate, 32);
    if (presetCase.setUp)
        presetCase.setUp (scratch.getFolder());

    auto args = presetCase.options;
    args.addArray ({ "--block", "512", "di.wav", "out.wav" });
    const auto result = runRenderTool (args, scratch.getFolder());

    if (presetCase.expectedSetUp == nullptr)
    {
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.err.contains (presetCase.error)) << result.err;
        EXPECT_FALSE ((scratch / "out.wav").exists());
        return;
    }

    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto expected =
        renderInProcess (readAudioFile (scratch / "di.wav").audio, sampleRate, 512, presetCase.expectedSetUp);
    EXPECT_TRUE (isBitIdentical (readAudioFile (scratch / "out.wav").audio, expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolPreset, ::testing::Values (
    PresetRenderCase { "usersPreset", [] (const juce::File& home) { writeUserPreset (home, "My Tone", 19.0f); },
                       { "--preset", "My Tone" }, [] (juce::AudioProcessor& p) { driveWithoutEq (p, 19.0f); }, "" },
    PresetRenderCase { "factoryPreset", {}, { "--preset", "Driven" }, factoryDriven, "" },
    PresetRenderCase { "usersPresetBeforeFactory", [] (const juce::File& home) { writeUserPreset (home, "Driven", 2.0f); },
                       { "--preset=Driven" }, [] (juce::AudioProcessor& p) { driveWithoutEq (p, 2.0f); }, "" },
    PresetRenderCase { "settingAfterPreset", {}, { "--preset", "Driven", "--set", "drive=3" },
                       [] (juce::AudioProcessor& p) { factoryDriven (p); setParameter (p, "drive", 3.0f); }, "" },
    PresetRenderCase { "missingPreset", {}, { "--preset", "Nothing" }, {}, "no preset called 'Nothing'" },
    PresetRenderCase { "damagedPreset",
                       [] (const juce::File& home) { writeUserPreset (home, "Broken", 1.0f);
                                                     ASSERT_TRUE (userPresetFile (home, "Broken").replaceWithText ("<PARAMETERS/>")); },
                       { "--preset", "Broken" }, {}, "preset 'Broken' is damaged" },
    PresetRenderCase { "emptyName", {}, { "--preset=" }, {}, "needs a preset name" },
    PresetRenderCase { "presetAndState", [] (const juce::File& home) { writeUserPreset (home, "A", 1.0f); },
                       { "--preset", "A", "--state", "x.state" }, {}, "use one" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

//==============================================================================
// A state saved while the player tuned in silence (TUNER and MUTE on) renders the strip's sound, as a take
// records it, with or without the tuner log.
TEST (RenderToolTunerMute, aStateWithTheMuteOnRendersTheSound)
{
    constexpr double sampleRate = 48000.0;
    ScratchFolder scratch;
    writeAudioFile (scratch / "di.wav", makeBassSignal (1, 12000, sampleRate), sampleRate, 32);

    QuorleBassStripAudioProcessor tuning;
    setParameter (tuning, "tunerOn", 1.0f);
    setParameter (tuning, "tunerMute", 1.0f);
    juce::MemoryBlock state;
    tuning.getStateInformation (state);
    ASSERT_TRUE ((scratch / "tuning.state").replaceWithData (state.getData(), state.getSize()));

    const auto expected =
        renderInProcess (readAudioFile (scratch / "di.wav").audio, sampleRate, 512,
                         [] (juce::AudioProcessor& processor) { setParameter (processor, "tunerOn", 1.0f); });
    ASSERT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

    for (const auto withLog : { false, true })
    {
        SCOPED_TRACE (withLog ? "with the tuner log" : "without the tuner log");
        juce::StringArray args;
        if (withLog)
            args.addArray (juce::StringArray { "--tuner-log", "tuner.csv" });
        args.addArray (juce::StringArray { "--block", "512", "--state", "tuning.state", "di.wav", "out.wav" });
        const auto result = runRenderTool (args, scratch.getFolder());
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (isBitIdentical (readAudioFile (scratch / "out.wav").audio, expected));
    }
}

//==============================================================================
namespace
{
/** Where the special thing stands for the tool. */
enum class SpecialTarget
{
    stateFile,
    askedPreset,
    otherPreset
};

class RenderToolSpecialFile : public ::testing::TestWithParam<std::tuple<FileTraps::Trap, SpecialTarget>>
{
};
} // namespace

// --state or --preset naming a pipe, a device, a folder, a dangling link or an overlong file ends the tool at
// once with one line and exit code 1, before any output exists; such a file beside the preset asked for does
// not stop it. The tool runs under `timeout`, so a hang fails the case instead of leaving a process behind.
TEST_P (RenderToolSpecialFile, refusesWithOneLineOrRendersPastIt)
{
    const auto& [special, target] = GetParam();
    ScratchFolder scratch;
    writeAudioFile (scratch / "di.wav", makeBassSignal (1, 4800, 48000.0), 48000.0, 32);
    const auto presetFolder = scratch.getFolder().getChildFile (".config/Quorle Audio/Presets");
    ASSERT_TRUE (presetFolder.createDirectory().wasOk());

    juce::String options;
    if (target == SpecialTarget::stateFile)
    {
        special.plant (scratch / "odd.state", StateBlobReader::maxBlobBytes);
        options = "--state odd.state";
    }
    else
    {
        special.plant (presetFolder.getChildFile ("Odd.qbspreset"), PresetStore::maxFileBytes);
        options = target == SpecialTarget::askedPreset ? "--preset Odd" : "--preset Driven";
    }

    const auto result =
        runShell ("timeout -s KILL 60 \"$QUORLE_RENDER\" " + options + " di.wav out.wav", scratch.getFolder());

    if (target == SpecialTarget::otherPreset)
    {
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE ((scratch / "out.wav").existsAsFile());
        return;
    }

    const auto isFolderPreset = target == SpecialTarget::askedPreset && juce::String (special.name) == "directory";
    const auto expected = target == SpecialTarget::stateFile ? "quorle-render: cannot read state file '"
                        : isFolderPreset                     ? "quorle-render: no preset called 'Odd'"
                                                             : "quorle-render: preset 'Odd' is damaged (";
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_TRUE (result.err.startsWith (expected)) << result.err;
    EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
    EXPECT_FALSE ((scratch / "out.wav").exists());
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderToolSpecialFile,
                          ::testing::Combine (::testing::ValuesIn (FileTraps::all()),
                                              ::testing::Values (SpecialTarget::stateFile, SpecialTarget::askedPreset,
                                                                 SpecialTarget::otherPreset)),
                          [] (const auto& testInfo)
                          {
                              const auto target = std::get<1> (testInfo.param);
                              return std::string (std::get<0> (testInfo.param).name)
                                   + (target == SpecialTarget::stateFile     ? "AsState"
                                      : target == SpecialTarget::askedPreset ? "AsAskedPreset"
                                                                             : "BesideAskedPreset");
                          });

//==============================================================================
// A state file saved while the engine was a studio switch, and every --set form of the engine: the render is
// exactly the processor's with that engine (stored 1 stays studio; stored 0 with downtune on now plays LIVE).
namespace
{
struct EngineRenderCase
{
    const char* name;
    /** The stored value in a --state file written with the old switch, or empty for none. */
    const char* storedValue;
    /** A --set of the engine applied after it, or empty for none. */
    const char* setting;
    /** The engine's stored index the render must use; -1 when the tool must refuse. */
    int engine;
};

void PrintTo (const EngineRenderCase& c, std::ostream* out)
{
    *out << c.name;
}

class RenderToolEngine : public ::testing::TestWithParam<EngineRenderCase>
{
};
} // namespace

TEST_P (RenderToolEngine, rendersWithTheEngineTheStateOrSettingMeant)
{
    const auto& c = GetParam();
    constexpr double sampleRate = 48000.0;
    ScratchFolder scratch;
    writeAudioFile (scratch / "di.wav", makeBassSignal (1, 24000, sampleRate), sampleRate, 32);

    juce::StringArray options { "--block", "256", "--set", "downTuneOn=on" };
    if (juce::String (c.storedValue).isNotEmpty())
    {
        // As the earlier processor wrote it: downtune on, the studio switch at its stored value.
        const auto blob = makeBlob (
            stateXml (param ("downTuneOn", "1") + param ("downTuneStudio", c.storedValue) + param ("bass", "7")));
        ASSERT_TRUE ((scratch / "old.state").replaceWithData (blob.getData(), blob.getSize()));
        options.addArray ({ "--state", "old.state" });
    }
    if (juce::String (c.setting).isNotEmpty())
        options.addArray ({ "--set", c.setting });
    options.addArray ({ "di.wav", "out.wav" });

    const auto result = runRenderTool (options, scratch.getFolder());
    if (c.engine < 0)
    {
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.err.contains ("live | studio | spectral")) << result.err;
        EXPECT_FALSE ((scratch / "out.wav").exists());
        return;
    }

    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto hasState = juce::String (c.storedValue).isNotEmpty();
    const auto expected = renderInProcess (readAudioFile (scratch / "di.wav").audio, sampleRate, 256,
                                           [&] (juce::AudioProcessor& processor)
                                           {
                                               setParameter (processor, "downTuneOn", 1.0f);
                                               setParameter (processor, "downTuneStudio", (float) c.engine);
                                               if (hasState)
                                                   setParameter (processor, "bass", 7.0f);
                                           });
    EXPECT_TRUE (isBitIdentical (readAudioFile (scratch / "out.wav").audio, expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, RenderToolEngine, ::testing::Values (
    EngineRenderCase { "oldStateStudioOff",       "0", "", StripParameters::engineLive },
    EngineRenderCase { "oldStateStudioOn",        "1", "", StripParameters::engineStudio },
    EngineRenderCase { "oldStateStudioOnAsFloat", "1.0", "", StripParameters::engineStudio },
    EngineRenderCase { "defaultIsLive",           "", "", StripParameters::engineLive },
    EngineRenderCase { "setLive",                 "1", "downTuneStudio=live", StripParameters::engineLive },
    EngineRenderCase { "setSpectralByName",       "", "downTuneStudio=Spectral", StripParameters::engineSpectral },
    EngineRenderCase { "setStudioByName",         "", "downTuneStudio=STUDIO", StripParameters::engineStudio },
    EngineRenderCase { "setSpectralByNumber",     "", "downTuneStudio=2", StripParameters::engineSpectral },
    EngineRenderCase { "setStudioByNumber",       "", "downTuneStudio=1", StripParameters::engineStudio },
    EngineRenderCase { "setLiveByNumber",         "1", "downTuneStudio=0", StripParameters::engineLive },
    EngineRenderCase { "setOldSwitchOnIsStudio",  "", "downTuneStudio=on", StripParameters::engineStudio },
    EngineRenderCase { "setOldSwitchOffIsLive",   "1", "downTuneStudio=off", StripParameters::engineLive },
    EngineRenderCase { "setUnknownName",          "", "downTuneStudio=fast", -1 },
    EngineRenderCase { "setNumberOutOfRange",     "", "downTuneStudio=3", -1 },
    EngineRenderCase { "setFractionalNumber",     "", "downTuneStudio=1.5", -1 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on
