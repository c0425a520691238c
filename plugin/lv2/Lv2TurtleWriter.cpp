/*
 * Builds the text of the LV2 bundle's Turtle files and writes them to disk. The port helpers each
 * return one port's properties without the surrounding brackets, and the plug-in description joins
 * these fragments into its port list. Port indices come from Lv2Ports, so the text follows the
 * same layout as code that numbers ports through that header. Parameter IDs serve as port symbols
 * in the description and again in the presets, which refer to ports by symbol alone. Preset URIs
 * tie the manifest to the presets file in the same way, so both take them from one function.
 */
#include "plugin/lv2/Lv2TurtleWriter.h"

#include "plugin/lv2/Lv2Ports.h"
#include "presets/FactoryPresets.h"
#include "presets/FactoryProgramsProcessor.h"

#include <cstdio>

namespace
{
/** A decimal literal that reads back as the same float. */
juce::String decimal (float value)
{
    // Nine significant digits are enough to bring any finite float back unchanged, and the longest
    // such text, with sign, point and exponent, fits well within 32 characters.
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) value);

    // Turtle reads bare digits as an integer, so a whole number gets a fraction: 20000 prints as
    // "20000" and becomes "20000.0". Text that already has a point or an exponent, such as "0.5"
    // or "1e+09", stays as printed.
    juce::String result (text);
    if (! result.containsAnyOf (".en"))
        result << ".0";

    return result;
}

// Maps a parameter's label to a term of the LV2 units vocabulary by exact, case-sensitive
// comparison. The result carries its "units:" prefix, so the file it goes into must declare that
// prefix.
juce::String unitFor (const juce::String& label)
{
    if (label == "dB")
        return "units:db";
    if (label == "ms")
        return "units:ms";
    if (label == "%")
        return "units:pc";
    if (label == "Hz")
        return "units:hz";

    // With any other label the caller leaves the unit statement out, and the port simply has no
    // unit.
    return {};
}

// Takes "Input" or "Output" as direction, which is completed to lv2:InputPort or lv2:OutputPort.
// Like the other port fragments it ends in " ;" and a newline, so further properties may follow
// it.
juce::String audioPort (const char* direction, uint32_t index, const char* symbol, const char* name)
{
    return juce::String ("        a lv2:") + direction + "Port , lv2:AudioPort ;\n" + "        lv2:index "
         + juce::String (index) + " ;\n" + "        lv2:symbol \"" + symbol + "\" ;\n" + "        lv2:name \"" + name
         + "\" ;\n";
}

/** Declares a port added after the first release as connection-optional. */
juce::String optionalIfNew (uint32_t index)
{
    // The limit falls among the first parameters: parameter 19 is port 23 and stays mandatory,
    // parameter 20 is port 24 and becomes optional. The meters start at port 27, so they are
    // optional too.
    return index >= Lv2Ports::firstOptionalPort ? "        lv2:portProperty lv2:connectionOptional ;\n" : "";
}

// Describes one parameter's control port. Nothing is escaped here: the parameter ID must itself be
// a valid LV2 symbol, and names must not contain a double quote or a backslash.
juce::String parameterPort (uint32_t index, const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();

    juce::String port;
    // JUCE keeps the default as a normalised 0..1 value, while the port works in the parameter's
    // own units, so it is converted to match the minimum and maximum. The parameter's current
    // value plays no part.
    port << "        a lv2:InputPort , lv2:ControlPort ;\n"
         << "        lv2:index " << juce::String (index) << " ;\n"
         << "        lv2:symbol \"" << parameter.getParameterID() << "\" ;\n"
         << "        lv2:name \"" << parameter.getName (256) << "\" ;\n"
         << "        lv2:default " << decimal (parameter.convertFrom0to1 (parameter.getDefaultValue())) << " ;\n"
         << "        lv2:minimum " << decimal (range.start) << " ;\n"
         << "        lv2:maximum " << decimal (range.end) << " ;\n"
         << optionalIfNew (index);

    // An optional port may already have a portProperty statement by now; repeating the predicate
    // in Turtle adds a value and replaces nothing.
    if (parameter.isBoolean())
        port << "        lv2:portProperty lv2:toggled ;\n";

    // A choice is an integer port whose values are its indices, each named by a scale point.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        port << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
        // Three choices give points with the values 0, 1 and 2, separated by commas as several
        // objects of one lv2:scalePoint statement.
        juce::StringArray points;
        for (int i = 0; i < choice->choices.size(); ++i)
            points.add ("[ rdfs:label \"" + choice->choices[i] + "\" ; rdf:value " + juce::String (i) + " ]");
        port << "        lv2:scalePoint " << points.joinIntoString (" ,\n            ") << " ;\n";
    }

    if (const auto unit = unitFor (parameter.getLabel()); unit.isNotEmpty())
        port << "        units:unit " << unit << " ;\n";

    return port;
}

