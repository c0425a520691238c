/*
 * Holds the LV2 bundle's presets and the VST3's programs to the factory list, by name and by the
 * state they produce. The reference is a state blob from a fresh processor that had its tuner set
 * and then chose the program. The LV2 side reads presets through lilv, writes their port values
 * into a running instance and compares its saved state. The VST3 side selects programs in a hosted
 * plug-in and digs the component's state out of the host's. On both sides the tuner is set before
 * the sound is loaded, so a preset that touched it would change the bytes compared.
 */
#include "Lv2TestHost.h"
#include "PluginTestSupport.h"

#include "plugin/lv2/Lv2Ports.h"
#include "presets/FactoryPresets.h"
#include "presets/FactoryProgramsProcessor.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>

using namespace PluginTestSupport;

namespace
{
// The order is that of FactoryPresets::all(), and programBlob uses a name's position here as the
// program number.
juce::StringArray factoryNames()
{
    juce::StringArray names;
    for (const auto& preset : FactoryPresets::all())
        names.add (preset.name);
    return names;
}

/** The tuner as a player has set it before loading a preset; presets leave it so. */
struct TunerSetting
{
    // Serves both as the processor's parameter ID and as the LV2 port symbol; the VST3 test
    // searches by name instead.
    const char* id;
    const char* name;
    float value; // in the parameter's own units
};

const TunerSetting tunerSettings[] = { { "tunerOn", "Tuner On", 1.0f },
                                       { "tunerMute", "Tuner Mute", 1.0f },
                                       { "tunerReference", "Tuner Reference", 436.0f } };

/** The processor's state after choosing a program with the tuner set as above: what loading the preset of
    that name must give. */
juce::MemoryBlock programBlob (const juce::String& name)
{
    FactoryProgramsProcessor processor;
    for (const auto& setting : tunerSettings)
        if (auto* parameter = processor.parameters.find (setting.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    // The program comes after the tuner settings so that the blob shows what choosing it leaves
    // alone. An unknown name would give index -1, so callers pass names already known to be in the
    // list.
    processor.setCurrentProgram (factoryNames().indexOf (name));
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

/** One LV2 preset as lilv reads it from the bundle: its label and each port's value. */
struct Lv2Preset
{
    juce::String label;
    // Keyed by port symbol, which the LV2 test passes straight to setControl.
    std::map<juce::String, float> portValues;
};

// The labels and values are copied out, so the result outlives the lilv world freed at the end.
std::vector<Lv2Preset> lv2PresetsThroughLilv (LV2_URID_Map& map)
{
    std::vector<Lv2Preset> presets;
    auto* world = lilv_world_new();
    auto* path = lilv_new_string (world, lv2Folder().getFullPathName().toRawUTF8());
    // Set before loading, so that lilv searches this folder and not the system's installed
    // bundles.
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_world_load_all (world);

    auto* pluginUri = lilv_new_uri (world, Lv2Ports::pluginUri);
    auto* presetClass = lilv_new_uri (world, "http://lv2plug.in/ns/ext/presets#Preset");

    if (const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri))
    {
        auto* related = lilv_plugin_get_related (plugin, presetClass);
        LILV_FOREACH (nodes, i, related)
        {
            const auto* presetUri = lilv_nodes_get (related, i);
            // Loading the world reads the bundles' manifests; a preset's own data has to be loaded
            // before a state can be made from it.
            lilv_world_load_resource (world, presetUri);
            auto* state = lilv_state_new_from_world (world, &map, presetUri);
            // A preset that yields no state is left out, and the caller's count against the
            // factory list then fails.
            if (state == nullptr)
                continue;

            Lv2Preset preset;
            preset.label = juce::String::fromUTF8 (lilv_state_get_label (state));
            lilv_state_emit_port_values (
                state,
                [] (const char* symbol, void* user, const void* value, uint32_t size, uint32_t)
                {
                    auto& values = static_cast<Lv2Preset*> (user)->portValues;
                    // The value's size alone picks the type: eight bytes are read as a double, any
                    // other size as a float.
                    values[symbol] = size == sizeof (double) ? (float) *static_cast<const double*> (value)
                                                             : *static_cast<const float*> (value);
                },
                &preset);
            presets.push_back (preset);
            lilv_state_free (state);
        }
        lilv_nodes_free (related);
    }

    lilv_node_free (presetClass);
    lilv_node_free (pluginUri);
    lilv_node_free (path);
    lilv_world_free (world);
    return presets;
}
} // namespace

//==============================================================================
TEST (Lv2Presets, lv2infoListsEveryFactoryPreset)
{
    juce::String report;
    ASSERT_EQ (runHost ({ "lv2info", Lv2Ports::pluginUri }, report), 0) << report;
    const auto presets =
        report.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("Port 0:", false, false);

    juce::StringArray listed;
    listed.addTokens (presets, "\n", "");
    listed.trim();
    listed.removeEmptyStrings();
    // Both lists are sorted because only the set of names matters here, not the order in which the
    // tool prints them.
    listed.sort (false);
    auto expected = factoryNames();
    expected.sort (false);
    EXPECT_EQ (listed, expected) << report;
}

// A host loading a preset sets the plug-in's control ports of the sound to the preset's values; the plug-in
// then holds exactly the processor's program of the same name, with the tuner as the player had it.
TEST (Lv2Presets, eachLoadedThroughLilvGivesTheProcessorsProgram)
{
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);
    const auto presets = lv2PresetsThroughLilv (host.map);
    ASSERT_EQ ((int) presets.size(), factoryNames().size());

    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.label.toStdString());
        // Stops before programBlob would look up a label that has no program.
        ASSERT_TRUE (factoryNames().contains (preset.label));
        // Every port of the sound, none of the tuner's.
        EXPECT_EQ ((int) preset.portValues.size(), numLv2Controls - (int) std::size (tunerSettings));
        for (const auto& setting : tunerSettings)
            EXPECT_EQ (preset.portValues.count (setting.id), 0u) << setting.id;

