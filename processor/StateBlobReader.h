#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Reads the processor's state blob, and only that: the magic number, the text length, and a
    "PARAMETERS" element holding "PARAM" elements with one "id" and one "value" each, as the
    framework's copyXmlToBinary writes the parameter tree. Anything else is refused whole.

    The bytes come from files, presets and host sessions, so no general XML parser ever sees them:
    the reader walks the text once, keeps nothing but the values it returns, and bounds every count. */
class StateBlobReader
{
public:
    /** One stored parameter: its ID and its value in the parameter's own units (finite). */
    struct StoredValue
    {
        juce::String id;
        double value = 0.0;
    };

    /** Reads a whole blob. On success fills values in stored order (no ID twice) and returns ok;
        otherwise returns the reason and leaves values empty. Any thread; allocates. */
    static juce::Result read (const void* data, size_t sizeInBytes, std::vector<StoredValue>& values);

    //==============================================================================
    /** The blob's first four bytes, little-endian. */
    static constexpr juce::uint32 magicNumber = 0x21324356;
    /** At most this many PARAM elements are read; a longer list is refused. */
    static constexpr int maxStoredValues = 1024;
    /** Longest ID or value text, in characters after escapes are decoded. */
    static constexpr int maxAttributeLength = 128;
    /** Longest blob read from a file (a state file, a preset): far more than the longest list of values. */
    static constexpr size_t maxBlobBytes = 1 << 20;
};
