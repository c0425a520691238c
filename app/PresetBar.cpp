/*
 * Loads, saves and deletes presets, and tells whether the live sound still matches the current
 * one. A load runs as a LoadAction in the undo manager, while saving and deleting act on the store
 * at once and add nothing to the undo history. Loads, saves and undos end in setCurrent(), which
 * records a name and a baseline blob; a timer keeps comparing the sound with that baseline to set
 * the selector's mark. Menus and dialogs return immediately and finish in callbacks, which check
 * that the bar still exists.
 */
#include "app/PresetBar.h"

#include "editor/Palette.h"

namespace
{
// Added to an entry's menu ID to make the ID of its delete item. Load and delete IDs stay apart as
// long as the list has no more than 10000 entries.
constexpr int menuDeleteOffset = 10000;
// The timer's interval, and so roughly the longest the mark lags behind a changed setting.
constexpr int changeCheckMs = 300;

/** The sound alone, as presets hold it: the tuner's settings are neither saved, compared nor loaded. */
juce::MemoryBlock soundOf (QuorleBassStripAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getSoundState (blob);
    return blob;
}
} // namespace

//==============================================================================
/** One preset load: the settings before it and the preset it brought, either way round. */
class PresetBar::LoadAction : public juce::UndoableAction
{
public:
    // Must be built before the sound changes, as it captures the live settings here. Baseline and
    // state are kept apart because they differ once the player has edited the previous preset: the
    // baseline is what that preset held, the state is what was really playing.
    LoadAction (PresetBar& barToUse, const juce::String& presetName, const juce::MemoryBlock& presetBlob)
        : bar (barToUse),
          name (presetName),
          blob (presetBlob),
          previousName (barToUse.currentName),
          previousBaseline (barToUse.currentBlob),
          previousState (soundOf (barToUse.processor))
    {
    }

    bool perform() override
    {
        // UndoManager does not record an action whose perform() returns false, so a blob the
        // processor refuses leaves no undo step and the current name stays.
        if (bar.processor.restoreSound (blob.getData(), blob.getSize()).failed())
            return false;

        // The preset's values as the processor now writes them: a file from an older version leaves
        // parameters out, which then hold their defaults.
        bar.setCurrent (name, soundOf (bar.processor));
        return true;
    }

    bool undo() override
    {
        if (bar.processor.restoreSound (previousState.getData(), previousState.getSize()).failed())
            return false;

        // Takes the old baseline rather than previousState, so edits made before the load show as
        // changes again: "Name *" comes back as "Name *".
        bar.setCurrent (previousName, previousBaseline);
        return true;
    }

private:
    // The bar owns the undo manager that holds this action, so the reference stays valid for as
    // long as the action can run.
    PresetBar& bar;
    const juce::String name;
    const juce::MemoryBlock blob;
    const juce::String previousName;
    const juce::MemoryBlock previousBaseline, previousState;
};

//==============================================================================
PresetBar::PresetBar (QuorleBassStripAudioProcessor& processorToUse, PresetStore storeToUse)
    : processor (processorToUse),
      store (std::move (storeToUse))
{
    for (auto* button : { &selector, &saveButton })
    {
        button->setColour (juce::TextButton::buttonColourId, Palette::knobOutline);
        button->setColour (juce::TextButton::textColourOffId, Palette::brightText);
        addAndMakeVisible (*button);
    }

    selector.setTooltip ("Presets: choose one to load (Ctrl+Z undoes it) or delete one of yours");
    saveButton.setTooltip ("Save the current settings as a preset");
    selector.onClick = [this] { showMenu(); };
    saveButton.onClick = [this] { showSaveDialog(); };

    // Both handlers are public members that can be replaced after construction. The answer may
    // come long after the call returns; the box reports 1 for its first button and 0 for cancel.
    askToReplace = [] (const juce::String& name, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, "Replace preset",
            "A preset called \"" + name + "\" exists. Replace it?", "REPLACE", "CANCEL", nullptr,
            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result == 1); }));
    };
    showError = [] (const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Presets", message); };

    // Gives the selector its text now; it would stay blank until the first timer tick.
    refreshChangeMark();
    startTimer (changeCheckMs);
}

PresetBar::~PresetBar() = default;

PresetStore& PresetBar::getStore() noexcept
{
    return store;
}

