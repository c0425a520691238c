#include "presets/PresetStore.h"

#include "processor/QuorleBassStripAudioProcessor.h"
#include "processor/StateBlobReader.h"

#include <algorithm>
#include <cstring>

namespace
{
juce::Result readBlobFile (const juce::File& file, juce::MemoryBlock& blob)
{
    blob.reset();
    if (! file.existsAsFile())
        return juce::Result::fail ("the file is missing");
    if (file.getSize() > PresetStore::maxFileBytes)
        return juce::Result::fail ("the file is too large");

    juce::FileInputStream in (file);
    if (! in.openedOk() || in.readIntoMemoryBlock (blob) != (size_t) file.getSize())
    {
        blob.reset();
        return juce::Result::fail ("the file cannot be read");
    }

    std::vector<StateBlobReader::StoredValue> values;
    if (const auto result = StateBlobReader::read (blob.getData(), blob.getSize(), values); result.failed())
    {
        blob.reset();
        return result;
    }

    return juce::Result::ok();
}
} // namespace

//==============================================================================
PresetStore::PresetStore (const juce::File& userFolderToUse, const juce::File& factoryFolderToUse)
    : userFolder (userFolderToUse),
      factoryFolder (factoryFolderToUse)
{
}

PresetStore::PresetStore()
    : PresetStore (defaultUserFolder(), defaultFactoryFolder())
{
}

juce::File PresetStore::defaultUserFolder()
{
    // A relative path in XDG_CONFIG_HOME counts as unset, as XDG prescribes.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configHome)
                        ? juce::File (configHome)
                        : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return base.getChildFile ("Quorle Audio").getChildFile ("Presets");
}

juce::File PresetStore::defaultFactoryFolder()
{
    // bin/PROGRAM -> share/quorle-bass-strip/presets, installed or in the build tree alike.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("share")
        .getChildFile ("quorle-bass-strip")
        .getChildFile ("presets");
}

juce::Result PresetStore::checkName (const juce::String& name)
{
    if (name.isEmpty())
        return juce::Result::fail ("a preset needs a name");
    if (name.length() > maxNameLength)
        return juce::Result::fail ("a preset name has at most " + juce::String (maxNameLength) + " characters");
    if (name.containsAnyOf ("/\\"))
        return juce::Result::fail ("a preset name cannot contain / or \\");
    if (name.startsWithChar ('.'))
        return juce::Result::fail ("a preset name cannot start with a dot");
    for (const auto c : name)
        if (c < 0x20 || c == 0x7f)
            return juce::Result::fail ("a preset name cannot contain control characters");

    return juce::Result::ok();
}

//==============================================================================
std::vector<PresetStore::Entry> PresetStore::listFolder (const juce::File& folder, bool isFactory) const
{
    std::vector<Entry> entries;
    if (! folder.isDirectory())
        return entries;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + fileSuffix))
    {
        const auto name = file.getFileName().dropLastCharacters ((int) std::strlen (fileSuffix));
        if (checkName (name).failed())
            continue;

        juce::MemoryBlock blob;
        entries.push_back ({ name, file, isFactory, readBlobFile (file, blob).failed() });
    }

    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b) { return a.name.compareNatural (b.name) < 0; });
    return entries;
}

std::vector<PresetStore::Entry> PresetStore::list() const
{
    auto entries = listFolder (userFolder, false);
    const auto factory = listFolder (factoryFolder, true);
    entries.insert (entries.end(), factory.begin(), factory.end());
    return entries;
}

std::optional<PresetStore::Entry> PresetStore::find (const juce::String& name) const
{
    for (const auto& entry : list())
        if (entry.name == name)
            return entry;

    return std::nullopt;
}

bool PresetStore::hasUserPreset (const juce::String& name) const
{
    return checkName (name).wasOk() && userFileFor (name).existsAsFile();
}

bool PresetStore::hasFactoryPreset (const juce::String& name) const
{
    // Listed side by side, "Driven" and "driven" would read as the same preset.
    for (const auto& entry : listFolder (factoryFolder, true))
        if (entry.name.equalsIgnoreCase (name.trim()))
            return true;

    return false;
}

juce::File PresetStore::userFileFor (const juce::String& name) const
{
    return userFolder.getChildFile (name + fileSuffix);
}

//==============================================================================
juce::Result PresetStore::read (const Entry& entry, juce::MemoryBlock& blob) const
{
    if (const auto result = readBlobFile (entry.file, blob); result.failed())
        return juce::Result::fail ("preset '" + entry.name + "' is damaged (" + result.getErrorMessage() + ")");

    return juce::Result::ok();
}

juce::Result PresetStore::load (const Entry& entry, QuorleBassStripAudioProcessor& processor) const
{
    juce::MemoryBlock blob;
    if (const auto result = read (entry, blob); result.failed())
        return result;

    if (const auto result = processor.restoreSound (blob.getData(), blob.getSize()); result.failed())
        return juce::Result::fail ("preset '" + entry.name + "' is damaged (" + result.getErrorMessage() + ")");

    return juce::Result::ok();
}

juce::Result PresetStore::load (const juce::String& name, QuorleBassStripAudioProcessor& processor) const
{
    if (const auto entry = find (name))
        return load (*entry, processor);

    return juce::Result::fail ("no preset called '" + name + "'");
}

juce::Result PresetStore::save (const juce::String& name, const juce::MemoryBlock& blob) const
{
    if (const auto result = checkName (name); result.failed())
        return result;
    if (hasFactoryPreset (name))
        return juce::Result::fail ("\"" + name + "\" is the name of a factory preset: give yours another name");

    std::vector<StateBlobReader::StoredValue> values;
    if (const auto result = StateBlobReader::read (blob.getData(), blob.getSize(), values); result.failed())
        return juce::Result::fail ("not a state to save as a preset (" + result.getErrorMessage() + ")");

    if (! userFolder.isDirectory())
        if (const auto result = userFolder.createDirectory(); result.failed())
            return juce::Result::fail ("cannot create the preset folder " + userFolder.getFullPathName() + " ("
                                       + result.getErrorMessage() + ")");

    const auto target = userFileFor (name);
    juce::TemporaryFile temporary (target);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen() || ! out.write (blob.getData(), blob.getSize())
            || (out.flush(), out.getStatus().failed()))
            return juce::Result::fail ("cannot write preset '" + name + "' in " + userFolder.getFullPathName() + " ("
                                       + out.getStatus().getErrorMessage() + ")");
    }

    if (temporary.getFile().getSize() != (juce::int64) blob.getSize() || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write preset '" + name + "' in " + userFolder.getFullPathName());

    return juce::Result::ok();
}

juce::Result PresetStore::remove (const juce::String& name) const
{
    if (! hasUserPreset (name))
    {
        if (const auto entry = find (name); entry && entry->isFactory)
            return juce::Result::fail ("factory preset '" + name + "' cannot be deleted");
        return juce::Result::fail ("no preset called '" + name + "'");
    }

    if (! userFileFor (name).deleteFile())
        return juce::Result::fail ("cannot delete preset '" + name + "'");

    return juce::Result::ok();
}
