#pragma once

#include "processor/StateBlobReader.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class QuorleBassStripAudioProcessor;

/** Named presets on disk: one file "NAME.qbspreset" per preset, holding exactly the processor's
    state blob. The user's presets live in a folder of their own and can be saved and deleted; the
    factory presets installed with the app are read-only and listed after them. A file that is not a
    valid state blob, or whose name the selector cannot show, is listed as damaged and never loaded.
    Files are read through the bounded reader only, and only those a listing or a load needs. Message
    thread. */
class PresetStore
{
public:
    /** One listed preset. */
    struct Entry
    {
        /** The preset's name; for a file whose name is no valid preset name (too long, a leading dot,
            not UTF-8, a control character), the file name with what cannot be shown as U+FFFD. */
        juce::String name;
        juce::File file;
        bool isFactory = false;
        /** The file is unreadable, not a regular file, not a state blob of this processor, or its name is
            no preset name; it cannot be loaded. */
        bool isDamaged = false;
    };

    static constexpr int maxNameLength = 64;
    static constexpr const char* fileSuffix = ".qbspreset";
    /** A preset file larger than this is not read at all, and listed as damaged. */
    static constexpr size_t maxFileBytes = StateBlobReader::maxBlobBytes;

    PresetStore (const juce::File& userFolder, const juce::File& factoryFolder);
    /** The user's folder and the installed factory folder, as the app and the render tool use them. */
    PresetStore();

    /** "Quorle Audio/Presets" in $XDG_CONFIG_HOME (when set to an absolute path) or in ~/.config. */
    static juce::File defaultUserFolder();
    /** "share/quorle-bass-strip/presets" under the prefix the running program is installed in. */
    static juce::File defaultFactoryFolder();

    /** Ok for a name a preset may have: 1 to 64 characters, no path separator, no leading dot, no
        control character and no invisible text direction control (U+202E and its kin). Otherwise the
        reason. */
    static juce::Result checkName (const juce::String& name);

    //==============================================================================
    /** The user's presets in name order, then the factory presets in name order. */
    std::vector<Entry> list() const;
    /** The preset of that name: the user's before a factory one. Reads that preset's file only. */
    std::optional<Entry> find (const juce::String& name) const;
    /** True when the user already has a preset of that name (saving would replace it). */
    bool hasUserPreset (const juce::String& name) const;
    /** True when a factory preset has that name, in any letter case: a user's preset may not take it. */
    bool hasFactoryPreset (const juce::String& name) const;

    /** Reads a preset's blob; fails for a damaged file, which leaves the blob empty. */
    juce::Result read (const Entry& entry, juce::MemoryBlock& blob) const;
    /** Restores a preset's sound into the processor whole, or not at all; the tuner's settings stay. */
    juce::Result load (const Entry& entry, QuorleBassStripAudioProcessor& processor) const;
    juce::Result load (const juce::String& name, QuorleBassStripAudioProcessor& processor) const;

    /** Writes a state blob as the user's preset of that name, replacing one that exists; a factory preset's
        name is refused. The file is written beside its final place and renamed, so a failed save leaves the
        old preset intact. */
    juce::Result save (const juce::String& name, const juce::MemoryBlock& blob) const;
    /** Deletes one of the user's presets, a damaged one too; factory presets cannot be deleted. */
    juce::Result remove (const juce::String& name) const;

    const juce::File& getUserFolder() const noexcept { return userFolder; }
    const juce::File& getFactoryFolder() const noexcept { return factoryFolder; }

private:
    std::vector<Entry> listFolder (const juce::File& folder, bool isFactory) const;
    juce::File userFileFor (const juce::String& name) const;

    juce::File userFolder, factoryFolder;
};
