#pragma once

#include "presets/PresetStore.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The bar's preset controls, right of AUDIO SETUP: a selector that shows the current preset ("*"
    while the settings differ from it) and opens the list of presets with a delete entry, and SAVE,
    which asks for a name. Loading a preset is one undoable step (Ctrl+Z brings the previous settings
    back). Message thread. */
class PresetBar : public juce::Component,
                  public juce::KeyListener,
                  private juce::Timer
{
public:
    PresetBar (QuorleBassStripAudioProcessor& processorToUse, PresetStore storeToUse);
    ~PresetBar() override;

    //==============================================================================
    /** Loads a preset as one undoable step; a damaged or missing one changes nothing. */
    juce::Result loadPreset (const juce::String& name);
    /** Saves the current settings as the user's preset of that name, asking before one is replaced. */
    void requestSave (const juce::String& name);
    /** Deletes one of the user's presets. */
    juce::Result deletePreset (const juce::String& name);
    /** Opens the dialog that asks for a name, offering the current one with its text selected. */
    void showSaveDialog();
    /** Opens it offering name, with note in place of the usual question (say, why the last name was refused). */
    void showSaveDialog (const juce::String& name, const juce::String& note);
    /** What the dialog says when a factory preset's name was typed. */
    static juce::String factoryNameNote (const juce::String& name);

    /** Brings back the settings before the last preset load (or redoes it). */
    bool undo();
    bool redo();

    /** The selector's text: the current preset's name, with " *" while the settings differ. */
    juce::String getSelectorText() const;
    /** The menu the selector opens: the user's presets and the factory's under their own headings (damaged
        ones disabled), then a delete entry per user preset. */
    juce::PopupMenu createMenu (const std::vector<PresetStore::Entry>& entries) const;
    /** Compares the settings with the current preset's now, instead of at the next timer tick. */
    void refreshChangeMark();

    PresetStore& getStore() noexcept;

    //==============================================================================
    /** Asks whether a preset of that name may be replaced; answers through the callback. By default a dialog. */
    std::function<void (const juce::String& name, std::function<void (bool)> answer)> askToReplace;
    /** Shows a failure; by default in a message box. */
    std::function<void (const juce::String& message)> showError;

    void resized() override;
    /** Ctrl+Z undoes a preset load, Ctrl+Shift+Z or Ctrl+Y redoes it. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    juce::TextButton selector, saveButton { "SAVE" };

private:
    class LoadAction;

    void timerCallback() override;
    void setCurrent (const juce::String& name, const juce::MemoryBlock& blob);
    void save (const juce::String& name);
    void showMenu();

    QuorleBassStripAudioProcessor& processor;
    PresetStore store;
    juce::UndoManager undoManager;

    /** The preset last loaded or saved, and the settings it held; empty before the first. */
    juce::String currentName;
    juce::MemoryBlock currentBlob;
    bool isChanged = false;

    std::unique_ptr<juce::AlertWindow> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
