#pragma once

#include "app/PendingXEventDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The single-instance program: one fixed-size window whose content runs everything else. */
class QuorleBassStripApplication : public juce::JUCEApplication
{
public:
    QuorleBassStripApplication() = default;

    /** "Quorle Bass Strip"; also the window title. */
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** False: a second start hands over to the running program and ends. */
    bool moreThanOneInstanceAllowed() override;

    /** Creates and shows the main window; the command line is ignored. */
    void initialise (const juce::String& commandLine) override;
    /** Destroys the main window, which saves the state and closes the audio device. */
    void shutdown() override;

    /** A second start changes nothing here. */
    void anotherInstanceStarted (const juce::String& commandLine) override;
    /** Quits without asking. */
    void systemRequestedQuit() override;

    //==============================================================================
    /** The fixed-size top-level window with a close button only. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        /** Asks the application to quit. */
        void closeButtonPressed() override;

        void moved() override;
        void resized() override;
        void paintOverChildren (juce::Graphics&) override;

    private:
        /** Tells the window manager that the window's smallest and largest sizes are its size. */
        void holdSizeInWindowManager();

        /** The window whose first paint has been followed by holdSizeInWindowManager. */
        juce::ComponentPeer* peerHeldAfterFirstPaint = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    //==============================================================================
    // Outlives the window, so a close request never waits unread in Xlib's queue.
    std::unique_ptr<PendingXEventDispatcher> pendingXEvents;
    std::unique_ptr<MainWindow> mainWindow;
};
