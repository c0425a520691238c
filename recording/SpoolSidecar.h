#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The small JSON file beside a take's spool file, written before the first audio, that tells a later
    start of the program what the spool holds should the take never be finished. */
struct SpoolSidecar
{
    /** What the spool carries: the processed stereo pair or the raw mono input. */
    enum class Content
    {
        processed,
        di
    };

    Content content = Content::processed;
    double sampleRateHz = 0.0;
    int numChannels = 2;
    /** Local time the take started. */
    juce::Time startTime;
    /** For a DI spool: the name of the take's state file in the DI folder, empty when it has none. */
    juce::String stateFileName;

    /** The only sample format spools use: headerless interleaved native 32-bit IEEE floats. */
    static constexpr const char* sampleFormat = "float32le";

    /** The sidecar of a spool: same folder and stem, suffix ".json". */
    static juce::File fileFor (const juce::File& spool);

    /** Creates the sidecar exclusively (never through a link or over a file) and syncs it to the disk. */
    bool write (const juce::File& sidecarFile) const;

    /** Reads a sidecar; empty when it is missing, a link, not a regular file of at most 4 KB, unreadable,
        not ours, or describes no spool we write (a rate the encoders do not take included). A state file
        name that is not one the recorder gives is dropped. */
    static std::optional<SpoolSidecar> read (const juce::File& sidecarFile);
    /** The same for a sidecar's bytes, as read from its file. */
    static std::optional<SpoolSidecar> parse (const void* data, size_t numBytes);

    /** How a spool's samples are laid out, for a player who opens it by hand: "32-bit float stereo, 48000 Hz". */
    static juce::String describeLayout (int numChannels, double rateHz);

    /** Frame size of the spool in bytes. */
    int frameBytes() const noexcept { return numChannels * (int) sizeof (float); }
};
