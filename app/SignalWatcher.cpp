/*
 * Carries signals from the handler to the message thread through one process-wide pipe. Each
 * caught signal becomes one byte; a watcher registers the read end with the event loop, drains it
 * and calls the matching function. catchSignals must run before a watcher is constructed, or the
 * constructor registers nothing.
 */
#include "app/SignalWatcher.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Written by the handler, read on the message thread: a pipe is the one hand-over a signal
// handler may safely use.
int pipeReadFd = -1;
int pipeWriteFd = -1;

void writeSignalNumber (int signalNumber)
{
    // The interrupted code may be about to check errno, which write can overwrite.
    const auto savedErrno = errno;
    const auto byte = static_cast<unsigned char> (signalNumber);
    juce::ignoreUnused (::write (pipeWriteFd, &byte, 1));
    errno = savedErrno;
}

void install (int signalNumber)
{
    struct sigaction action
    {
    };
    action.sa_handler = writeSignalNumber;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

static_assert (SignalWatcher::raiseSignal == SIGUSR1);

void SignalWatcher::catchSignals()
{
    if (pipeWriteFd >= 0)
        return;

    int fds[2];

    // Non-blocking at both ends: a full pipe drops the byte instead of hanging the handler, and an
    // empty one ends the loop in readSignals.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    pipeReadFd = fds[0];
    pipeWriteFd = fds[1];

    // Installed only once pipeWriteFd is set, since the handler writes to it unchecked.
    install (SIGTERM);
    install (SIGHUP);
    install (SIGUSR1);

    // Past RLIMIT_FSIZE a write then fails with EFBIG, which the savers report, instead of the
    // program dying with unsaved changes.
    ::signal (SIGXFSZ, SIG_IGN);
}

SignalWatcher::SignalWatcher (std::function<void()> onQuitRequest, std::function<void()> onRaiseRequest)
    : quitRequested (std::move (onQuitRequest)),
      raiseRequested (std::move (onRaiseRequest))
{
    if (pipeReadFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (pipeReadFd, [this] (int) { readSignals(); });
}

SignalWatcher::~SignalWatcher()
{
    if (pipeReadFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (pipeReadFd);
}

void SignalWatcher::readSignals()
{
    unsigned char signals[64];
    auto shouldQuit = false;
    auto shouldRaise = false;

    for (;;)
    {
        const auto numRead = ::read (pipeReadFd, signals, sizeof (signals));

        if (numRead <= 0)
            break;

        for (ssize_t i = 0; i < numRead; ++i)
        {
            shouldQuit = shouldQuit || signals[i] == SIGTERM || signals[i] == SIGHUP;
            shouldRaise = shouldRaise || signals[i] == SIGUSR1;
        }
    }

    // Repeats within one drain collapse: SIGTERM, SIGUSR1, SIGTERM give one raise, then one quit.
    if (shouldRaise && raiseRequested != nullptr)
        raiseRequested();

    if (shouldQuit && quitRequested != nullptr)
        quitRequested();
}
