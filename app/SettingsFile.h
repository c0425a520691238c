#pragma once

#include <juce_core/juce_core.h>

/** The program's settings file: named string properties, read by the program's own rules
    (SettingsFileReader, through the bounded reader) and written whole and atomically as the XML that
    juce::PropertySet::createXml makes. Properties this version does not know are kept as they were
    read. Message thread. */
class SettingsFile : public juce::PropertySet
{
public:
    explicit SettingsFile (const juce::File& fileToUse);

    /** Replaces the properties with the file's. Ok when the file holds settings or there is no file;
        otherwise the reason, with no properties set. */
    juce::Result load();
    /** Writes every property over the file, creating its folder; on failure the old file stays. */
    juce::Result save();
    /** Saves when a property has changed since the last load or save; false when that save failed. */
    bool saveIfNeeded();
    /** Marks the properties as written (false) or not. */
    void setNeedsToBeSaved (bool shouldBeSaved) noexcept { needsSaving = shouldBeSaved; }

    const juce::File& getFile() const noexcept { return file; }

private:
    void propertyChanged() override { needsSaving = true; }

    juce::File file;
    bool needsSaving = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
