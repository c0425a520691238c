#pragma once

#include <juce_events/juce_events.h>

/** Hands X events that wait in Xlib's queue to JUCE's X event handler.

    JUCE 7 reads X events only when the X connection's socket turns readable. A round trip made
    anywhere else on the message thread (a pointer query, a window-property read) reads every event
    that has already arrived into Xlib's queue on the way to its reply, and those events then wait
    until some later event wakes the loop: a close request sent to an idle window can wait for
    ever. Create one on the message thread for as long as windows exist; it does nothing without
    an X display.
*/
class PendingXEventDispatcher : private juce::Timer
{
public:
    /** Starts checking Xlib's queue every intervalMs milliseconds. Message thread only. */
    explicit PendingXEventDispatcher (int intervalMs = 50);

private:
    //==============================================================================
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PendingXEventDispatcher)
};
