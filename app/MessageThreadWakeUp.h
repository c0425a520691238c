#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Runs a callback on the message thread soon after another thread calls wake(), so that the message
    thread can sleep until there is work instead of polling for it. On Linux wake() writes to an eventfd
    that the message thread's run loop watches: no allocation, no lock, no wait, so a JACK process
    callback may call it (elsewhere it posts a juce::AsyncUpdater, which takes the message queue's
    lock). Wakes that come before the callback runs are taken in by one call. */
class MessageThreadWakeUp
{
public:
    /** Message thread. */
    explicit MessageThreadWakeUp (std::function<void()> callbackToRun);
    ~MessageThreadWakeUp();

    /** Asks for one run of the callback. Any thread; on Linux never allocates, locks or waits. */
    void wake() noexcept;

private:
    std::function<void()> callback;
#if JUCE_LINUX || JUCE_BSD
    int eventFd = -1;
#else
    struct Updater : juce::AsyncUpdater
    {
        std::function<void()>& run;
        explicit Updater (std::function<void()>& r)
            : run (r)
        {
        }
        void handleAsyncUpdate() override { run(); }
    } updater { callback };
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageThreadWakeUp)
};
