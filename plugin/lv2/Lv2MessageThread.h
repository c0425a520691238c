#pragma once

#include <juce_events/juce_events.h>

/** JUCE's message loop on a thread of its own, for hosts that run none: the processor's
    parameter tree and timers need one. Shared by all instances in a process. */
class Lv2MessageThread : private juce::Thread
{
public:
    /** Starts the thread and returns once it has become JUCE's message thread. */
    Lv2MessageThread();
    ~Lv2MessageThread() override;

private:
    void run() override;

    juce::WaitableEvent isMessageThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Lv2MessageThread)
};
