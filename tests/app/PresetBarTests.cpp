/*
 * Drives the preset bar against a real processor and preset files on disk, in a folder made for
 * each test. The fixture puts callbacks in place of the bar's error message and replace question,
 * recording what was asked and answering from shouldReplace. Tests change parameters on the
 * processor, act on the bar, then compare the parameter values with the selector text, which shows
 * the current preset's name and a star for changed settings. After changing a parameter directly,
 * a test calls refreshChangeMark before it expects the star to follow. One test without the
 * fixture builds the whole main component to check the layout.
 */
#include "TemporaryHome.h"
#include "UserPresetFiles.h"

#include "app/PresetBar.h"
#include "app/StandaloneMainComponent.h"
#include "processor/ParameterIds.h"
#include "processor/StateBlobCases.h"

#include <gtest/gtest.h>

namespace
{
/** A bar on a processor of its own, with a user folder of its own and the factory presets the build installs. */
class PresetBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bar.showError = [this] (const juce::String& message) { errors.add (message); };
        // The answer is given before this returns, so when requestSave comes back the file has
        // been written or the save declined, and a test can check it at once.
        bar.askToReplace = [this] (const juce::String& name, std::function<void (bool)> answer)
        {
            askedToReplace.add (name);
            answer (shouldReplace);
        };
    }

    void set (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        // setValueNotifyingHost expects the normalised value from 0 to 1, so the plain value goes
        // through the parameter's own range first. The id must be one of the processor's
        // parameters.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Gives the value in the parameter's own units, not in the normalised form.
    float valueOf (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    /** Saves a user preset file with the given drive, straight through the store. */
    void writeUserPreset (const juce::String& name, float drive)
    {
        ::writeUserPreset (bar, name, ParameterIds::drive, drive);
    }

    // The order of these members matters: the bar refers to the processor and its store lies in
    // home's folder, so both must be built before the bar and destroyed after it.
    TemporaryHome home;
    QuorleBassStripAudioProcessor processor;
    PresetBar bar { processor,
                    PresetStore (home.folder.getChildFile ("presets"), juce::File (QUORLE_FACTORY_PRESETS_DIR)) };
    juce::StringArray errors, askedToReplace;
    // Replacing is declined unless a test sets this first.
    bool shouldReplace = false;
};
} // namespace

TEST_F (PresetBarTest, loadingIsOneUndoableStepEachWay)
{
    writeUserPreset ("Warm", 9.0f);
    // These two values are the state before any preset, which the second undo below must bring
    // back.
    set (ParameterIds::drive, 20.0f);
    set (ParameterIds::treble, 6.0f);
    EXPECT_EQ (bar.getSelectorText(), "PRESETS");

    ASSERT_TRUE (bar.loadPreset ("Warm").wasOk());
    EXPECT_EQ (valueOf (ParameterIds::drive), 9.0f);
    // A preset sets more than the drive it was written with: treble stood at 6 and is 0 after
    // loading.
    EXPECT_EQ (valueOf (ParameterIds::treble), 0.0f);
    EXPECT_EQ (bar.getSelectorText(), "Warm");

    // The second load adds a step of its own, so the history is now the first settings, Warm, then
    // Driven.
    ASSERT_TRUE (bar.loadPreset ("Driven").wasOk());
    EXPECT_EQ (valueOf (ParameterIds::drive), 15.0f);
    EXPECT_EQ (bar.getSelectorText(), "Driven");

    // Ctrl+Z, as the window hands it to the bar: back to Warm, then to the settings before any preset.
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), nullptr));
    EXPECT_EQ (valueOf (ParameterIds::drive), 9.0f);
    EXPECT_EQ (bar.getSelectorText(), "Warm");
    EXPECT_TRUE (bar.undo());
    EXPECT_EQ (valueOf (ParameterIds::drive), 20.0f);
    EXPECT_EQ (valueOf (ParameterIds::treble), 6.0f);
    EXPECT_EQ (bar.getSelectorText(), "PRESETS");
    // Both loads have been undone, so nothing is left and undo reports false.
    EXPECT_FALSE (bar.undo());

    // The undo that failed must not have cost the redo steps. One redo goes one step forward, to
    // Warm with drive 9 and not to Driven with 15, and the name comes back with the values.
    EXPECT_TRUE (bar.keyPressed (
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), nullptr));
    EXPECT_EQ (valueOf (ParameterIds::drive), 9.0f);
    EXPECT_EQ (bar.getSelectorText(), "Warm");
}

