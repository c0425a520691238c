// Tests that open real windows. They run on a private X display (see tests/app/CMakeLists.txt),
// not in the plain test run.

#include "TemporaryHome.h"
#include "app/AudioSetupPanel.h"
#include "app/StandaloneMainComponent.h"

#include <gtest/gtest.h>

// A SafePointer turns null when its component is deleted. That is why the dialog can still be
// asked about after host.reset(): null there shows that the window went together with its host.
TEST (HostOnDisplay, openAudioSetupDialogIsClosedBeforeTheDeviceManagerGoes)
{
    // Declared before the host and so destroyed after it, because the host still writes its state
    // file into this home while it is going away.
    TemporaryHome home;
    auto host = std::make_unique<StandaloneMainComponent>();

    host->showAudioSettings();
    juce::Component::SafePointer<juce::DialogWindow> dialog (host->getAudioSetupDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio Setup");
    EXPECT_TRUE (dialog->isOnDesktop());
    EXPECT_TRUE (dialog->isCurrentlyModal());
    // The device selector with its MIDI inputs, and the program's own JACK MIDI port below it.
    auto* panel = dynamic_cast<AudioSetupPanel*> (dialog->getContentComponent());
    ASSERT_NE (panel, nullptr);
    juce::AudioDeviceSelectorComponent* selector = nullptr;
    for (auto* child : panel->getChildren())
        if (auto* found = dynamic_cast<juce::AudioDeviceSelectorComponent*> (child))
            selector = found;
    ASSERT_NE (selector, nullptr);
    EXPECT_NE (selector->getMidiInputSelectorListBox(), nullptr);
    EXPECT_TRUE (panel->jackMidiButton.isShowing());
    EXPECT_GE (panel->jackMidiButton.getY(), selector->getBottom());
    EXPECT_GE (panel->jackMidiButton.getY(), panel->zoomSelector.getBottom());
    EXPECT_LE (panel->jackMidiButton.getBottom(), panel->getHeight());

    // Asking again while the dialog is open must leave the first window in place; the addresses
    // are compared, not just the names.
    host->showAudioSettings();
    EXPECT_EQ (host->getAudioSetupDialog(), dialog.getComponent()) << "a second dialog was opened";

    host.reset();

    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (home.stateFile().existsAsFile());
}

TEST (HostOnDisplay, dismissedDialogLeavesTheHostWorking)
{
    TemporaryHome home;
    StandaloneMainComponent host;

    host.showAudioSettings();
    juce::Component::SafePointer<juce::DialogWindow> dialog (host.getAudioSetupDialog());
    ASSERT_NE (dialog, nullptr);

    // Deletes the window behind the host's back. The host must notice and return null instead of
    // the old address, or the next showAudioSettings() would work on a deleted dialog.
    delete dialog.getComponent();
    EXPECT_EQ (host.getAudioSetupDialog(), nullptr);

    host.showAudioSettings();
    EXPECT_NE (host.getAudioSetupDialog(), nullptr);
}

TEST (HostOnDisplay, zoomChosenInAudioSetupScalesTheDesktopAndIsKeptInTheSettings)
{
    TemporaryHome home;
    {
        StandaloneMainComponent host;
        host.showAudioSettings();
        auto* panel = dynamic_cast<AudioSetupPanel*> (host.getAudioSetupDialog()->getContentComponent());
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->zoomSelector.getSelectedId(), 100);
        EXPECT_EQ (panel->zoomSelector.getNumItems(), 5);
        EXPECT_TRUE (panel->zoomSelector.isShowing());
        EXPECT_LE (panel->zoomSelector.getBottom(), panel->getHeight());

        // The item's id is the zoom in percent, so 150 means a desktop scale of 1.5. The
        // synchronous notification runs the host's reaction inside this call, before the checks
        // below.
        panel->zoomSelector.setSelectedId (150, juce::sendNotificationSync);
        EXPECT_EQ (host.getPanelZoom(), 150);
        EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
        // The panel keeps its own size and places; only the drawing is larger.
        EXPECT_EQ (host.getBounds(), juce::Rectangle<int> (0, 0, 760, 790));

        // Read while the host is still alive, so the zoom must have been written when it was
        // chosen and not at exit.
        const auto settings = juce::parseXML (home.settingsFile());
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (settings->getChildByAttribute ("name", "panelZoom")->getIntAttribute ("val"), 150);
    }

    // The next start takes the kept zoom; a value that is no level reads as 100.
    {
        StandaloneMainComponent host;
        EXPECT_EQ (host.getPanelZoom(), 150);
        host.setPanelZoom (130);
        EXPECT_EQ (host.getPanelZoom(), 100);
    }

    // The scale belongs to the one Desktop of the process, so a value left behind would carry over
    // into the tests that run after this one.
    EXPECT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}