//==============================================================================
juce::Result PresetBar::loadPreset (const juce::String& name)
{
    const auto entry = store.find (name);
    if (! entry)
        return juce::Result::fail ("no preset called '" + name + "'");

    juce::MemoryBlock blob;
    // Reading comes before the undo manager is touched, so an unreadable preset leaves both the
    // settings and the undo history as they were.
    if (const auto result = store.read (*entry, blob); result.failed())
        return result;

    // A transaction of its own makes each load a separate step; without it, several loads in a row
    // would be undone together. The undo manager takes ownership of the action.
    undoManager.beginNewTransaction ("Load preset " + name);
    if (! undoManager.perform (new LoadAction (*this, name, blob)))
        return juce::Result::fail ("preset '" + name + "' is damaged");

    return juce::Result::ok();
}

void PresetBar::requestSave (const juce::String& requestedName)
{
    const auto name = requestedName.trim();
    if (const auto result = PresetStore::checkName (name); result.failed())
    {
        showError (result.getErrorMessage());
        return;
    }

    // The question is put only for a name that is the user's alone. A factory name goes straight
    // to save() even if a user preset shares it, and the store's result decides what happens.
    if (! store.hasUserPreset (name) || store.hasFactoryPreset (name))
    {
        save (name);
        return;
    }

    // The answer can arrive after the bar is deleted, so the lambda holds a pointer that turns
    // null instead of a bare this.
    juce::Component::SafePointer<PresetBar> safeThis (this);
    askToReplace (name,
                  [safeThis, name] (bool shouldReplace)
                  {
                      if (safeThis != nullptr && shouldReplace)
                          safeThis->save (name);
                  });
}

void PresetBar::save (const juce::String& name)
{
    // Taken once and used for both the store and the baseline, so the mark compares against
    // exactly what was saved. When the store fails, the current preset stays as it was.
    const auto blob = soundOf (processor);
    if (const auto result = store.save (name, blob); result.failed())
    {
        showError (result.getErrorMessage());
        return;
    }

    setCurrent (name, blob);
}

juce::Result PresetBar::deletePreset (const juce::String& name)
{
    const auto result = store.remove (name);
    // A preset of the same name may remain in the store, a factory one for instance, and then the
    // name stays current. Otherwise the selector goes back to "PRESETS"; the sound itself is not
    // touched.
    if (result.wasOk() && name == currentName && ! store.find (name))
        setCurrent ({}, {});

    return result;
}

void PresetBar::showSaveDialog()
{
    showSaveDialog (currentName, {});
}

void PresetBar::showSaveDialog (const juce::String& name, const juce::String& note)
{
    // Not deleted here: the last argument of enterModalState() makes the window delete itself once
    // it is dismissed.
    auto* window = new juce::AlertWindow ("Save preset", note.isEmpty() ? juce::String ("Name of the preset:") : note,
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", name);
    window->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    juce::Component::SafePointer<PresetBar> safeThis (this);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis, safeWindow] (int result)
                                 {
                                     if (result != 1 || safeThis == nullptr || safeWindow == nullptr)
                                         return;

                                     // A factory preset's name brings the dialog back, saying why.
                                     const auto typed = safeWindow->getTextEditorContents ("name").trim();
                                     // Checked before requestSave(), which would not ask about
                                     // such a name. The dialog opens again with the typed name
                                     // still in it, as often as needed.
                                     if (safeThis->store.hasFactoryPreset (typed))
                                         safeThis->showSaveDialog (typed, factoryNameNote (typed));
                                     else
                                         safeThis->requestSave (typed);
                                 }),
                             true);

    // The name takes the keys, its text selected, so typing replaces it and Enter saves what was typed. Its
    // buttons come first in the dialog's focus order, and a window manager gives the dialog focus only
    // after it shows, when the dialog hands it to the first in that order: the name goes first.
    if (auto* nameEditor = window->getTextEditor ("name"))
    {
        nameEditor->setExplicitFocusOrder (1);
        nameEditor->grabKeyboardFocus();
        nameEditor->selectAll();
    }
}

juce::String PresetBar::factoryNameNote (const juce::String& name)
{
    return "\"" + name + "\" is a factory preset. Your preset needs a name of its own:";
}

bool PresetBar::undo()
{
    // False when there is nothing to undo. If an action's undo() fails, UndoManager clears its
    // whole history, so no later step starts from settings that don't fit it.
    return undoManager.undo();
}

bool PresetBar::redo()
{
    return undoManager.redo();
}

