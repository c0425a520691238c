#pragma once

#include <functional>

/** Turns the signals a desktop session sends into calls on the message thread: SIGTERM and SIGHUP
    (logout, a session manager, `kill`) ask the program to quit the orderly way, SIGUSR1 asks it to
    bring its window to the front. Signals that arrive before a watcher exists wait for it. */
class SignalWatcher
{
public:
    /** Installs the handlers; call once at the start of main, before any thread starts. Also makes a
        file-size limit fail writes instead of killing the program. */
    static void catchSignals();

    /** Starts handing caught signals to the two functions. Message thread, after the message loop
        exists. */
    SignalWatcher (std::function<void()> onQuitRequest, std::function<void()> onRaiseRequest);
    /** Stops handing them over; signals caught later wait again. */
    ~SignalWatcher();

    /** The signal that asks a running program to bring its window to the front. */
    static constexpr int raiseSignal = 10; // SIGUSR1 on Linux

private:
    //==============================================================================
    void readSignals();

    std::function<void()> quitRequested, raiseRequested;
};
