#pragma once

#include "processor/QuorleBassStripAudioProcessor.h"

/** Writes the LV2 bundle's manifest.ttl and plug-in description from the processor's buses and parameters. */
class Lv2TurtleWriter
{
public:
    /** The plug-in description's file name inside the bundle. */
    static constexpr const char* descriptionFileName = "quorle_bass_strip.ttl";
    /** The factory presets' file name inside the bundle. */
    static constexpr const char* presetsFileName = "presets.ttl";

    /** Writes both files into bundleFolder; binaryFileName is the plug-in library's name there. */
    static juce::Result writeBundle (const juce::File& bundleFolder, const juce::String& binaryFileName,
                                     QuorleBassStripAudioProcessor& processor);

    static juce::String manifest (const juce::String& binaryFileName);
    static juce::String description (QuorleBassStripAudioProcessor& processor);
    /** The factory presets as LV2 presets: every control port's value for each. */
    static juce::String presets();
    /** The URI of the factory preset with that list index. */
    static juce::String presetUri (int index);
};
