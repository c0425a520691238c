/*
 * Carries a wake from other threads to a callback on the message thread. On Linux and BSD the
 * eventfd's counter holds the wakes and the message loop runs the registered lambda once it turns
 * readable; elsewhere an AsyncUpdater takes that part.
 */
#include "app/MessageThreadWakeUp.h"

#if JUCE_LINUX || JUCE_BSD
  #include <sys/eventfd.h>
  #include <unistd.h>

  #include <cstdint>
#endif

#if JUCE_LINUX || JUCE_BSD
MessageThreadWakeUp::MessageThreadWakeUp (std::function<void()> callbackToRun)
    : callback (std::move (callbackToRun)),
      eventFd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // A failed eventfd leaves the object inert: wake() and the destructor test for the same
    // negative value, and the callback never runs.
    if (eventFd < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (eventFd,
                                              [this] (int fd)
                                              {
                                                  // Reading resets the count: every wake so far is answered by this run.
                                                  std::uint64_t wakes = 0;
                                                  if (::read (fd, &wakes, sizeof (wakes)) > 0)
                                                      callback();
                                              });
}

MessageThreadWakeUp::~MessageThreadWakeUp()
{
    if (eventFd < 0)
        return;

    // Unregistered before the close, since the system may give a closed descriptor's number to the
    // next file opened.
    juce::LinuxEventLoop::unregisterFdCallback (eventFd);
    ::close (eventFd);
}

void MessageThreadWakeUp::wake() noexcept
{
    if (eventFd < 0)
        return;

    const std::uint64_t one = 1;
    // Non-blocking: should the counter ever be full the message thread is awake already.
    [[maybe_unused]] const auto written = ::write (eventFd, &one, sizeof (one));
}
#else
MessageThreadWakeUp::MessageThreadWakeUp (std::function<void()> callbackToRun)
    : callback (std::move (callbackToRun))
{
}

MessageThreadWakeUp::~MessageThreadWakeUp()
{
    // An AsyncUpdater must not be destroyed with an update pending; a wake not yet answered is
    // dropped here.
    updater.cancelPendingUpdate();
}

void MessageThreadWakeUp::wake() noexcept
{
    updater.triggerAsyncUpdate();
}
#endif
