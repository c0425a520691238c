#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** The audio format OUTPUT's name asks for, as sox chooses it: .wav (32-bit float), .flac (24-bit), .aiff and
    .aif (24-bit), .ogg (Vorbis at quality 0.6), and "-" for a WAV stream on standard output. */
struct OutputFormat
{
    enum class Container
    {
        wav,
        flac,
        aiff,
        oggVorbis,
        wavStream
    };

    /** The name that writes to standard output. */
    static constexpr const char* standardOutputName = "-";

    /** Chooses the format for `outputPath`; `bitsOverride` is a --bits value (16, 24 or 32) or 0 for the
        format's own depth. Fails with a one-line reason for an unknown extension or a depth the format lacks. */
    static juce::Result choose (const juce::String& outputPath, int bitsOverride, OutputFormat& result);

    /** The extensions choose() knows, as ".wav, .flac, .aiff, .aif, .ogg". */
    static juce::String listSupportedExtensions();

    /** A writer that owns `stream`; nullptr when the format cannot take this rate or channel count. */
    std::unique_ptr<juce::AudioFormatWriter> createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                           double sampleRate, int numChannels) const;

    /** As in "24-bit FLAC". */
    juce::String describe() const;

    //==============================================================================
    Container container = Container::wav;
    /** 16, 24 or 32; 32 is floating point for WAV. Unused for Ogg Vorbis. */
    int bitsPerSample = 32;
};
