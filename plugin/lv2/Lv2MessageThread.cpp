#include "plugin/lv2/Lv2MessageThread.h"

namespace juce
{
// JUCE's Linux message queue (juce_events); dispatches one message, false when none was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

Lv2MessageThread::Lv2MessageThread()
    : juce::Thread ("Quorle LV2 Message Thread")
{
    startThread();
    isMessageThread.wait (10000);
}

Lv2MessageThread::~Lv2MessageThread()
{
    signalThreadShouldExit();
    stopThread (-1);
}

void Lv2MessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    isMessageThread.signal();

    while (! threadShouldExit())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
