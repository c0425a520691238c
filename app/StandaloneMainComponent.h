#pragma once

#include "app/StandaloneAudioEngine.h"
#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The main window's content: the bass input bar on top, the processor's panel below, and the
    audio engine behind them. Keeps the input choice and the processor state between runs. */
class StandaloneMainComponent : public juce::Component
{
public:
    /** Starts the audio engine, restores the saved state and input, and sizes itself to 760 x 790. */
    StandaloneMainComponent();
    /** Closes an open audio setup dialog, saves the state and the input, then stops the audio. */
    ~StandaloneMainComponent() override;

    void resized() override;

    //==============================================================================
    /** Opens the "Audio Setup" dialog on the engine's device manager; returns at once. */
    void showAudioSettings();
    /** Refills the input selector from the current device and passes the selection to the engine. */
    void refreshInputChoices();
    /** Writes "bassInput" to the settings file at once. */
    void saveSettings();

    /** Passes the state file's bytes to the processor, if there are any. */
    void loadProcessorState();
    /** Replaces the state file with the processor's current state. */
    void saveProcessorState();
    /** "QuorleBassStrip.state" in "Quorle Audio" of the user's application data; creates the folder. */
    static juce::File getStateFile();

    /** Where and how the settings file is kept. */
    static juce::PropertiesFile::Options getSettingsOptions();

    /** The engine that owns the device manager and the processor. */
    StandaloneAudioEngine& getAudioEngine() noexcept;
    /** The audio setup dialog while it is open, otherwise null. */
    juce::DialogWindow* getAudioSetupDialog() const noexcept;

    /** When a take runs or saves, ends it, says so in the panel, quits once it is saved and returns
        true; false when nothing stands in the way of quitting now. */
    bool deferQuitUntilTakeIsSaved();

private:
    //==============================================================================
    /** Passes the selected input (item ID - 1, never negative) to the engine. */
    void applyInputSelection();

    //==============================================================================
    StandaloneAudioEngine audioEngine;

    // Right after the engine, so that the panel goes before the processor it refers to.
    std::unique_ptr<QuorleBassStripAudioProcessorEditor> editor;

    juce::Label inputLabel;
    juce::ComboBox inputSelector;
    juce::TextButton audioSetupButton { "AUDIO SETUP" };
    std::unique_ptr<juce::PropertiesFile> settingsFile;

    /** Not owned: the dialog deletes itself when dismissed; the destructor dismisses it otherwise. */
    juce::Component::SafePointer<juce::DialogWindow> audioSetupDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMainComponent)
};