// Describes one meter's output port. It states no default, because the plug-in writes the value
// and the host only reads it.
juce::String meterPort (const PluginMeters::Description& meter)
{
    // The index follows from the meter's enum value, not from its place in the list being walked.
    const auto index = Lv2Ports::meterPort (meter.meter);

    juce::String port;
    port << "        a lv2:OutputPort , lv2:ControlPort ;\n"
         << "        lv2:index " << juce::String (index) << " ;\n"
         << "        lv2:symbol \"" << meter.id << "\" ;\n"
         << "        lv2:name \"" << meter.name << "\" ;\n"
         << "        lv2:minimum " << decimal (meter.minimum) << " ;\n"
         << "        lv2:maximum " << decimal (meter.maximum) << " ;\n"
         << optionalIfNew (index);

    if (meter.isToggle)
        port << "        lv2:portProperty lv2:toggled ;\n";

    // A meter stores only the unit's local name, so the prefix is added here, unlike the
    // ready-made terms from unitFor. Null means the meter has no unit.
    if (meter.lv2Unit != nullptr)
        port << "        units:unit units:" << meter.lv2Unit << " ;\n";

    return port;
}
} // namespace

//==============================================================================
juce::Result Lv2TurtleWriter::writeBundle (const juce::File& bundleFolder, const juce::String& binaryFileName,
                                           QuorleBassStripAudioProcessor& processor)
{
    // A folder that already exists counts as success, so a bundle can be written over an earlier
    // one.
    if (const auto created = bundleFolder.createDirectory(); created.failed())
        return created;

    // The arguments select UTF-8 without a byte order mark and plain "\n" line ends, where JUCE
    // would otherwise write "\r\n".
    const auto write = [&bundleFolder] (const char* fileName, const juce::String& text)
    { return bundleFolder.getChildFile (fileName).replaceWithText (text, false, false, "\n"); };

    // Writing stops at the first file that fails; files written before it stay in the folder.
    if (! write ("manifest.ttl", manifest (binaryFileName)) || ! write (descriptionFileName, description (processor))
        || ! write (presetsFileName, presets()))
        return juce::Result::fail ("Cannot write the Turtle files in " + bundleFolder.getFullPathName());

    return juce::Result::ok();
}

// The manifest is what hosts read first to discover the bundle, so it only names the plug-in, its
// panel and the presets and points to the files with the details. Plug-in and panel name the same
// binary.
juce::String Lv2TurtleWriter::manifest (const juce::String& binaryFileName)
{
    // The name goes between angle brackets as a relative URI, where a space is not allowed: "my
    // strip.so" becomes "my%20strip.so".
    const auto binary = juce::URL::addEscapeChars (binaryFileName, false);

    juce::String text;
    text << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n"
         << "<" << Lv2Ports::pluginUri << ">\n"
         << "    a lv2:Plugin ;\n"
         << "    lv2:binary <" << binary << "> ;\n"
         << "    rdfs:seeAlso <" << descriptionFileName << "> .\n\n"
         << "<" << Lv2Ports::uiUri << ">\n"
         << "    a ui:X11UI ;\n"
         << "    ui:binary <" << binary << "> ;\n"
         << "    rdfs:seeAlso <" << descriptionFileName << "> .\n";

    // The preset class is spelled out as a full URI because this file declares no pset prefix.
    for (int i = 0; i < (int) FactoryPresets::all().size(); ++i)
        text << "\n<" << presetUri (i) << ">\n"
             << "    a <http://lv2plug.in/ns/ext/presets#Preset> ;\n"
             << "    lv2:appliesTo <" << Lv2Ports::pluginUri << "> ;\n"
             << "    rdfs:seeAlso <" << presetsFileName << "> .\n";

    return text;
}

// Lower-cases the name, drops everything but letters, digits and spaces, then turns spaces into
// hyphens: "Slap & Pop" would end in "slap--pop", and a hyphen in the name itself is lost.
// Renaming a preset therefore changes its URI, and names that differ only in dropped characters or
// case would share one. The index must lie within the factory list, as it is not checked.
juce::String Lv2TurtleWriter::presetUri (int index)
{
    const auto name = juce::String (FactoryPresets::all()[(size_t) index].name);
    return juce::String (Lv2Ports::pluginUri) + "#preset-"
         + name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ").replaceCharacter (' ', '-');
}

juce::String Lv2TurtleWriter::presets()
{
    juce::String text;
    text << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
         << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";

    // Each preset gives every control port of the sound its value, so loading one sets the strip as the
    // processor's program of the same index does; the tuner's ports are left out and keep their values.
    for (int i = 0; i < (int) FactoryPresets::all().size(); ++i)
    {
        // A new processor for each preset keeps values of the previous program from carrying over;
        // the program must be selected before the parameters are read.
        FactoryProgramsProcessor processor;
        processor.setCurrentProgram (i);

        juce::StringArray ports;
        for (const auto* parameter : processor.parameters.inIndexOrder())
            if (StripParameters::isPartOfSound (parameter->getParameterID()))
                ports.add ("        lv2:symbol \"" + parameter->getParameterID() + "\" ;\n        pset:value "
                           + decimal (parameter->convertFrom0to1 (parameter->getValue())) + "\n");

        // The separator closes one port's brackets and opens the next, so the text around the
        // joined list supplies only the first opening and the last closing bracket.
        text << "\n<" << presetUri (i) << ">\n"
             << "    a pset:Preset ;\n"
             << "    lv2:appliesTo <" << Lv2Ports::pluginUri << "> ;\n"
             << "    rdfs:label \"" << processor.getProgramName (i) << "\" ;\n"
             << "    lv2:port [\n"
             << ports.joinIntoString ("    ] , [\n") << "    ] .\n";
    }

    return text;
}

