#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

/** Shows folders in the desktop's file manager through the desktop's opener (xdg-open, or gio), found on
    PATH. The opener runs as a child process of its own session that inherits no file of this program, and
    is reaped when it ends, so no defunct process is left behind. Message thread. */
class FolderOpener : private juce::Timer
{
public:
    FolderOpener() = default;
    ~FolderOpener() override;

    /** Asks the desktop to show folder. onFailure gets "No file manager to open FOLDER" at once when there is no
        opener on PATH, or later (from reap()) when the opener ends with an error. */
    void open (const juce::File& folder, std::function<void (const juce::String& failure)> onFailure);

    /** Reaps the openers that have ended and reports those that failed; a timer calls it while any runs. */
    void reap();

    /** The number of openers started and not yet reaped. */
    int getNumRunning() const noexcept { return (int) children.size(); }

    /** The failure text for a folder: "No file manager to open " and its path. */
    static juce::String failureFor (const juce::File& folder);

private:
    struct Child
    {
        int processId;
        juce::File folder;
        std::function<void (const juce::String&)> onFailure;
    };

    void timerCallback() override;

    std::vector<Child> children;

    JUCE_DECLARE_NON_COPYABLE (FolderOpener)
};
