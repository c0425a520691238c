#pragma once

#include "editor/PendingXEventDispatcher.h"
#include "app/SignalWatcher.h"
#include "app/SingleInstanceLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The program: one window per user whose content runs everything else. A second start by the
    same user brings the running window to the front and ends. */
class QuorleBassStripApplication : public juce::JUCEApplication
{
public:
    QuorleBassStripApplication() = default;

    /** "Quorle Bass Strip"; also the window title and its window class. */
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** True: JUCE's own lock is one for the whole machine, so the per-user lock in initialise
        takes its place. */
    bool moreThanOneInstanceAllowed() override;

    /** Takes the per-user lock, then creates and shows the main window; when another instance holds
        the lock, asks it to come to the front and quits. The command line is ignored. */
    void initialise (const juce::String& commandLine) override;
    /** Destroys the main window, which saves the state and closes the audio device. */
    void shutdown() override;

    /** A second start changes nothing here: it signals the running program directly. */
    void anotherInstanceStarted (const juce::String& commandLine) override;
    /** Quits without asking; SIGTERM and SIGHUP arrive here too. */
    void systemRequestedQuit() override;

    /** Un-minimises the main window and brings it to the front. Message thread. */
    void bringWindowToFront();

    static constexpr const char* name = "Quorle Bass Strip";
    static constexpr const char* version = "1.0.0";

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
        bool keyPressed (const juce::KeyPress&) override;

    private:
        /** Tells the window manager that the window's smallest and largest sizes are its content's
            size; false while the X window has another size (it has then been asked to resize). */
        bool holdSizeInWindowManager();

        /** The window that has been seen at its size at a paint since it was created. */
        juce::ComponentPeer* peerHeldAfterFirstPaint = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    //==============================================================================
    std::unique_ptr<SingleInstanceLock> instanceLock;
    std::unique_ptr<SignalWatcher> signalWatcher;
    // Outlives the window, so a close request never waits unread in Xlib's queue.
    std::unique_ptr<PendingXEventDispatcher> pendingXEvents;
    std::unique_ptr<MainWindow> mainWindow;
};
