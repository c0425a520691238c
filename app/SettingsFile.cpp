/*
 * Loads the settings through BoundedFileReader and SettingsFileReader and saves them through
 * AtomicFileWriter; both directions share needsSaving, which decides whether saveIfNeeded writes.
 */
#include "app/SettingsFile.h"

#include "app/AtomicFileWriter.h"
#include "app/SettingsFileReader.h"
#include "common/BoundedFileReader.h"

SettingsFile::SettingsFile (const juce::File& fileToUse)
    : juce::PropertySet (false),
      file (fileToUse)
{
}

juce::Result SettingsFile::load()
{
    clear();
    // Clearing can call propertyChanged, which sets the flag, so the reset has to come after it.
    needsSaving = false;

    // Nothing at all in its place, not even a dangling link, is a first run.
    if (! file.exists() && ! file.isSymbolicLink())
        return juce::Result::ok();

    juce::MemoryBlock bytes;
    auto result =
        BoundedFileReader::read (file, SettingsFileReader::maxFileBytes, bytes, BoundedFileReader::Links::follow);

    juce::StringPairArray stored (false);
    if (result.wasOk())
        result = SettingsFileReader::read (bytes.getData(), bytes.getSize(), stored);

    // Adding to the array directly bypasses setValue and so propertyChanged, leaving needsSaving
    // false.
    if (result.wasOk())
        getAllProperties().addArray (stored);

    return result;
}

juce::Result SettingsFile::save()
{
    auto result = file.getParentDirectory().createDirectory();

    if (result.wasOk())
        result = AtomicFileWriter::replaceWithText (file, createXml ("PROPERTIES")->toString());

    // A failed save keeps the flag set, so the next saveIfNeeded tries again.
    needsSaving = result.failed();
    return result;
}

bool SettingsFile::saveIfNeeded()
{
    return ! needsSaving || save().wasOk();
}