// Assembles the full description: all port fragments first, then the plug-in, its project and its
// panel as three subjects. From the processor it takes only the name and the parameters'
// definitions, so the current settings do not affect the text.
juce::String Lv2TurtleWriter::description (QuorleBassStripAudioProcessor& processor)
{
    juce::StringArray ports;
    ports.add (audioPort ("Input", Lv2Ports::audioIn, "in", "Input"));
    ports.add (audioPort ("Output", Lv2Ports::audioOutLeft, "out_left", "Output Left"));
    ports.add (audioPort ("Output", Lv2Ports::audioOutRight, "out_right", "Output Right"));
    // An integer number of frames that hosts read for delay compensation, not a control to show.
    ports.add ("        a lv2:OutputPort , lv2:ControlPort ;\n"
               "        lv2:index "
               + juce::String (Lv2Ports::latency)
               + " ;\n"
                 "        lv2:symbol \"latency\" ;\n"
                 "        lv2:name \"Latency\" ;\n"
                 "        lv2:designation lv2:latency ;\n"
                 "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI ;\n"
                 "        lv2:minimum 0 ;\n"
                 "        lv2:maximum "
               + juce::String (Lv2Ports::maxLatencySamples)
               + " ;\n"
                 "        units:unit units:frame ;\n");

    const auto& parameters = processor.parameters.inIndexOrder();
    // The qualified parameterPort gives the index, the unqualified one the text. Parameter 22 gets
    // port 26, while parameter 23 would come after the last meter. Ports may thus be listed out of
    // numerical order, which is harmless because each states its own lv2:index.
    for (size_t i = 0; i < parameters.size(); ++i)
        ports.add (parameterPort (Lv2Ports::parameterPort ((int) i), *parameters[i]));

    for (const auto& meter : Lv2Ports::meterPorts)
        ports.add (meterPort (meter));

    juce::String text;
    text << "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
         << "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
         << "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
         << "@prefix rdf:    <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         << "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix opts:   <http://lv2plug.in/ns/ext/options#> .\n"
         << "@prefix bufs:   <http://lv2plug.in/ns/ext/buf-size#> .\n"
         << "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
         << "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
         << "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n\n"
         << "<" << Lv2Ports::pluginUri
         << ">\n"
         // Hosts file a plug-in under its LV2 class: a bass amp and channel strip. The maintainer belongs
         // to the project, as only a doap:Project has one; hosts find it there.
         << "    a lv2:Plugin , lv2:AmplifierPlugin ;\n"
         << "    doap:name \"" << processor.getName() << "\" ;\n"
         << "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
         << "    lv2:project <" << Lv2Ports::projectUri << "> ;\n"
         << "    lv2:minorVersion " << juce::String (Lv2Ports::minorVersion) << " ;\n"
         << "    lv2:microVersion " << juce::String (Lv2Ports::microVersion) << " ;\n"
         << "    lv2:optionalFeature lv2:hardRTCapable , opts:options ;\n"
         << "    opts:supportedOption bufs:maxBlockLength ;\n"
         << "    lv2:extensionData state:interface ;\n"
         << "    ui:ui <" << Lv2Ports::uiUri << "> ;\n"
         << "    lv2:port [\n"
         << ports.joinIntoString ("    ] , [\n") << "    ] .\n\n"
         << "<" << Lv2Ports::projectUri << ">\n"
         << "    a doap:Project ;\n"
         << "    doap:name \"" << processor.getName() << "\" ;\n"
         << "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
         << "    doap:maintainer [\n"
         << "        a foaf:Organization ;\n"
         << "        foaf:name \"" << Lv2Ports::maintainerName << "\"\n"
         << "    ] .\n\n"
         // The panel works on the plug-in's own processor; a host that cannot grant instance access
         // shows its generic controls instead. Knob moves reach the host from the idle call.
         << "<" << Lv2Ports::uiUri << ">\n"
         << "    a ui:X11UI ;\n"
         << "    lv2:requiredFeature ui:parent , <http://lv2plug.in/ns/ext/instance-access> , ui:idleInterface ;\n"
         << "    lv2:optionalFeature ui:resize , ui:noUserResize , ui:touch , opts:options ,\n"
         << "        <http://lv2plug.in/ns/ext/urid#map> ;\n"
         << "    opts:supportedOption ui:scaleFactor ;\n"
         << "    lv2:extensionData ui:idleInterface .\n";
    return text;
}
