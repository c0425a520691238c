#pragma once

#include <juce_core/juce_core.h>

/** Reads a small file whole, and only a regular file: a named pipe, a device, a socket or a folder in
    its place is refused without being opened, and so is a file longer than the limit, however its size
    is reported. Every file the programs read whole (state files, presets, the settings file, spool
    sidecars) comes through here, so none of them can block a thread or fill the memory. Any thread. */
class BoundedFileReader
{
public:
    /** What a symbolic link in the file's place means. */
    enum class Links
    {
        /** The link is followed and what it names is checked like the file itself. */
        follow,
        /** The link is refused: for files in shared folders that someone else may have planted. */
        refuse
    };

    /** Reads at most maxBytes of the file into data. Fails with a short reason ("it is a named pipe, not
        a regular file", "the file is larger than ...") and leaves data empty when the file is missing,
        is not a regular file, is longer than maxBytes or cannot be read. */
    static juce::Result read (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, Links links);
};