TEST_F (PresetBarTest, aStarShowsWhileTheSettingsDifferFromThePreset)
{
    writeUserPreset ("Warm", 9.0f);
    ASSERT_TRUE (bar.loadPreset ("Warm").wasOk());

    set (ParameterIds::bass, 4.0f);
    bar.refreshChangeMark();
    EXPECT_EQ (bar.getSelectorText(), "Warm *");
    EXPECT_EQ (bar.selector.getButtonText(), "Warm *");

    // The mark is a comparison and not a flag that sticks: putting bass back to 0, the value it
    // had after loading, clears the star.
    set (ParameterIds::bass, 0.0f);
    bar.refreshChangeMark();
    EXPECT_EQ (bar.getSelectorText(), "Warm");

    // Saving makes the current settings the preset's.
    set (ParameterIds::bass, 4.0f);
    bar.refreshChangeMark();
    // Warm already exists, so the save asks first; without a yes nothing would be written and the
    // star would stay.
    shouldReplace = true;
    bar.requestSave ("Warm");
    EXPECT_EQ (bar.getSelectorText(), "Warm");
}

TEST_F (PresetBarTest, saveAsksBeforeReplacingAndRefusesABadName)
{
    set (ParameterIds::drive, 11.0f);
    // The spaces around the name are trimmed. There is no preset called Gig yet, so no question is
    // asked.
    bar.requestSave ("  Gig  ");
    EXPECT_TRUE (askedToReplace.isEmpty());
    EXPECT_EQ (bar.getSelectorText(), "Gig");
    // A second processor loads the file through the store, so the check sees what was saved and
    // not the bar's live settings.
    QuorleBassStripAudioProcessor check;
    ASSERT_TRUE (bar.getStore().load ("Gig", check).wasOk());
    EXPECT_EQ (check.apvts.getRawParameterValue (ParameterIds::drive)->load(), 11.0f);

    // Declined: the file keeps the old settings.
    set (ParameterIds::drive, 2.0f);
    shouldReplace = false;
    bar.requestSave ("Gig");
    EXPECT_EQ (askedToReplace, juce::StringArray ({ "Gig" }));
    ASSERT_TRUE (bar.getStore().load ("Gig", check).wasOk());
    EXPECT_EQ (check.apvts.getRawParameterValue (ParameterIds::drive)->load(), 11.0f);

    shouldReplace = true;
    // Drive is still 2 from before the declined save, so this time the file changes from 11 to 2.
    bar.requestSave ("Gig");
    ASSERT_TRUE (bar.getStore().load ("Gig", check).wasOk());
    EXPECT_EQ (check.apvts.getRawParameterValue (ParameterIds::drive)->load(), 2.0f);

    // The user folder is presets inside home, so this name taken as a path would lead to home
    // itself; the last check looks for the file there.
    bar.requestSave ("../elsewhere");
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].contains ("cannot contain /")) << errors[0];
    EXPECT_FALSE (home.folder.getChildFile ("elsewhere.qbspreset").exists());
}

