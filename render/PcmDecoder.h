#pragma once

#include "render/AudioFileDecoder.h"

#include <vector>

/** Uncompressed audio in a WAV (RIFF or RF64) or AIFF / AIFF-C file: 8, 16, 24 or 32-bit integers or 32 or
    64-bit floats. Chunks are read in order without seeking back, so a pipe works as well as a file. */
class PcmDecoder final : public AudioFileDecoder
{
public:
    enum class Container
    {
        wav,
        aiff
    };

    PcmDecoder (std::unique_ptr<juce::InputStream> stream, juce::int64 totalBytes, const juce::MemoryBlock& alreadyRead,
                Container container);

    juce::String getFormatName() const override;
    int readChannelZero (float* destination, int maxSamples) override;

private:
    enum class Encoding
    {
        integer,
        unsignedInteger,
        floatingPoint
    };

    juce::Result readHeader() override;
    juce::Result readWavHeader();
    juce::Result readAiffHeader();
    /** Checks the sample format and works out the lengths once the data's first byte is reached. */
    juce::Result startData (juce::int64 dataBytes, bool isLengthKnown, juce::int64 framesDeclared);
    float decodeSample (const unsigned char* bytes) const noexcept;
    void decodeFrames (const unsigned char* frames, float* destination, int numFrames) const noexcept;

    Container container;
    Encoding encoding = Encoding::integer;
    bool isBigEndian = false;
    int bytesPerSample = 0;
    int bytesPerFrame = 0;
    /** Frames still to read before the end of the data; unknownLength reads to the end of the stream. */
    juce::int64 framesLeft = unknownLength;
    std::vector<unsigned char> frameBytes;
};
