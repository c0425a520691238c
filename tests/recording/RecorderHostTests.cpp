/*
 * Builds the whole standalone component in a temporary home and checks two things that must
 * outlast a run: the choice made with the +DI switch and a take left unfinished. Each construction
 * of StandaloneMainComponent plays the part of a program start. What passes between runs lies on
 * disk, in the settings file and the spool file.
 */
#include "app/StandaloneMainComponent.h"
#include "app/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
// Searches depth first and returns the first toggle with this exact label, or nullptr. Changing
// the label breaks the lookup.
juce::ToggleButton* findDiSwitch (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child);
            toggle != nullptr && toggle->getButtonText() == "+DI")
            return toggle;

        if (auto* found = findDiSwitch (*child))
            return found;
    }

    return nullptr;
}

/** The value stored under name in the settings file, or an empty string. */
juce::String storedSetting (const juce::File& settings, const juce::String& name)
{
    // The result is null if the file is missing or is not valid XML, which then reads as an empty
    // string.
    const auto xml = juce::parseXML (settings);

    if (xml != nullptr)
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == name)
                return value->getStringAttribute ("val");

    return {};
}

// Polls for at least 30 seconds (6000 times 5 ms) and returns false if the engine is still busy.
bool waitUntilIdle (const RecordEngine& engine)
{
    for (int i = 0; i < 6000 && engine.isBusy(); ++i)
        juce::Thread::sleep (5);

    return ! engine.isBusy();
}
} // namespace

TEST (RecorderInTheHost, diSwitchIsOnAtFirstAndTheChoiceIsRememberedAcrossRestarts)
{
    TemporaryHome home;

    {
        StandaloneMainComponent host;
        auto* diSwitch = findDiSwitch (host);
        ASSERT_NE (diSwitch, nullptr);
        EXPECT_TRUE (diSwitch->getToggleState());
        EXPECT_TRUE (host.getAudioEngine().getProcessor().recordEngine.isDiTakeEnabled());

        // Setting the state without notification does not run the callback, so onClick is called
        // by hand, once the new state is in place.
        diSwitch->setToggleState (false, juce::dontSendNotification);
        diSwitch->onClick();
        EXPECT_FALSE (host.getAudioEngine().getProcessor().recordEngine.isDiTakeEnabled());
        EXPECT_EQ (storedSetting (home.settingsFile(), "recordDi"), "0") << "written at once";
    }

    {
        // The first host has been destroyed at the end of its block, so the state seen here comes
        // from the stored setting.
        StandaloneMainComponent host;
        auto* diSwitch = findDiSwitch (host);
        ASSERT_NE (diSwitch, nullptr);
        EXPECT_FALSE (diSwitch->getToggleState());
        EXPECT_FALSE (host.getAudioEngine().getProcessor().recordEngine.isDiTakeEnabled());

        diSwitch->setToggleState (true, juce::dontSendNotification);
        diSwitch->onClick();
    }

    StandaloneMainComponent host;
    EXPECT_TRUE (host.getAudioEngine().getProcessor().recordEngine.isDiTakeEnabled());
    EXPECT_EQ (storedSetting (home.settingsFile(), "recordDi"), "1");
}

TEST (RecorderInTheHost, startSavesATakeAnEarlierRunLeftUnfinished)
{
    TemporaryHome home;
    // 4800 frames of 8 bytes, room for two floats each, all zero except one sample.
    juce::MemoryBlock frames ((size_t) 4800 * 8, true);
    static_cast<float*> (frames.getData())[77] = 0.5f;
    const auto spool = home.folder.getChildFile ("tmp/QuorleBassStrip_2026-05-06_07-08-09.raw");
    // The file must be in place before the host is built, because recovery begins with the start.
    ASSERT_TRUE (spool.replaceWithData (frames.getData(), frames.getSize()));

    StandaloneMainComponent host;
    auto& recorder = host.getAudioEngine().getProcessor().recordEngine;
    ASSERT_TRUE (waitUntilIdle (recorder));

    EXPECT_EQ (recorder.getOutcome().numRecoveredTakes, 1);
    EXPECT_TRUE (
        home.folder
            .getChildFile ("Music/Quorle Bass Strip/QuorleBassStrip_2026-05-06_07-08-09_recovered_rate-unknown.ogg")
            .existsAsFile());
    EXPECT_FALSE (spool.exists());
}
