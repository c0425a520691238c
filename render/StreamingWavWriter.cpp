#include "render/StreamingWavWriter.h"

namespace
{
/** The data length sox writes when it cannot seek back: readers take the data to run to the end of the stream. */
constexpr juce::uint32 streamedDataBytes = 0x7ffff000u;
constexpr juce::uint16 pcmFormat = 1, floatFormat = 3;
} // namespace

StreamingWavWriter::StreamingWavWriter (juce::OutputStream* stream, double rate, unsigned int channels,
                                        unsigned int bits)
    : juce::AudioFormatWriter (stream, "WAV file", rate, channels, bits)
{
    jassert (bits == 16 || bits == 24 || bits == 32);
    usesFloatingPointData = bits == 32;

    // Float data has the extended format chunk and the fact chunk that non-PCM WAV files carry.
    const auto bytesPerFrame = (juce::uint16) (channels * bits / 8);
    const auto formatBytes = usesFloatingPointData ? 18 : 16;
    const auto headerBytes = 12 + 8 + formatBytes + (usesFloatingPointData ? 12 : 0) + 8;

    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (streamedDataBytes + (juce::uint32) headerBytes - 8));
    header.write ("WAVEfmt ", 8);
    header.writeInt (formatBytes);
    header.writeShort ((short) (usesFloatingPointData ? floatFormat : pcmFormat));
    header.writeShort ((short) channels);
    header.writeInt ((int) rate);
    header.writeInt ((int) ((juce::uint32) rate * bytesPerFrame));
    header.writeShort ((short) bytesPerFrame);
    header.writeShort ((short) bits);
    if (usesFloatingPointData)
    {
        header.writeShort (0);
        header.write ("fact", 4);
        header.writeInt (4);
        header.writeInt ((int) (streamedDataBytes / bytesPerFrame));
    }
    header.write ("data", 4);
    header.writeInt ((int) streamedDataBytes);
    jassert ((int) header.getDataSize() == headerBytes);

    isHeaderWritten = output->write (header.getData(), header.getDataSize());
}

bool StreamingWavWriter::write (const int** samplesToWrite, int numSamples)
{
    const auto bytesPerSample = (int) bitsPerSample / 8;
    const auto bytesPerFrame = bytesPerSample * (int) numChannels;
    scratch.ensureSize ((size_t) (bytesPerFrame * numSamples));
    auto* bytes = static_cast<unsigned char*> (scratch.getData());

    // Interleaved little-endian frames; a fixed-point sample keeps its top bits, as JUCE's WAV writer does.
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < (int) numChannels; ++ch)
        {
            auto* sample = bytes + (size_t) (i * bytesPerFrame + ch * bytesPerSample);
            juce::uint32 word = 0;
            if (samplesToWrite[ch] != nullptr)
                word = (juce::uint32) samplesToWrite[ch][i];

            const auto shift = 32 - 8 * bytesPerSample;
            for (int b = 0; b < bytesPerSample; ++b)
                sample[b] = (unsigned char) (word >> (shift + 8 * b));
        }

    return output->write (bytes, (size_t) (bytesPerFrame * numSamples));
}
