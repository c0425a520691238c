// Opens a real window, so it runs on the private X display of the HostOnDisplay suite.

#include "editor/PendingXEventDispatcher.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would break its headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// The message loop's single step; JUCE defines it per platform without a public declaration.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
class CloseCountingWindow : public juce::DocumentWindow
{
public:
    CloseCountingWindow()
        : juce::DocumentWindow ("Close counter", juce::Colours::black, juce::DocumentWindow::closeButton)
    {
        setBounds (40, 40, 200, 120);
        setVisible (true);
    }

    void closeButtonPressed() override { ++closeRequests; }

    int closeRequests = 0;
};

void runMessageLoop (
    int durationMs, const std::function<bool()>& isDone = [] { return false; })
{
    const auto endMs = juce::Time::getMillisecondCounter() + (juce::uint32) durationMs;

    while (juce::Time::getMillisecondCounter() < endMs && ! isDone())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Sends a window manager's close request to the window and makes a round trip after it, which
    reads the request off the socket into Xlib's queue: the loop's poll has nothing to wake on. */
int queueCloseRequestBehindARoundTrip (::Window window)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    XEvent closeRequest {};
    closeRequest.xclient.type = ClientMessage;
    closeRequest.xclient.window = window;
    closeRequest.xclient.message_type = x11->xInternAtom (display, "WM_PROTOCOLS", False);
    closeRequest.xclient.format = 32;
    closeRequest.xclient.data.l[0] = (long) x11->xInternAtom (display, "WM_DELETE_WINDOW", False);
    closeRequest.xclient.data.l[1] = CurrentTime;
    x11->xSendEvent (display, window, False, NoEventMask, &closeRequest);
    x11->xSync (display, False);

    return x11->xEventsQueued (display, QueuedAlready);
}
} // namespace

TEST (HostOnDisplay, closeRequestReadIntoXlibsQueueReachesTheWindow)
{
    PendingXEventDispatcher dispatcher;
    CloseCountingWindow window;
    ASSERT_NE (window.getPeer(), nullptr);
    // Let the map, expose and configure events of a new window pass first.
    runMessageLoop (500);
    ASSERT_EQ (window.closeRequests, 0);

    ASSERT_GT (
        queueCloseRequestBehindARoundTrip ((::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle()),
        0)
        << "the close request should be waiting in Xlib's queue, not on the socket";

    runMessageLoop (2000, [&] { return window.closeRequests > 0; });
    EXPECT_EQ (window.closeRequests, 1);
}
