#pragma once

#include "processor/QuorleBassStripAudioProcessor.h"

/** Writes the LV2 bundle's manifest.ttl and plug-in description from the processor's buses and parameters. */
class Lv2TurtleWriter
{
public:
    /** The plug-in description's file name inside the bundle. */
    static constexpr const char* descriptionFileName = "quorle_bass_strip.ttl";

    /** Writes both files into bundleFolder; binaryFileName is the plug-in library's name there. */
    static juce::Result writeBundle (const juce::File& bundleFolder, const juce::String& binaryFileName,
                                     QuorleBassStripAudioProcessor& processor);

    static juce::String manifest (const juce::String& binaryFileName);
    static juce::String description (QuorleBassStripAudioProcessor& processor);
};
