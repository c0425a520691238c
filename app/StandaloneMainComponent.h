#pragma once

#include "app/FootController.h"
#include "app/PresetBar.h"
#include "app/StandaloneAudioEngine.h"
#include "app/StandaloneSettings.h"
#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/** The main window's content: the bass input bar on top, the processor's panel below, and the
    audio engine behind them, with foot control from the MIDI inputs chosen in AUDIO SETUP. Keeps the
    input and MIDI choices and the processor state between runs: the choices are written when they
    change, the state at most two seconds after its first unsaved change and at exit, each file
    replaced atomically. */
class StandaloneMainComponent : public juce::Component,
                                private juce::Timer,
                                private juce::AudioProcessorListener,
                                private juce::ChangeListener
{
public:
    /** Starts the audio engine, restores the saved state and input, and sizes itself to 760 x 790. */
    StandaloneMainComponent();
    /** Closes an open audio setup dialog, saves the state and the input, then stops the audio. */
    ~StandaloneMainComponent() override;

    void resized() override;
    /** Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the panel (see PanelZoom). */
    bool keyPressed (const juce::KeyPress&) override;

    /** Shows the window at percent of its size (one of PanelZoom's levels) and keeps that in the settings file. */
    void setPanelZoom (int percent);
    int getPanelZoom() const noexcept { return panelZoomPercent; }

    //==============================================================================
    /** Opens the "Audio Setup" dialog on the engine's device manager; returns at once. */
    void showAudioSettings();
    /** Refills the input selector from the current device and passes the selection to the engine. */
    void refreshInputChoices();
    /** Writes the input choice, the MIDI inputs and the learnt MIDI map to the settings file at once (see
        StandaloneSettings::save); false when the write failed, which the bar then shows. */
    bool saveSettings();

    /** Passes the state file's bytes to the processor. A file the processor cannot take, or that is not
        a regular file of at most StateBlobReader::maxBlobBytes, is renamed aside ("-" and the time and
        ".unreadable") and the bar says so; the processor keeps its defaults. A folder there is left alone. */
    void loadProcessorState();
    /** Replaces the state file with the processor's current state unless the file already holds
        exactly that; false when the write failed, which the bar then shows. */
    bool saveProcessorState();
    /** The state file's path in the user's configuration folder; creates the folder. */
    static juce::File getStateFile();

    /** The component's fixed size, which is also the main window's. */
    static constexpr int fixedWidthPixels = 760;
    static constexpr int fixedHeightPixels = 790;

    /** Longest time from the first unsaved change of the processor's state to its save. */
    static constexpr int autosaveDelayMs = 2000;

    //==============================================================================
    /** The engine that owns the device manager and the processor. */
    StandaloneAudioEngine& getAudioEngine() noexcept;
    /** The preset selector and SAVE in the bar. */
    PresetBar& getPresetBar() noexcept;
    /** What a foot controller's MIDI messages reach. */
    FootController& getFootController() noexcept;
    /** The menu a right-click on a panel control shows (controlId as the editor's onControlMenu names
        it): "Learn MIDI" and "Forget MIDI", headed by the learnt controller, with a note when no MIDI
        input is chosen. */
    juce::PopupMenu createMidiLearnMenu (const juce::String& controlId);
    /** The audio setup dialog while it is open, otherwise null. */
    juce::DialogWindow* getAudioSetupDialog() const noexcept;

    /** The bar's note about the settings files ("SETTINGS NOT SAVED", ...), empty when all is well;
        its tooltip says why. */
    juce::String getSettingsStatus() const;
    juce::String getSettingsStatusDetail();
    /** True while the bar shows "NO AUDIO DEVICE" in place of the input selector. */
    bool isShowingNoDevice() const noexcept;

    /** Checks the device and a pending save now, as the bar's timer does four times a second. */
    void checkDeviceAndPendingSave();
    /** The same at nowMs on the millisecond counter's clock. */
    void checkDeviceAndPendingSave (juce::uint32 nowMs);

    /** When a take runs or saves, ends it, says so in the panel, quits once it is saved and returns
        true; false when nothing stands in the way of quitting now. */
    bool deferQuitUntilTakeIsSaved();

private:
    //==============================================================================
    /** Passes the selected input (item ID - 1, never negative) to the engine and makes sure the
        device has it active. */
    void applyInputSelection();
    /** Shows createMidiLearnMenu's menu beside a control the player right-clicked. */
    void showMidiLearnMenu (const juce::String& controlId, juce::Component& control);
    /** True when a MIDI input of the device manager or the JACK MIDI port is chosen. */
    bool hasMidiInput();
    /** Outlines the control waiting for a controller, and keeps a changed learnt map. */
    void applyLearnChange();
    /** Starts or ends a take for the foot switch, when the recorder is free to. */
    void applyRecordSwitch (bool shouldRecord);
    /** Shows the selector or "NO AUDIO DEVICE", and lets the recorder take or refuse takes. */
    void updateDeviceStatus();
    /** Sets JUCE's desktop scale to the zoom and the window, if there is one, to the zoomed size. */
    void applyPanelZoom();
    /** Shows a note about the settings files in the bar, with its reason as the tooltip. */
    void showSettingsStatus (const juce::String& text, const juce::String& detail);
    /** Renames a file that could not be read aside, so the next save does not overwrite it, and says
        in the bar that the defaults are in use; what names the file's content for the tooltip. */
    void keepAsideUnreadable (const juce::File& file, const juce::String& what, const juce::String& reason);

    void timerCallback() override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessor::ChangeDetails&) override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    StandaloneAudioEngine audioEngine;

    // Right after the engine, so that the panel goes before the processor it refers to.
    std::unique_ptr<QuorleBassStripAudioProcessorEditor> editor;

    juce::Label inputLabel;
    juce::ComboBox inputSelector;
    juce::Label noDeviceLabel;
    juce::TextButton audioSetupButton { "AUDIO SETUP" };
    juce::Label settingsStatusLabel;
    /** At the bar's right end; refers to the processor, so it goes before the engine. */
    PresetBar presetBar { audioEngine.getProcessor(), PresetStore() };
    /** Refers to the engine, the processor and the preset bar, so it comes after them. */
    FootController footController { audioEngine.getDeviceManager(), audioEngine.getProcessor(), presetBar };
    /** Refers to the device manager and the foot controller, so it comes after them. */
    StandaloneSettings settings { audioEngine.getDeviceManager(), footController };

    int panelZoomPercent = 100;

    /** Set once a quit waits for the recorder. */
    bool isQuitPending = false;

    /** Not owned: the dialog deletes itself when dismissed; the destructor dismisses it otherwise. */
    juce::Component::SafePointer<juce::DialogWindow> audioSetupDialog;

    /** Set by whichever thread changes a parameter; taken by the message thread's timer. */
    std::atomic<bool> hasStateChanged { false };
    bool isSavePending = false;
    juce::uint32 firstUnsavedChangeMs = 0;
    /** What the state file holds, as far as this program knows; empty when unknown. */
    juce::MemoryBlock savedState;
    bool hasFailedStateSave = false, hasFailedSettingsSave = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneMainComponent)
};
