#include "PluginTestSupport.h"

#include "plugin/lv2/Lv2Ports.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <map>

using namespace PluginTestSupport;

namespace
{
/** One statement of an N-Triples dump: subject, predicate and object as sordi prints them. */
struct Triple
{
    juce::String subject, predicate, object;
};

/** Every statement of the bundle's Turtle files, parsed by sord (not by us). */
std::vector<Triple> bundleTriples()
{
    std::vector<Triple> triples;

    for (const auto& file : lv2Bundle().findChildFiles (juce::File::findFiles, false, "*.ttl"))
    {
        juce::String dump;
        EXPECT_EQ (runProgram ({ "sordi", file.getFullPathName() }, dump), 0) << dump;

        for (const auto& line : juce::StringArray::fromLines (dump))
        {
            // "S P O ." with S and P free of spaces; O may be a literal with spaces.
            const auto subject = line.upToFirstOccurrenceOf (" ", false, false);
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
            const auto predicate = rest.upToFirstOccurrenceOf (" ", false, false);
            const auto object =
                rest.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" .", false, false);

            if (subject.isNotEmpty() && object.isNotEmpty())
                triples.push_back ({ subject, predicate, object });
        }
    }

    return triples;
}

// The subject is passed as printed, brackets included, but the predicate as a bare URI that gets
// its brackets here. Duplicates are kept, so callers can check that a statement occurs once; no
// match gives an empty array.
juce::StringArray objectsOf (const std::vector<Triple>& triples, const juce::String& subject, const char* predicate)
{
    juce::StringArray objects;
    for (const auto& triple : triples)
        if (triple.subject == subject && triple.predicate == juce::String ("<") + predicate + ">")
            objects.add (triple.object);

    return objects;
}

/** The value of an xsd:integer literal, or -1. */
int integerLiteral (const juce::String& object)
{
    // The -1 also fails the version checks below: it is not above 0, and -1 % 2 is -1 in C++, not
    // 0.
    if (! object.endsWith ("^^<http://www.w3.org/2001/XMLSchema#integer>"))
        return -1;

    return object.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false).getIntValue();
}

const juce::String plugin = juce::String ("<") + Lv2Ports::pluginUri + ">";
} // namespace

//==============================================================================
TEST (Lv2Bundle, passesLv2ValidateWithoutErrorsOrWarnings)
{
    // lv2_validate splits its arguments at spaces, so this also holds the bundle's folder name to having none.
    const auto files = lv2Bundle().findChildFiles (juce::File::findFiles, false, "*.ttl");
    // Without this an empty or misplaced bundle would run the validator with no files to check.
    ASSERT_GE (files.size(), 2);

    juce::StringArray command { "lv2_validate" };
    for (const auto& file : files)
        command.add (file.getFullPathName());

    juce::String report;
    EXPECT_EQ (runProgram (command, report), 0) << report;
    // The summary must be there, so a tool that exits with 0 without checking anything does not
    // pass. The search for "error:" below needs its colon, since this summary itself contains
    // "errors".
    EXPECT_TRUE (report.contains ("Found 0 errors among")) << report;
    EXPECT_FALSE (report.containsIgnoreCase ("warning")) << report;
    EXPECT_FALSE (report.containsIgnoreCase ("error:")) << report;
}

