#pragma once

#include <juce_core/juce_core.h>

/** Where the program keeps its two files: "Quorle Audio" in the user's configuration folder,
    $XDG_CONFIG_HOME when that is an absolute path, otherwise ~/.config. */
class UserConfigFolder
{
public:
    /** The program's folder; not created here. */
    static juce::File getFolder();

    /** "Quorle Bass Strip.settings" in the program's folder: the input choice. */
    static juce::File getSettingsFile();
    /** "QuorleBassStrip.state" in the program's folder: the processor's state blob. */
    static juce::File getStateFile();

    /** Where earlier versions kept the settings file: "~/Quorle Audio/Quorle Bass Strip.settings". */
    static juce::File getLegacySettingsFile();

    /** Moves a settings file from the old place to the new one, once: only when the new one does
        not exist yet, and only a regular file the settings reader may read. Removes the old folder
        when that leaves it empty. Returns true when a file was moved. Message thread. */
    static bool migrateLegacySettings();
};
