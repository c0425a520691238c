#pragma once

#include <juce_core/juce_core.h>

/** Reads the settings file's text, and only text of its form: UTF-8 XML with a root "PROPERTIES" whose
    "VALUE" children each carry a "name" and a "val", as juce::PropertySet::createXml writes it. Comments
    and other elements are passed over; a DOCTYPE, CDATA, a processing instruction, an unknown entity,
    ill-formed UTF-8 and the binary or compressed forms of JUCE's properties files are refused whole.

    The bytes come from a file anyone may have edited, so no general XML parser sees them: the reader walks
    the text once without recursion, and bounds its size, depth, strings and counts. */
class SettingsFileReader
{
public:
    /** Reads a whole file. On success fills properties (name to value, in file order, no name twice) and
        returns ok; otherwise returns the reason and leaves properties empty. Any thread; allocates. */
    static juce::Result read (const void* data, size_t numBytes, juce::StringPairArray& properties);

    //==============================================================================
    /** A longer file is refused. */
    static constexpr size_t maxFileBytes = 1 << 20;
    /** Elements nest at most this deep, the root counting as one. */
    static constexpr int maxDepth = 16;
    /** Longest attribute value or name, in UTF-8 bytes after references are decoded. */
    static constexpr size_t maxStringBytes = 1 << 16;
    /** Longest tag or attribute name, in bytes. */
    static constexpr size_t maxNameBytes = 256;
    /** At most this many attributes on one element. */
    static constexpr int maxAttributes = 32;
    /** At most this many properties. */
    static constexpr int maxProperties = 1024;
};
