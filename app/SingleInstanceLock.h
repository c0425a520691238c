#pragma once

#include <juce_core/juce_core.h>

/** One running program per user: an exclusive lock on a file that only this user's programs use,
    holding the process ID of the program that has it. The lock goes with the process, however it
    ends, so a crash never leaves a stale lock behind. */
class SingleInstanceLock
{
public:
    /** Tries to take the lock on lockFile at once, without waiting. */
    explicit SingleInstanceLock (const juce::File& lockFile = getDefaultLockFile());
    /** Releases the lock. */
    ~SingleInstanceLock();

    /** True when this object holds the lock. */
    bool isHeld() const noexcept;
    /** The process ID of the program holding the lock when another one holds it, otherwise 0. */
    int getOwnerProcessId() const noexcept;

    /** "quorle-bass-strip.lock" in $XDG_RUNTIME_DIR when that is a folder, otherwise
        "quorle-bass-strip-UID.lock" in /tmp, named after the user's ID. */
    static juce::File getDefaultLockFile();

private:
    //==============================================================================
    int fd = -1;
    bool held = false;
    int ownerProcessId = 0;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
