// Tests that open real windows. They run on a private X display (see tests/app/CMakeLists.txt),
// not in the plain test run.

#include "TemporaryHome.h"
#include "app/StandaloneMainComponent.h"

#include <gtest/gtest.h>

TEST (HostOnDisplay, openAudioSetupDialogIsClosedBeforeTheDeviceManagerGoes)
{
    TemporaryHome home;
    auto host = std::make_unique<StandaloneMainComponent>();

    host->showAudioSettings();
    juce::Component::SafePointer<juce::DialogWindow> dialog (host->getAudioSetupDialog());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio Setup");
    EXPECT_TRUE (dialog->isOnDesktop());
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_NE (dynamic_cast<juce::AudioDeviceSelectorComponent*> (dialog->getContentComponent()), nullptr);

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

    delete dialog.getComponent();
    EXPECT_EQ (host.getAudioSetupDialog(), nullptr);

    host.showAudioSettings();
    EXPECT_NE (host.getAudioSetupDialog(), nullptr);
}
