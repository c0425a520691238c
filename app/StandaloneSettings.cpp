/*
 * Keeps the program's choices as keys with values and carries them between the settings file, the
 * device manager and the foot controller. load() comes first, then restoreMidiInputs(), and save()
 * only after both: save() takes the enabled inputs and the learnt map from the live objects, so an
 * earlier call would store their unrestored state. The setters for the zoom and the JACK port
 * leave the writing to save().
 */
#include "app/StandaloneSettings.h"

#include "app/PanelZoom.h"
#include "app/UserConfigFolder.h"

namespace
{
// The file holds these names, so a renamed key no longer finds the choice stored under its old
// name.
const juce::Identifier bassInputKey { "bassInput" };
const juce::Identifier diTakeKey { "recordDi" };
const juce::Identifier midiInputsKey { "midiInputs" };
const juce::Identifier jackMidiInputKey { "jackMidiInput" };
const juce::Identifier midiLearnKey { "midiLearn" };
} // namespace

StandaloneSettings::StandaloneSettings (juce::AudioDeviceManager& deviceManagerToKeep,
                                        FootController& footControllerToKeep)
    : deviceManager (deviceManagerToKeep),
      footController (footControllerToKeep),
      file (UserConfigFolder::getSettingsFile())
{
}

juce::Result StandaloneSettings::load()
{
    // Must run before the read: a settings file still at the old place would otherwise count as
    // none, and the defaults would apply. The result is not needed, since false also covers the
    // usual case of nothing to move.
    UserConfigFolder::migrateLegacySettings();
    return file.load();
}

const juce::File& StandaloneSettings::getFile() const noexcept
{
    return file.getFile();
}

//==============================================================================
int StandaloneSettings::getInputIndex() const
{
    return file.getIntValue (bassInputKey);
}

int StandaloneSettings::getPanelZoom() const
{
    return PanelZoom::fromStored (file.getIntValue (PanelZoom::settingsKey, 100));
}

bool StandaloneSettings::isDiTakeEnabled() const
{
    return file.getBoolValue (diTakeKey, true);
}

void StandaloneSettings::restoreMidiInputs()
{
    const auto chosen = juce::StringArray::fromLines (file.getValue (midiInputsKey));

    // Inputs are only switched on here, never off. A stored device that is unplugged is passed
    // over.
    for (const auto& device : juce::MidiInput::getAvailableDevices())
        if (chosen.contains (device.identifier))
            deviceManager.setMidiInputDeviceEnabled (device.identifier, true);

    footController.setJackInputEnabled (file.getBoolValue (jackMidiInputKey, false));
    footController.restoreLearntMap (file.getValue (midiLearnKey));
}

//==============================================================================
void StandaloneSettings::setDiTakeEnabled (bool isOn)
{
    // Written once the player has chosen; until then the default (on) holds.
    file.setValue (diTakeKey, isOn);
    // Unlike the zoom and the JACK switch, this choice does not wait for save().
    file.saveIfNeeded();
}

void StandaloneSettings::setPanelZoom (int percent)
{
    file.setValue (PanelZoom::settingsKey, percent);
}

void StandaloneSettings::setJackMidiInputEnabled (bool isEnabled)
{
    file.setValue (jackMidiInputKey, isEnabled);
}

bool StandaloneSettings::hasLearntMapChanged() const
{
    // Compares with the same text form that save() stores, so the stored map need not be parsed.
    return footController.getLearntMap().toString() != file.getValue (midiLearnKey);
}

juce::Result StandaloneSettings::save (int inputIndex)
{
    file.setValue (bassInputKey, inputIndex);

    // An enabled input that is unplugged just now stays chosen for when it comes back.
    juce::StringArray midiInputs;
    // Takes each connected input, enabled or not, so that the second loop can tell a switched-off
    // device from an unplugged one.
    juce::StringArray available;

    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        available.add (device.identifier);
        if (deviceManager.isMidiInputDeviceEnabled (device.identifier))
            midiInputs.add (device.identifier);
    }

    // With A, B and C stored, A connected and enabled, B connected but off and C unplugged, the
    // list becomes A, C. Remembered inputs go behind the enabled ones, so the cut at the list's
    // end takes them first.
    for (const auto& identifier : juce::StringArray::fromLines (file.getValue (midiInputsKey)))
        if (identifier.isNotEmpty() && ! available.contains (identifier))
            midiInputs.addIfNotAlreadyThere (identifier);

    // Devices come and go over the years; the oldest choices of those away now are forgotten first.
    midiInputs.removeRange (maxRememberedMidiInputs, midiInputs.size());

    // Written once the player has chosen any; until then there is nothing to keep.
    if (midiInputs.size() > 0 || file.containsKey (midiInputsKey))
        file.setValue (midiInputsKey, midiInputs.joinIntoString ("\n"));

    // An empty map removes its key, so a map that was cleared is not restored from the file later.
    if (const auto learnt = footController.getLearntMap().toString(); learnt.isNotEmpty())
        file.setValue (midiLearnKey, learnt);
    else
        file.removeValue (midiLearnKey);

    return file.save();
}

juce::PropertiesFile::Options StandaloneSettings::getOptions()
{
    juce::PropertiesFile::Options options;
    // On Linux, JUCE's own default path from these names is the legacy place under the home
    // folder, so a reader of the current file has to open it by its path.
    options.applicationName = "Quorle Bass Strip";
    options.filenameSuffix = ".settings";
    options.folderName = "Quorle Audio";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // The file is written by save() only, atomically; the properties object never writes.
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}
