#include "app/UserConfigFolder.h"

#include "app/AtomicFileWriter.h"
#include "app/SettingsFileReader.h"
#include "common/BoundedFileReader.h"

#include <cstdlib>

namespace
{
constexpr const char* folderName = "Quorle Audio";
constexpr const char* settingsFileName = "Quorle Bass Strip.settings";
} // namespace

juce::File UserConfigFolder::getFolder()
{
    // A relative path in XDG_CONFIG_HOME is invalid and counts as unset, as XDG prescribes.
    const auto* configHome = std::getenv ("XDG_CONFIG_HOME");
    const auto configPath = configHome != nullptr ? juce::String::fromUTF8 (configHome) : juce::String();
    const auto base = juce::File::isAbsolutePath (configPath) ? juce::File (configPath) : juce::File ("~/.config");
    return base.getChildFile (folderName);
}

juce::File UserConfigFolder::getSettingsFile()
{
    return getFolder().getChildFile (settingsFileName);
}

juce::File UserConfigFolder::getStateFile()
{
    return getFolder().getChildFile ("QuorleBassStrip.state");
}

juce::File UserConfigFolder::getLegacySettingsFile()
{
    return juce::File ("~").getChildFile (folderName).getChildFile (settingsFileName);
}

bool UserConfigFolder::migrateLegacySettings()
{
    const auto legacy = getLegacySettingsFile();
    const auto current = getSettingsFile();

    if (! legacy.existsAsFile() || current.exists() || legacy == current)
        return false;

    // Read as the settings file itself is: a pipe, a device or an overlong file stays where it is.
    juce::MemoryBlock bytes;
    if (BoundedFileReader::read (legacy, SettingsFileReader::maxFileBytes, bytes, BoundedFileReader::Links::follow)
            .failed())
        return false;

    if (! current.getParentDirectory().createDirectory().wasOk()
        || AtomicFileWriter::replace (current, bytes.getData(), bytes.getSize()).failed() || ! legacy.deleteFile())
        return false;

    const auto legacyFolder = legacy.getParentDirectory();

    // Hidden files count too: only a folder with nothing at all left in it goes.
    if (legacyFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        legacyFolder.deleteFile();

    return true;
}
