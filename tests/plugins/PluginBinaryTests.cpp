/*
 * Checks the built plug-in binaries and the way they were compiled, without loading them. One test
 * lists each binary's dynamic symbols with nm and compares them with the expected entry points.
 * The other two parse the build's compile commands into source, object and definitions, then
 * recognise the CMake target by the folder in the object path. The binaries and the compile
 * commands must therefore exist before the tests run, and renaming a target means changing the
 * paths here.
 */
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace PluginTestSupport;

namespace
{
struct PluginBinary
{
    const char* format;
    juce::File file;
    // The complete set of symbols the binary may export; the order does not matter, as both sides
    // are sorted before comparing.
    juce::StringArray entryPoints;
};

std::vector<PluginBinary> pluginBinaries()
{
    return {
        { "VST3",
          vst3Bundle().getChildFile ("Contents/x86_64-linux/Quorle Bass Strip.so"),
          { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { "LV2", lv2Bundle().getChildFile ("quorle_bass_strip.so"), { "lv2_descriptor", "lv2ui_descriptor" } },
    };
}

struct Compilation
{
    juce::String source, object;
    juce::StringArray definitions;
};

/** Every compilation of the build, from its compile commands. */
std::vector<Compilation> compilations()
{
    std::vector<Compilation> result;
    // A missing or unreadable file gives a value that is no array, so the result is empty; callers
    // must assert that they found something.
    const auto database = juce::JSON::parse (juce::File (QUORLE_COMPILE_COMMANDS));

    if (const auto* entries = database.getArray())
    {
        for (const auto& entry : *entries)
        {
            juce::StringArray arguments;
            // Splits at spaces but keeps quoted text together, so a quoted path containing spaces
            // remains one argument.
            arguments.addTokens (entry["command"].toString(), " ", "\"");

            // The object is the argument after -o: for "c++ -DA=1 -o x.o -c x.cpp" that is x.o,
            // and the definitions become just -DA=1.
            Compilation compilation { entry["file"].toString(), arguments[arguments.indexOf ("-o") + 1], {} };
            for (const auto& argument : arguments)
                if (argument.startsWith ("-D"))
                    compilation.definitions.add (argument);

            result.push_back (compilation);
        }
    }

    return result;
}

bool isPluginCompilation (const Compilation& compilation)
{
    // The slash and the .dir/ ending keep the names apart: /quorle_plugin.dir/ does not match an
    // object under /quorle_plugin_VST3.dir/.
    for (const auto* target : { "/quorle_plugin.dir/", "/quorle_plugin_VST3.dir/", "/quorle_plugin_LV2.dir/" })
        if (compilation.object.contains (target))
            return true;

    return false;
}
} // namespace

TEST (PluginBinaries, exportNothingButTheirEntryPoints)
{
    for (const auto& binary : pluginBinaries())
    {
        SCOPED_TRACE (binary.format);
        ASSERT_TRUE (binary.file.existsAsFile()) << binary.file.getFullPathName();

        juce::String table;
        // Reads the dynamic table, which is what a host's dlsym can see, and leaves out symbols
        // the binary merely imports.
        ASSERT_EQ (runProgram ({ "nm", "-D", "--defined-only", binary.file.getFullPathName() }, table), 0) << table;

        juce::StringArray exported;
        for (const auto& line : juce::StringArray::fromLines (table))
        {
            // The name follows the last space: "0000000000001120 T lv2_descriptor" gives
            // lv2_descriptor.
            const auto name = line.fromLastOccurrenceOf (" ", false, false);
            // These three mark section boundaries and come from the linker, not from the plug-in's
            // code.
            if (name.isNotEmpty() && ! juce::StringArray { "__bss_start", "_edata", "_end" }.contains (name))
                exported.add (name);
        }

        exported.sort (false);
        auto expected = binary.entryPoints;
        expected.sort (false);
        EXPECT_EQ (exported, expected) << table;
    }
}

TEST (PluginBinaries, compileOnlyTheirWrappersAndTakeJuceFromQuorleCore)
{
    const juce::String wrapperSources = "/juce_audio_plugin_client/";
    // The trailing slash keeps a sibling folder whose name merely begins with plugin from
    // matching.
    const auto pluginSources = juce::File (QUORLE_SOURCE_DIR).getChildFile ("plugin").getFullPathName() + "/";
    const auto all = compilations();
    ASSERT_FALSE (all.empty());

    for (const auto* target : { "/quorle_plugin.dir/", "/quorle_plugin_VST3.dir/", "/quorle_plugin_LV2.dir/" })
    {
        SCOPED_TRACE (target);
        auto count = 0;

        for (const auto& compilation : all)
        {
            if (! compilation.object.contains (target))
                continue;

            ++count;
            EXPECT_TRUE (compilation.source.contains (wrapperSources) || compilation.source.startsWith (pluginSources))
                << compilation.source;
        }

        // Without this, a renamed target would match no compilation and the loop would pass having
        // checked nothing.
        EXPECT_GT (count, 0);
    }

    // Each of JUCE's module sources is compiled once, into quorle_juce.
    std::map<juce::String, int> timesCompiled;
    // Picks JUCE's module sources by path, leaving out the plug-in wrappers and whatever lies in
    // the project's own source folder.
    for (const auto& [source, object, definitions] : all)
        if (source.contains ("/juce_") && ! source.contains (wrapperSources) && ! source.startsWith (QUORLE_SOURCE_DIR))
        {
            EXPECT_TRUE (object.contains ("/quorle_juce.dir/")) << source << " -> " << object;
            ++timesCompiled[source];
        }

    // A lower bound against a filter that finds too little; the check for single compilation would
    // pass on an empty map.
    EXPECT_GE (timesCompiled.size(), 11u);
    for (const auto& [source, times] : timesCompiled)
        EXPECT_EQ (times, 1) << source;
}

TEST (PluginBinaries, compileTheirWrappersWithQuorleJucesConfiguration)
{
    // JUCE's inline code is compiled both into quorle_juce and into the wrappers; the linker keeps
    // one copy, which is only sound when both saw the same configuration.
    const auto all = compilations();
    // The first quorle_juce compilation found stands for the whole library, and its definitions
    // become the reference.
    const auto library = std::find_if (all.begin(), all.end(),
                                       [] (const Compilation& compilation)
                                       { return compilation.object.contains ("/quorle_juce.dir/"); });
    ASSERT_NE (library, all.end());
    // Shows that the definitions were really parsed; an empty list would let every wrapper pass.
    ASSERT_TRUE (library->definitions.contains ("-DJUCE_PLUGINHOST_VST3=1"));

    auto count = 0;
    for (const auto& compilation : all)
    {
        if (! isPluginCompilation (compilation))
            continue;

        ++count;
        SCOPED_TRACE (compilation.source.toStdString());
        // Goes one way only, so wrappers may add definitions of their own. Whole arguments are
        // compared, so -DA=0 does not satisfy -DA=1.
        for (const auto& definition : library->definitions)
            EXPECT_TRUE (compilation.definitions.contains (definition)) << definition;
    }

    EXPECT_GT (count, 0);
}
