#pragma once

#include <juce_core/juce_core.h>

/** An output file that only appears once it is complete: everything is written to a temporary file beside the
    target, which commit() renames over the target in one step. Until then an existing target is untouched, and
    the temporary file is removed again on failure, on destruction and on SIGINT, SIGTERM or SIGHUP. */
class ReplacingOutputFile
{
public:
    ReplacingOutputFile() = default;
    ~ReplacingOutputFile();

    /** Checks the target and creates the empty temporary file. A symbolic link as target is followed, so the
        file it points to is replaced. Fails when the target is the same file as `fileToProtect` (also through a
        link), is not a regular file (a directory, device, pipe or socket), or its folder does not exist or cannot take a new file. */
    juce::Result open (const juce::File& target, const juce::File& fileToProtect);

    /** The temporary file to write; valid after a successful open(). */
    const juce::File& getTemporaryFile() const noexcept { return temporaryFile; }

    /** How many instances may be open at the same time (each has a slot for the signal handlers). */
    static constexpr int maxOpenAtOnce = 2;

    /** Flushes the temporary file to disk and renames it over the target. */
    juce::Result commit();

    /** Commits several open files together: all are flushed to disk before any is renamed, and on a failure
        every temporary file is removed. */
    static juce::Result commitAll (std::initializer_list<ReplacingOutputFile*> outputs);

    /** Deletes the temporary file, if any. */
    void discard();

    /** True when both paths name one existing file (same device and inode), whatever links lead there. */
    static bool isSameFile (const juce::File& a, const juce::File& b);

    /** Installs the signal handlers that remove the temporary file of the open instance; once per process. */
    static void removeTemporaryFilesOnTerminationSignals();

private:
    juce::Result syncToDisk();
    juce::Result renameIntoPlace();

    juce::File targetFile, temporaryFile;
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (ReplacingOutputFile)
};
