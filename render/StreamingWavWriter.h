#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A WAV writer for a stream that cannot seek back, such as a pipe: the header goes out first with the length
    fields set as sox sets them for a pipe (a data length of 0x7FFFF000), and readers take the data to run to the
    end of the stream. 16 or 24-bit integer or 32-bit float samples. */
class StreamingWavWriter final : public juce::AudioFormatWriter
{
public:
    /** Takes ownership of `stream` and writes the header to it at once. */
    StreamingWavWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                        unsigned int bitsPerSample);

    /** Whether the header could be written. */
    bool hasWrittenHeader() const noexcept { return isHeaderWritten; }

    bool write (const int** samplesToWrite, int numSamples) override;

private:
    bool isHeaderWritten = false;
    juce::MemoryBlock scratch;
};
