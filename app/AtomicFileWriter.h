#pragma once

#include <juce_core/juce_core.h>

/** Replaces a file so that it holds either its old bytes or the new ones, never a mixture: the new
    bytes go to a temporary file beside the target, are flushed to the disk, and the temporary
    file is then renamed over the target. Message thread (it blocks on the disk). */
class AtomicFileWriter
{
public:
    /** Writes numBytes from data over target; on failure the target is untouched, no temporary file
        is left behind, and the result's message says what failed and why. */
    static juce::Result replace (const juce::File& target, const void* data, size_t numBytes);

    /** The same, for text in UTF-8. */
    static juce::Result replaceWithText (const juce::File& target, const juce::String& text);
};
