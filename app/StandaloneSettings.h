#pragma once

#include "app/FootController.h"
#include "app/SettingsFile.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** The standalone program's choices kept in its settings file: the bass input, the panel zoom, the DI take,
    the MIDI inputs (the device manager's and the JACK port) and the learnt MIDI map. It decides what is written
    and when; its owner shows what went wrong. Message thread. */
class StandaloneSettings
{
public:
    /** Keeps the MIDI choices of `deviceManager` and `footController`, which must outlive it. */
    StandaloneSettings (juce::AudioDeviceManager& deviceManager, FootController& footController);

    /** Moves a settings file from its old place, then reads it. Ok when the file holds settings or there is
        none; otherwise the reason, with every choice at its default. */
    juce::Result load();
    /** Where the settings are kept. */
    const juce::File& getFile() const noexcept;

    //==============================================================================
    /** The stored bass input index, 0 when none is stored; it may lie beyond the device's inputs. */
    int getInputIndex() const;
    /** The stored panel zoom, one of PanelZoom's levels. */
    int getPanelZoom() const;
    /** Whether takes keep their DI; on until the player has chosen. */
    bool isDiTakeEnabled() const;
    /** Enables the stored MIDI inputs on the device manager and the JACK port, and restores the learnt map. */
    void restoreMidiInputs();

    //==============================================================================
    /** Keeps the DI choice and writes it when it changed. */
    void setDiTakeEnabled (bool isOn);
    /** Keeps the zoom for the next save(). */
    void setPanelZoom (int percent);
    /** Keeps the JACK MIDI port's switch for the next save(). */
    void setJackMidiInputEnabled (bool isEnabled);
    /** True when the foot controller's learnt map is not the one the file holds. */
    bool hasLearntMapChanged() const;
    /** Writes the input index, the MIDI inputs (at most maxRememberedMidiInputs) and the learnt map, with
        everything kept since the last save, at once; on failure the old file stays. */
    juce::Result save (int inputIndex);

    /** Options under which a juce::PropertiesFile reads the settings file as this program writes it, for
        other programs and the tests; the program itself reads it through SettingsFile only. */
    static juce::PropertiesFile::Options getOptions();

    /** The file keeps at most this many MIDI inputs: the enabled ones first, then those enabled before that
        are unplugged now, the most recently listed first. */
    static constexpr int maxRememberedMidiInputs = 64;

private:
    //==============================================================================
    juce::AudioDeviceManager& deviceManager;
    FootController& footController;
    SettingsFile file;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneSettings)
};
