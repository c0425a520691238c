#include "presets/PresetStore.h"

#include "common/BoundedFileReader.h"
#include "common/Utf8Text.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "processor/StateBlobReader.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>

namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

/** C0 and C1 controls, DEL, and the line and paragraph separators. */
bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

/** The invisible marks, embeddings, overrides and isolates of bidirectional text: with them a name is
    shown in another order than it is stored. */
bool isDirectionControl (juce::juce_wchar c) noexcept
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

/** The text with every control and direction control shown as U+FFFD, so it reads as it is stored. */
juce::String showable (const juce::String& text)
{
    juce::String shown;
    for (const auto c : text)
        shown += isControlCharacter (c) || isDirectionControl (c) ? replacementCharacter : c;
    return shown;
}

/** A preset file found in a folder, known by its name only: nothing has been read. */
struct FoundFile
{
    /** The preset's name, or for a file whose name the selector cannot show, the file name as shown. */
    juce::String name;
    /** None when the name is not UTF-8, which no juce::File can name. */
    juce::File file;
    bool isShowable = false;
};

/** The files of a folder whose names end in the preset suffix, in no particular order. Folders and
    links to folders are passed over; pipes, devices and dangling links are found like files. */
std::vector<FoundFile> findPresetFiles (const juce::File& folder)
{
    std::vector<FoundFile> found;
    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());
    if (directory == nullptr)
        return found;

    const std::string_view suffix (PresetStore::fileSuffix);

    while (const auto* entry = ::readdir (directory))
    {
        // Raw bytes: JUCE's own listing decodes a name that is not UTF-8 into another name.
        const std::string_view fileName (entry->d_name);
        if (fileName.size() < suffix.size()
            || ::strcasecmp (fileName.data() + fileName.size() - suffix.size(), suffix.data()) != 0)
            continue;

        struct stat info
        {
        };
        if (::fstatat (::dirfd (directory), entry->d_name, &info, 0) == 0 && S_ISDIR (info.st_mode))
            continue;

        FoundFile preset;
        if (Utf8Text::isWellFormed (fileName.data(), fileName.size()))
        {
            const auto decoded = juce::String::fromUTF8 (fileName.data(), (int) fileName.size());
            preset.file = folder.getChildFile (decoded);
            preset.name = decoded.dropLastCharacters ((int) suffix.size());
            preset.isShowable = PresetStore::checkName (preset.name).wasOk();
            if (! preset.isShowable)
                preset.name = showable (decoded);
        }
        else
        {
            preset.name = showable (Utf8Text::decodeForDisplay (fileName.data(), fileName.size()));
        }

        found.push_back (std::move (preset));
    }

    ::closedir (directory);
    return found;
}

/** Ok for a file whose name the selector can show as a preset's. */
juce::Result checkFileName (const juce::File& file)
{
    if (file == juce::File())
        return juce::Result::fail ("its file name is not UTF-8");

    const auto name = file.getFileName().dropLastCharacters ((int) std::strlen (PresetStore::fileSuffix));
    if (const auto result = PresetStore::checkName (name); result.failed())
        return juce::Result::fail ("its file name cannot be a preset name: " + result.getErrorMessage());

    return juce::Result::ok();
}

juce::Result readBlobFile (const juce::File& file, juce::MemoryBlock& blob)
{
    if (const auto result =
            BoundedFileReader::read (file, PresetStore::maxFileBytes, blob, BoundedFileReader::Links::follow);
        result.failed())
        return result;

    std::vector<StateBlobReader::StoredValue> values;
    if (const auto result = StateBlobReader::read (blob.getData(), blob.getSize(), values); result.failed())
    {
        blob.reset();
        return result;
    }

    return juce::Result::ok();
}

PresetStore::Entry entryFor (const FoundFile& found, bool isFactory)
{
    juce::MemoryBlock blob;
    return { found.name, found.file, isFactory, ! found.isShowable || readBlobFile (found.file, blob).failed() };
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
    // An unset variable is no absolute path either and falls back to .config in the home folder as
    // well.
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
    {
        if (isControlCharacter (c))
            return juce::Result::fail ("a preset name cannot contain control characters");
        if (isDirectionControl (c))
            return juce::Result::fail ("a preset name cannot contain text direction controls");
    }

    return juce::Result::ok();
}

//==============================================================================
std::vector<PresetStore::Entry> PresetStore::listFolder (const juce::File& folder, bool isFactory) const
{
    std::vector<Entry> entries;
    for (const auto& found : findPresetFiles (folder))
        entries.push_back (entryFor (found, isFactory));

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
    // Only the preset asked for is read.
    for (const auto isFactory : { false, true })
        for (const auto& found : findPresetFiles (isFactory ? factoryFolder : userFolder))
            if (found.name == name)
                return entryFor (found, isFactory);

    return std::nullopt;
}

bool PresetStore::hasUserPreset (const juce::String& name) const
{
    // The name is checked first, so a refused one is never turned into a path. The file's content
    // is not looked at, which lets remove delete a damaged preset too.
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
    auto result = checkFileName (entry.file);
    if (result.wasOk())
        result = readBlobFile (entry.file, blob);

    if (result.failed())
    {
        blob.reset();
        return juce::Result::fail ("preset '" + entry.name + "' is damaged (" + result.getErrorMessage() + ")");
    }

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
    // By the entry the list shows, so that a damaged preset, whatever its file name, can go too.
    const auto entry = find (name);
    if (! entry)
        return juce::Result::fail ("no preset called '" + name + "'");
    if (entry->isFactory)
        return juce::Result::fail ("factory preset '" + name + "' cannot be deleted");
    if (entry->file == juce::File() || ! entry->file.deleteFile())
        return juce::Result::fail ("cannot delete preset '" + name + "'");

    return juce::Result::ok();
}