        Lv2Instance instance (host);
        ASSERT_NE (instance.handle, nullptr);
        // A run with drive moved puts a different sound into effect first, so the preset has to
        // replace it and cannot pass on an untouched instance.
        instance.setControl ("drive", 23.0f);
        for (const auto& setting : tunerSettings)
            instance.setControl (setting.id, setting.value);
        instance.run();
        for (const auto& [symbol, value] : preset.portValues)
            instance.setControl (symbol, value);
        instance.run();
        EXPECT_EQ (instance.saveState(), programBlob (preset.label));
    }
}

//==============================================================================
TEST (Vst3Programs, areTheFactoryPresetsAndSetTheSoundButNotTheTuner)
{
    juce::String error;
    auto plugin = loadVst3 (error);
    ASSERT_NE (plugin, nullptr) << error;

    juce::StringArray names;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        names.add (plugin->getProgramName (i));
    // Order counts here, since the index is the program number used below.
    EXPECT_EQ (names, factoryNames());

    // The plug-in's own state, which the host reads back from its component, holds the program's values.
    for (int program = (int) names.size() - 1; program >= 0; --program)
    {
        SCOPED_TRACE (names[program].toStdString());
        // Repeated for every program; the parameters are matched by display name, and
        // getValueForText turns a value such as 436 into the normalised one the host sets.
        for (const auto& setting : tunerSettings)
            for (auto* parameter : plugin->getParameters())
                if (parameter->getName (100) == setting.name)
                    parameter->setValueNotifyingHost (parameter->getValueForText (juce::String (setting.value)));
        plugin->setCurrentProgram (program);
        EXPECT_EQ (plugin->getCurrentProgram(), program);

        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        juce::MemoryBlock component;
        // The hosted plug-in's state is XML in JUCE's binary wrapping, with the component's part
        // as base64 text. If either step fails, component stays empty and the size check below
        // fails.
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (const auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());

        const auto expected = programBlob (names[program]);
        // The component's state may run on past the processor's, so only the leading bytes are
        // compared; this check keeps that copy within the data.
        ASSERT_GE (component.getSize(), expected.getSize());
        EXPECT_EQ (juce::MemoryBlock (component.getData(), expected.getSize()), expected);
    }
}
