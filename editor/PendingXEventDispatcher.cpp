#include "editor/PendingXEventDispatcher.h"

// JUCE's X11 declarations (the window system, its symbol table and its display lock) and the
// run loop's fd dispatch are meant for code that talks to X beside JUCE, as this does.
#if JUCE_LINUX || JUCE_BSD
  #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
  #include <juce_gui_basics/juce_gui_basics.h>
  #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

PendingXEventDispatcher::PendingXEventDispatcher (int intervalMs)
{
    startTimer (intervalMs);
}

void PendingXEventDispatcher::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    int queuedEvents = 0;

    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        // QueuedAlready only looks at the local queue: no flush, no read, no round trip.
        queuedEvents = x11->xEventsQueued (display, QueuedAlready);
    }

    // The handler takes the display lock itself and drains the queue.
    if (queuedEvents > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
#endif
}