//==============================================================================
juce::String PresetBar::getSelectorText() const
{
    if (currentName.isEmpty())
        return "PRESETS";

    return isChanged ? currentName + " *" : currentName;
}

juce::PopupMenu PresetBar::createMenu (const std::vector<PresetStore::Entry>& entries) const
{
    juce::PopupMenu menu;
    juce::PopupMenu deleteMenu;
    bool hasUserHeader = false, hasFactoryHeader = false;

    // The user's presets, then the factory's, each under a heading of their own, so that a name in both
    // lists is never mistaken for the other.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        // Refers to the flag of the entry's own group, so each heading is added once, before that
        // group's first entry. Nothing is sorted here: the entries must come already grouped, the
        // user's first.
        auto& hasHeader = entry.isFactory ? hasFactoryHeader : hasUserHeader;
        if (! hasHeader)
        {
            menu.addSectionHeader (entry.isFactory ? "FACTORY" : "YOUR PRESETS");
            hasHeader = true;
        }

        // Starts at 1 because a popup menu reports 0 when it is dismissed without a choice.
        const auto id = (int) i + 1;
        menu.addItem (id, entry.isDamaged ? entry.name + " (damaged)" : entry.name, ! entry.isDamaged,
                      entry.name == currentName && ! entry.isDamaged);

        // Damaged presets are included, so one that cannot be loaded can still be deleted.
        if (! entry.isFactory)
            deleteMenu.addItem (menuDeleteOffset + id, entry.name);
    }

    if (entries.empty())
        menu.addItem (-1, "No presets yet: SAVE makes one", false);

    if (deleteMenu.getNumItems() > 0)
    {
        menu.addSeparator();
        menu.addSubMenu ("Delete", deleteMenu);
    }

    return menu;
}

void PresetBar::showMenu()
{
    // The callback keeps its own copy of this list, so the chosen ID is matched to the entries the
    // menu showed even if the store has changed meanwhile.
    const auto entries = store.list();
    juce::Component::SafePointer<PresetBar> safeThis (this);
    createMenu (entries).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&selector),
                                        [safeThis, entries] (int id)
                                        {
                                            if (safeThis == nullptr || id <= 0)
                                                return;

                                            const auto isDelete = id > menuDeleteOffset;
                                            // Undoes the numbering of createMenu(): 3 loads entry
                                            // 3 - 1 = 2, and 10003 deletes that same entry, 10003
                                            // - 10000 - 1 = 2.
                                            const auto index = (size_t) (isDelete ? id - menuDeleteOffset : id) - 1;
                                            if (index >= entries.size())
                                                return;

                                            const auto& name = entries[index].name;
                                            const auto result =
                                                isDelete ? safeThis->deletePreset (name) : safeThis->loadPreset (name);
                                            if (result.failed())
                                                safeThis->showError (result.getErrorMessage());
                                        });
}

//==============================================================================
void PresetBar::setCurrent (const juce::String& name, const juce::MemoryBlock& blob)
{
    currentName = name;

    // JUCE's MemoryBlock assignment hands memcpy a null pointer when both blocks are empty.
    if (blob.isEmpty())
        currentBlob.reset();
    else
        currentBlob = blob;

    // Comes after both fields are set, since it compares the sound with the new baseline.
    refreshChangeMark();
}

void PresetBar::refreshChangeMark()
{
    // Without a current preset the sound is not even fetched. The blobs are compared byte for
    // byte, so the mark goes away again once the settings write the same bytes as the baseline.
    isChanged = currentName.isNotEmpty() && soundOf (processor) != currentBlob;
    selector.setButtonText (getSelectorText());
}

void PresetBar::timerCallback()
{
    refreshChangeMark();
}

void PresetBar::resized()
{
    auto area = getLocalBounds();
    // SAVE is cut off first and the selector takes whatever width is left. Of the 70 pixels, 5 go
    // on each side, which leaves a button 60 wide.
    saveButton.setBounds (area.removeFromRight (70).reduced (5, 8));
    selector.setBounds (area.reduced (5, 8));
}

bool PresetBar::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Modifiers must match exactly, so Ctrl+Shift+Z does not stop here but reaches the redo test.
    // Returning undo()'s own result leaves the key unconsumed when there is nothing to undo, so
    // other handlers can still take it.
    if (key == juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0))
        return undo();

    if (key == juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)
        || key == juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0))
        return redo();

    return false;
}