TEST_F (PresetBarTest, aDamagedPresetIsShownDisabledAndLoadsNothing)
{
    writeUserPreset ("Warm", 9.0f);
    // The file gets a preset's extension in the user folder, so the store lists it although its
    // content cannot be loaded.
    const auto damaged = bar.getStore().getUserFolder().getChildFile ("Broken.qbspreset");
    const auto blob = StateBlobCases::makeBlob ("<PARAMETERS>a<?x?>b</PARAMETERS>");
    ASSERT_TRUE (damaged.replaceWithData (blob.getData(), blob.getSize()));
    ASSERT_TRUE (bar.loadPreset ("Warm").wasOk());

    // The menu: the user's presets, the factory's under a header, and a delete entry for the user's only.
    struct Item
    {
        juce::String text;
        bool isEnabled, isTicked, isHeader;
    };
    std::vector<Item> items;
    juce::StringArray deletable;
    const auto menu = bar.createMenu (bar.getStore().list());
    // The iterator does not enter submenus unless asked to, so the delete entries are gathered by
    // a loop of their own and stay out of items.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                deletable.add (sub.getItem().text);
        else if (! item.isSeparator)
            items.push_back ({ item.text, item.isEnabled, item.isTicked, item.isSectionHeader });
    }

    // Two headings, the two user presets and three entries under FACTORY. A factory preset added
    // to the build changes this count.
    ASSERT_EQ (items.size(), 7u);
    EXPECT_TRUE (items[0].isHeader);
    EXPECT_EQ (items[0].text, "YOUR PRESETS");
    EXPECT_EQ (items[1].text, "Broken (damaged)");
    EXPECT_FALSE (items[1].isEnabled);
    EXPECT_EQ (items[2].text, "Warm");
    // The tick marks the current preset, which is Warm since the load above.
    EXPECT_TRUE (items[2].isEnabled && items[2].isTicked);
    EXPECT_TRUE (items[3].isHeader);
    EXPECT_EQ (items[3].text, "FACTORY");
    EXPECT_EQ (items[4].text, "Clean DI");
    // A damaged preset cannot be loaded but can still be deleted.
    EXPECT_EQ (deletable, juce::StringArray ({ "Broken", "Warm" }));

    // The failed load must leave both the sound and the current name as they were: drive 9 and
    // Warm.
    const auto result = bar.loadPreset ("Broken");
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (valueOf (ParameterIds::drive), 9.0f);
    EXPECT_EQ (bar.getSelectorText(), "Warm");
}

TEST_F (PresetBarTest, deletingTheCurrentPresetLeavesNoneCurrent)
{
    writeUserPreset ("Warm", 9.0f);
    ASSERT_TRUE (bar.loadPreset ("Warm").wasOk());
    ASSERT_TRUE (bar.deletePreset ("Warm").wasOk());
    EXPECT_EQ (bar.getSelectorText(), "PRESETS");
    EXPECT_FALSE (bar.getStore().find ("Warm").has_value());
    // Clean DI comes from the factory folder, and deleting it is refused.
    EXPECT_TRUE (bar.deletePreset ("Clean DI").failed());
}

TEST (PresetBarInHost, sitsRightOfAudioSetupWithinTheBarAndThePanelKeepsItsSize)
{
    TemporaryHome home;
    StandaloneMainComponent component;
    EXPECT_EQ (component.getWidth(), 760);
    EXPECT_EQ (component.getHeight(), 790);

    // The button is found by its text among the direct children. The rectangle stays empty if no
    // button matches, and the assertion then stops the test before the positions are compared with
    // nothing.
    juce::Rectangle<int> audioSetup;
    for (auto* child : component.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == "AUDIO SETUP")
            audioSetup = button->getBounds();
    ASSERT_FALSE (audioSetup.isEmpty());

    auto& bar = component.getPresetBar();
    EXPECT_TRUE (bar.isVisible());
    // Bounds are relative to the parent, so the bar's position is added to compare its buttons
    // with AUDIO SETUP, a child of the component.
    const auto selector = bar.selector.getBounds() + bar.getPosition();
    const auto save = bar.saveButton.getBounds() + bar.getPosition();
    EXPECT_GE (selector.getX(), audioSetup.getRight());
    EXPECT_GE (selector.getWidth(), 120);
    EXPECT_GE (save.getX(), selector.getRight());
    EXPECT_LE (save.getRight(), 760);
    EXPECT_LE (save.getBottom(), 50);
    EXPECT_EQ (bar.saveButton.getButtonText(), "SAVE");
}

