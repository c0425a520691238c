#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdlib.h>
#include <optional>
#include <string>

/** Points HOME and TMPDIR at a fresh folder for the lifetime of the object, and clears the XDG
    folder variables, so that nothing a test does reaches the user's own files. */
class TemporaryHome
{
public:
    TemporaryHome()
        : previousHome (read ("HOME")),
          previousTmp (read ("TMPDIR")),
          previousConfigHome (read ("XDG_CONFIG_HOME")),
          previousRuntimeDir (read ("XDG_RUNTIME_DIR"))
    {
        ::unsetenv ("XDG_CONFIG_HOME");
        ::unsetenv ("XDG_RUNTIME_DIR");

        // mkdtemp, since tests run side by side in separate processes and need distinct folders.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("quorle-home-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        folder = juce::File (::mkdtemp (pattern.data()) != nullptr ? juce::String (pattern) : juce::String());
        jassert (folder.isDirectory());
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv ("TMPDIR", folder.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        folder.getChildFile ("tmp").createDirectory();
    }

    ~TemporaryHome()
    {
        restore ("HOME", previousHome);
        restore ("TMPDIR", previousTmp);
        restore ("XDG_CONFIG_HOME", previousConfigHome);
        restore ("XDG_RUNTIME_DIR", previousRuntimeDir);
        folder.deleteRecursively();
    }

    juce::File settingsFile() const { return folder.getChildFile (".config/Quorle Audio/Quorle Bass Strip.settings"); }
    juce::File legacySettingsFile() const { return folder.getChildFile ("Quorle Audio/Quorle Bass Strip.settings"); }
    juce::File stateFile() const { return folder.getChildFile (".config/Quorle Audio/QuorleBassStrip.state"); }

    juce::File folder;

private:
    static std::optional<std::string> read (const char* name)
    {
        if (const auto* value = std::getenv (name))
            return std::string (value);
        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    std::optional<std::string> previousHome, previousTmp, previousConfigHome, previousRuntimeDir;
};