TEST (Lv2Bundle, namesItsMaintainerLicenseAndAReleaseVersion)
{
    juce::String report;
    ASSERT_EQ (runHost ({ "lv2info", Lv2Ports::pluginUri }, report), 0) << report;
    EXPECT_TRUE (report.contains ("Author:            Quorle Audio")) << report;

    const auto triples = bundleTriples();
    EXPECT_EQ (objectsOf (triples, plugin, "http://usefulinc.com/ns/doap#license"),
               juce::StringArray { "<https://spdx.org/licenses/GPL-3.0-or-later>" });

    // A maintainer is a project's: the plug-in names its project, which names the maintainer.
    const auto project = juce::String ("<") + Lv2Ports::projectUri + ">";
    EXPECT_EQ (objectsOf (triples, plugin, LV2_CORE__project), juce::StringArray { project });
    EXPECT_EQ (objectsOf (triples, project, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
               juce::StringArray { "<http://usefulinc.com/ns/doap#Project>" });
    const auto maintainers = objectsOf (triples, project, "http://usefulinc.com/ns/doap#maintainer");
    ASSERT_EQ (maintainers.size(), 1);
    EXPECT_EQ (objectsOf (triples, maintainers[0], "http://xmlns.com/foaf/0.1/name"),
               juce::StringArray { "\"Quorle Audio\"" });

    // Hosts may hide a plug-in whose minor version is 0 or either number odd: those mark development versions.
    const auto minor = objectsOf (triples, plugin, "http://lv2plug.in/ns/lv2core#minorVersion");
    const auto micro = objectsOf (triples, plugin, "http://lv2plug.in/ns/lv2core#microVersion");
    ASSERT_EQ (minor.size(), 1);
    ASSERT_EQ (micro.size(), 1);
    EXPECT_GT (integerLiteral (minor[0]), 0) << minor[0];
    EXPECT_EQ (integerLiteral (minor[0]) % 2, 0) << minor[0];
    EXPECT_GE (integerLiteral (micro[0]), 0) << micro[0];
    EXPECT_EQ (integerLiteral (micro[0]) % 2, 0) << micro[0];
}

// Hosts list plug-ins by the class lilv gives them; a type from outside the LV2 class tree (a doap:Project)
// would be taken as the class and shown under that vocabulary's label.
TEST (Lv2Bundle, isFiledUnderAnLv2PluginClass)
{
    auto* world = lilv_world_new();
    // The system's LV2 folder first: it holds the class tree that lilv resolves the class against.
    auto* path = lilv_new_string (world, ("/usr/lib/lv2:" + lv2Folder().getFullPathName()).toRawUTF8());
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_world_load_all (world);

    auto* pluginUri = lilv_new_uri (world, Lv2Ports::pluginUri);
    const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), pluginUri);
    EXPECT_NE (found, nullptr);

    if (found != nullptr)
    {
        const auto* pluginClass = lilv_plugin_get_class (found);
        const juce::String classUri = lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass));
        EXPECT_EQ (classUri, LV2_CORE__AmplifierPlugin);
        EXPECT_TRUE (classUri.startsWith (LV2_CORE_PREFIX)) << classUri;
        EXPECT_EQ (juce::String (lilv_node_as_string (lilv_plugin_class_get_label (pluginClass))), "Amplifier Plugin");
        EXPECT_EQ (juce::String (lilv_node_as_uri (lilv_plugin_class_get_parent_uri (pluginClass))),
                   LV2_CORE__DynamicsPlugin);
    }

    lilv_node_free (pluginUri);
    lilv_node_free (path);
    lilv_world_free (world);

    // The plug-in's types are the LV2 ones alone; its doap name stays.
    const auto triples = bundleTriples();
    // The manifest names the plug-in's type too.
    auto types = objectsOf (triples, plugin, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    types.removeDuplicates (false);
    types.sort (false);
    EXPECT_EQ (types, (juce::StringArray { "<" LV2_CORE__AmplifierPlugin ">", "<" LV2_CORE__Plugin ">" }));
    EXPECT_EQ (objectsOf (triples, plugin, "http://usefulinc.com/ns/doap#name"),
               juce::StringArray { "\"Quorle Bass Strip\"" });
}