TEST_F (PresetBarTest, loadingAndUndoingKeepTheTunerAndTheTunerMarksNoChange)
{
    writeUserPreset ("Warm", 9.0f);
    // The tuner is set before the load, so a preset that carried or reset these values would show.
    set (ParameterIds::tunerOn, 1.0f);
    set (ParameterIds::tunerMute, 1.0f);
    set (ParameterIds::tunerReference, 442.0f);

    ASSERT_TRUE (bar.loadPreset ("Driven").wasOk());
    EXPECT_EQ (valueOf (ParameterIds::drive), 15.0f);
    EXPECT_EQ (valueOf (ParameterIds::tunerOn), 1.0f);
    EXPECT_EQ (valueOf (ParameterIds::tunerMute), 1.0f);
    // The reference goes through the 0 to 1 range and back in floats, so it may come back slightly
    // off 442.
    EXPECT_NEAR (valueOf (ParameterIds::tunerReference), 442.0f, 1.0e-3f);

    // Tuning with the tuner is not a change of the sound.
    set (ParameterIds::tunerMute, 0.0f);
    set (ParameterIds::tunerReference, 436.0f);
    bar.refreshChangeMark();
    EXPECT_EQ (bar.getSelectorText(), "Driven");

    // Undo brings the sound back, not the tuner.
    EXPECT_TRUE (bar.undo());
    // Warm was written with 9 but never loaded, so undo returns to the 5 that drive had before
    // Driven.
    EXPECT_EQ (valueOf (ParameterIds::drive), 5.0f);
    EXPECT_EQ (valueOf (ParameterIds::tunerOn), 1.0f);
    // Mute off and 436 were set after the load. An undo that restored the tuner would give mute on
    // and 442.
    EXPECT_EQ (valueOf (ParameterIds::tunerMute), 0.0f);
    EXPECT_NEAR (valueOf (ParameterIds::tunerReference), 436.0f, 1.0e-3f);

    // A preset saved from the bar holds no tuner setting.
    bar.requestSave ("Tuned");
    juce::MemoryBlock file;
    ASSERT_TRUE (home.folder.getChildFile ("presets/Tuned.qbspreset").loadFileAsData (file));
    // This gives null unless the data has the header JUCE puts before XML state, so the assertion
    // also checks the preset file's format.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (file.getData(), (int) file.getSize());
    ASSERT_NE (xml, nullptr);
    for (const auto* id : { ParameterIds::tunerOn, ParameterIds::tunerMute, ParameterIds::tunerReference })
        EXPECT_EQ (xml->getChildByAttribute ("id", id), nullptr) << id;
    // Finding drive the same way shows that the lookup works, so the null results above mean the
    // tuner settings are absent and not that the attribute is wrong.
    EXPECT_NE (xml->getChildByAttribute ("id", ParameterIds::drive), nullptr);
}

TEST_F (PresetBarTest, theListHeadsEachKindAndAUserPresetCannotTakeAFactoryName)
{
    // The headings as the selector lists them: none for an empty kind.
    const auto headings = [this]
    {
        juce::StringArray texts;
        const auto menu = bar.createMenu (bar.getStore().list());
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isSectionHeader)
                texts.add (it.getItem().text);
        return texts;
    };
    // No user preset has been written yet in this test, so the user's heading must not appear.
    EXPECT_EQ (headings(), juce::StringArray ({ "FACTORY" }));

    // A factory preset's name, in any letter case, is refused and says why; nothing is written.
    ASSERT_TRUE (bar.loadPreset ("Driven").wasOk());
    // The names differ from the factory's in case and in outer spaces, so the comparison must trim
    // and ignore case.
    for (const auto* name : { "Driven", "driven", " CLEAN DI " })
    {
        SCOPED_TRACE (name);
        // Cleared on each pass, so the count of one belongs to this name alone.
        errors.clear();
        bar.requestSave (name);
        ASSERT_EQ (errors.size(), 1);
        EXPECT_TRUE (errors[0].contains ("factory preset")) << errors[0];
        // The refusal comes before the question about replacing, which would be pointless for a
        // name that cannot be taken.
        EXPECT_TRUE (askedToReplace.isEmpty());
        EXPECT_FALSE (bar.getStore().hasUserPreset (juce::String (name).trim()));
        EXPECT_EQ (bar.getSelectorText(), "Driven");
    }
    EXPECT_TRUE (PresetBar::factoryNameNote ("Driven").contains ("\"Driven\" is a factory preset"));

    // Another name is saved, and the user's presets get their own heading above the factory's.
    bar.requestSave ("My Tone");
    // The one message is left from the last refused name; saving My Tone must add none.
    EXPECT_TRUE (errors.size() == 1);
    EXPECT_TRUE (bar.getStore().hasUserPreset ("My Tone"));
    EXPECT_EQ (bar.getSelectorText(), "My Tone");
    EXPECT_EQ (headings(), juce::StringArray ({ "YOUR PRESETS", "FACTORY" }));
}