TEST (Lv2Bundle, declaresTheMeterPortsAsOutputControlsWithRangesAndUnits)
{
    struct Expected
    {
        const char* symbol;
        const char* minimum;
        const char* maximum;
        /** The units extension's name, or empty. */
        const char* unit;
        bool toggled;
    };

    const std::vector<Expected> table {
        { "tunerFrequency", "0.0", "2000.0", "hz", false }, { "tunerCents", "-50.0", "50.0", "cent", false },
        { "inputLevel", "-80.0", "12.0", "db", false },     { "gainReduction", "0.0", "24.0", "db", false },
        { "outputLevel", "-80.0", "12.0", "db", false },    { "outputClip", "0.0", "1.0", "", true },
    };

    const auto triples = bundleTriples();
    const auto lv2 = [] (const char* name) { return juce::String ("http://lv2plug.in/ns/lv2core#") + name; };
    const auto decimal = [] (const char* value)
    { return juce::String ("\"") + value + "\"^^<http://www.w3.org/2001/XMLSchema#decimal>"; };

    for (const auto& expected : table)
    {
        SCOPED_TRACE (expected.symbol);

        juce::String port;
        for (const auto& triple : triples)
            if (triple.predicate == "<" + lv2 ("symbol") + ">"
                && triple.object == "\"" + juce::String (expected.symbol) + "\"")
                port = triple.subject;
        ASSERT_TRUE (port.isNotEmpty());
        EXPECT_TRUE (objectsOf (triples, plugin, lv2 ("port").toRawUTF8()).contains (port));

        const auto types = objectsOf (triples, port, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        EXPECT_TRUE (types.contains ("<" + lv2 ("OutputPort") + ">")) << types.joinIntoString (" ");
        EXPECT_TRUE (types.contains ("<" + lv2 ("ControlPort") + ">")) << types.joinIntoString (" ");

        EXPECT_EQ (objectsOf (triples, port, lv2 ("minimum").toRawUTF8()),
                   juce::StringArray { decimal (expected.minimum) });
        EXPECT_EQ (objectsOf (triples, port, lv2 ("maximum").toRawUTF8()),
                   juce::StringArray { decimal (expected.maximum) });

        const auto units = objectsOf (triples, port, "http://lv2plug.in/ns/extensions/units#unit");
        if (juce::String (expected.unit).isEmpty())
            EXPECT_TRUE (units.isEmpty()) << units.joinIntoString (" ");
        else
            EXPECT_EQ (units, juce::StringArray { "<http://lv2plug.in/ns/extensions/units#"
                                                  + juce::String (expected.unit) + ">" });

        EXPECT_EQ (objectsOf (triples, port, lv2 ("portProperty").toRawUTF8()).contains ("<" + lv2 ("toggled") + ">"),
                   expected.toggled);
    }
}

// The engine port, once the studio switch's toggled port: an integer enumeration whose values are the
// engine's stored indices, so a session that stored 0 or 1 for the switch keeps LIVE or STUDIO.
TEST (Lv2Bundle, declaresTheEnginePortAsAnEnumerationOfItsThreeEngines)
{
    const auto triples = bundleTriples();
    const auto lv2 = [] (const char* name) { return juce::String ("http://lv2plug.in/ns/lv2core#") + name; };

    juce::String port;
    for (const auto& triple : triples)
        if (triple.predicate == "<" + lv2 ("symbol") + ">" && triple.object == "\"downTuneStudio\"")
            port = triple.subject;
    ASSERT_TRUE (port.isNotEmpty());
    EXPECT_EQ (objectsOf (triples, port, lv2 ("index").toRawUTF8()),
               juce::StringArray { "\"" + juce::String (Lv2Ports::parameterPort (20))
                                   + "\"^^<http://www.w3.org/2001/XMLSchema#integer>" });
    EXPECT_EQ (objectsOf (triples, port, lv2 ("name").toRawUTF8()), juce::StringArray { "\"Downtune Engine\"" });

    const auto properties = objectsOf (triples, port, lv2 ("portProperty").toRawUTF8());
    EXPECT_TRUE (properties.contains ("<" + lv2 ("enumeration") + ">")) << properties.joinIntoString (" ");
    EXPECT_TRUE (properties.contains ("<" + lv2 ("integer") + ">")) << properties.joinIntoString (" ");
    EXPECT_FALSE (properties.contains ("<" + lv2 ("toggled") + ">"));

    std::map<juce::String, int> points;
    for (const auto& point : objectsOf (triples, port, lv2 ("scalePoint").toRawUTF8()))
    {
        const auto labels = objectsOf (triples, point, "http://www.w3.org/2000/01/rdf-schema#label");
        const auto values = objectsOf (triples, point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        ASSERT_EQ (labels.size(), 1);
        ASSERT_EQ (values.size(), 1);
        points[labels[0]] = integerLiteral (values[0]);
    }
    EXPECT_EQ (points, (std::map<juce::String, int> { { "\"LIVE\"", 0 }, { "\"STUDIO\"", 1 }, { "\"SPECTRAL\"", 2 } }));
}
