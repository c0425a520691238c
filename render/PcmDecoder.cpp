/*
 * Reads uncompressed WAV, RF64, AIFF and AIFF-C data and returns channel 0 as floats. The header
 * readers walk the chunks, store the sample encoding, byte order and frame size, and finish in
 * startData(), which works out how many frames to expect and sizes the read buffer. After that,
 * readChannelZero() reads whole frames into the buffer and decodeFrames() converts them, through a
 * fast loop for common layouts or sample by sample for the rest. The header has to be read first,
 * because reading divides by the frame size it sets.
 */
#include "render/PcmDecoder.h"

#include <cmath>
#include <cstring>

namespace
{
/** Bytes read from the file per step. */
constexpr int readStepBytes = 65536;

/** Data lengths that writers which cannot seek back put in a WAV header: the data runs to the end of the stream. */
constexpr juce::uint32 streamedWavLengths[] { 0xffffffffu, 0x7ffff000u };

juce::uint16 littleEndian16 (const unsigned char* b)
{
    return (juce::uint16) (b[0] | (b[1] << 8));
}
juce::uint32 littleEndian32 (const unsigned char* b)
{
    // Each byte is widened before its shift. As a plain int, a top byte of 0x80 or more shifted by
    // 24 would run into the sign bit.
    return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
}
juce::uint64 littleEndian64 (const unsigned char* b)
{
    return (juce::uint64) littleEndian32 (b) | ((juce::uint64) littleEndian32 (b + 4) << 32);
}
juce::uint16 bigEndian16 (const unsigned char* b)
{
    return (juce::uint16) ((b[0] << 8) | b[1]);
}
juce::uint32 bigEndian32 (const unsigned char* b)
{
    return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | (juce::uint32) b[3];
}

bool isId (const unsigned char* b, const char* id)
{
    // Compares exactly four bytes, so a shorter ID needs its padding space, as in "fmt ".
    return std::memcmp (b, id, 4) == 0;
}

/** The 80-bit IEEE extended float AIFF stores its sample rate in; NaN for infinities and NaNs. */
double extendedToDouble (const unsigned char* b)
{
    const auto signAndExponent = bigEndian16 (b);
    const auto exponent = (int) (signAndExponent & 0x7fff);
    const auto mantissa = ((juce::uint64) bigEndian32 (b + 2) << 32) | bigEndian32 (b + 6);
    if (exponent == 0x7fff)
        return std::nan ("");

    // The mantissa has an explicit integer bit at the top, hence the extra 63 on top of the
    // exponent bias. For 44100 the exponent field is 0x400e (16398) and the mantissa starts with
    // 0xac44: 16398 - 16383 - 63 is -48, and 0xac44 shifted up by 48 bits and scaled by 2^-48 is
    // 44100.
    const auto magnitude = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (signAndExponent & 0x8000) != 0 ? -magnitude : magnitude;
}

/** The tail every WAVE_FORMAT_EXTENSIBLE sub-format GUID shares after its two-byte format tag. */
constexpr unsigned char extensibleGuidTail[] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
} // namespace

// The byte order set here is a starting value; the COMM chunk of an AIFF-C file can still switch
// it to little-endian.
PcmDecoder::PcmDecoder (std::unique_ptr<juce::InputStream> streamToRead, juce::int64 sizeInBytes,
                        const juce::MemoryBlock& alreadyRead, Container containerToRead)
    : AudioFileDecoder (std::move (streamToRead), sizeInBytes, alreadyRead),
      container (containerToRead),
      isBigEndian (containerToRead == Container::aiff)
{
}

juce::String PcmDecoder::getFormatName() const
{
    return container == Container::wav ? "WAV" : "AIFF";
}

juce::Result PcmDecoder::readHeader()
{
    return container == Container::wav ? readWavHeader() : readAiffHeader();
}

// Walks the chunks in file order and stops at the data chunk, with the stream at its first sample.
// The format chunk must come earlier, because startData() needs the frame size. Other chunks are
// skipped, and the overall size in the first 12 bytes is not used.
juce::Result PcmDecoder::readWavHeader()
{
    unsigned char header[12];
    if (! readExactly (header, sizeof (header)))
        return juce::Result::fail ("the WAV header is incomplete");

    const auto isRf64 = isId (header, "RF64");
    juce::uint64 rf64DataBytes = 0;
    bool hasFormat = false, hasRf64Sizes = false;
    for (;;)
    {
        unsigned char chunkHeader[8];
        if (! readExactly (chunkHeader, sizeof (chunkHeader)))
            return juce::Result::fail (hasFormat ? "the WAV file has no audio data"
                                                 : "the WAV file has no format chunk");

        const auto chunkBytes = littleEndian32 (chunkHeader + 4);
        // Chunks are padded to an even length that their size field leaves out, so 5 bytes take up
        // 6. The 64-bit sum keeps a size of 0xffffffff from wrapping to 0.
        const auto paddedBytes = (juce::int64) chunkBytes + (chunkBytes & 1);

        if (isId (chunkHeader, "data"))
        {
            if (! hasFormat)
                return juce::Result::fail ("the WAV file's audio data comes before its format chunk");

            if (isRf64)
            {
                // RF64 keeps its data size in the ds64 chunk because it may not fit the 32-bit
                // field, so that chunk has to come before the data.
                if (! hasRf64Sizes)
                    return juce::Result::fail ("the RF64 file has no ds64 chunk with its sizes");
                const auto isStreamed = rf64DataBytes == 0xffffffffffffffffull;
                // Capped so that the cast to a signed type cannot make a huge size negative.
                const auto dataBytes = (juce::int64) juce::jmin (rf64DataBytes, (juce::uint64) 0x7fffffffffffffffull);
                return startData (dataBytes, ! isStreamed, unknownLength);
            }

            auto isStreamed = std::find (std::begin (streamedWavLengths), std::end (streamedWavLengths), chunkBytes)
                           != std::end (streamedWavLengths);
            // An empty data chunk in a pipe is a writer that could not fill the length in either.
            isStreamed = isStreamed || (chunkBytes == 0 && totalBytes == unknownLength);
            return startData ((juce::int64) chunkBytes, ! isStreamed, unknownLength);
        }

        if (isId (chunkHeader, "fmt "))
        {
            if (chunkBytes < 16)
                return juce::Result::fail ("the WAV format chunk is too short");

            // A 16-byte chunk leaves the rest of the array zero. A chunk longer than 40 bytes has
            // its remainder and padding byte skipped.
            unsigned char format[40] {};
            const auto numToRead = (int) juce::jmin ((juce::uint32) sizeof (format), chunkBytes);
            if (! readExactly (format, numToRead) || ! skipBytes (paddedBytes - numToRead))
                return juce::Result::fail ("the WAV format chunk is incomplete");

            auto formatTag = littleEndian16 (format);
            const auto channels = (int) littleEndian16 (format + 2);
            const auto rateHz = (double) littleEndian32 (format + 4);
            const auto blockAlign = (int) littleEndian16 (format + 12);
            const auto bitsPerSample = (int) littleEndian16 (format + 14);

            if (formatTag == 0xfffe)
            {
                // An extensible header keeps its real format tag in the first two bytes of the
                // GUID at offset 24. The other 14 bytes must match the shared tail, which takes a
                // chunk of at least 40 bytes.
                if (chunkBytes < 40 || std::memcmp (format + 26, extensibleGuidTail, sizeof (extensibleGuidTail)) != 0)
                    return juce::Result::fail ("the WAV file has an unknown extensible sample format");
                formatTag = littleEndian16 (format + 24);
            }

            // WAV stores 8-bit samples unsigned, with silence at 128, and wider integers signed.
            if (formatTag == 1
                && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32))
                encoding = bitsPerSample == 8 ? Encoding::unsignedInteger : Encoding::integer;
            else if (formatTag == 3 && (bitsPerSample == 32 || bitsPerSample == 64))
                encoding = Encoding::floatingPoint;
            else
                return juce::Result::fail ("the WAV file's sample format (tag " + juce::String (formatTag) + ", "
                                           + juce::String (bitsPerSample)
                                           + " bits) is not 8 to 32-bit integer or 32 or 64-bit float");

            if (auto shape = setShape (channels, rateHz); shape.failed())
                return shape;

            bytesPerSample = bitsPerSample / 8;
            bytesPerFrame = bytesPerSample * channels;
            // A 24-bit stereo file must say 6 here. One that keeps 24 bits in 4-byte slots says 8
            // and is refused, since decoding takes the samples as packed without gaps.
            if (blockAlign != bytesPerFrame)
                return juce::Result::fail ("the WAV header's frame size (" + juce::String (blockAlign)
                                           + " bytes) does not match its channels and sample size");
            hasFormat = true;
            continue;
        }

        // The data size is the second 64-bit field, at offset 8. A ds64 chunk under 24 bytes is
        // skipped like an unknown one, and the data chunk then fails for want of sizes.
        if (isId (chunkHeader, "ds64") && isRf64 && chunkBytes >= 24)
        {
            unsigned char sizes[24];
            if (! readExactly (sizes, sizeof (sizes)) || ! skipBytes (paddedBytes - (juce::int64) sizeof (sizes)))
                return juce::Result::fail ("the RF64 ds64 chunk is incomplete");
            rf64DataBytes = littleEndian64 (sizes + 8);
            hasRf64Sizes = true;
            continue;
        }

        if (! skipBytes (paddedBytes))
            return juce::Result::fail (hasFormat ? "the WAV file has no audio data"
                                                 : "the WAV file has no format chunk");
    }
}

// The same walk as for WAV, with big-endian sizes. COMM must come before SSND, and its frame count
// is held until the sound data starts.
juce::Result PcmDecoder::readAiffHeader()
{
    unsigned char header[12];
    if (! readExactly (header, sizeof (header)))
        return juce::Result::fail ("the AIFF header is incomplete");

    const auto isAifc = isId (header + 8, "AIFC");
    bool hasCommon = false;
    juce::int64 framesDeclared = 0;

    for (;;)
    {
        unsigned char chunkHeader[8];
        if (! readExactly (chunkHeader, sizeof (chunkHeader)))
            return juce::Result::fail (hasCommon ? "the AIFF file has no sound data"
                                                 : "the AIFF file has no COMM chunk");

        const auto chunkBytes = bigEndian32 (chunkHeader + 4);
        const auto paddedBytes = (juce::int64) chunkBytes + (chunkBytes & 1);

        if (isId (chunkHeader, "COMM"))
        {
            // AIFF-C adds a four-byte compression type at offset 18.
            const auto minimumBytes = isAifc ? 22u : 18u;
            if (chunkBytes < minimumBytes)
                return juce::Result::fail ("the AIFF COMM chunk is too short");

            unsigned char common[22] {};
            if (! readExactly (common, (int) minimumBytes) || ! skipBytes (paddedBytes - minimumBytes))
                return juce::Result::fail ("the AIFF COMM chunk is incomplete");

            const auto channels = (int) bigEndian16 (common);
            framesDeclared = (juce::int64) bigEndian32 (common + 2);
            const auto bitsPerSample = (int) (juce::int16) bigEndian16 (common + 6);
            const auto rateHz = extendedToDouble (common + 8);

            encoding = Encoding::integer;
            isBigEndian = true;
            auto isValidDepth = bitsPerSample >= 1 && bitsPerSample <= 32;

            if (isAifc)
            {
                const auto* type = common + 18;
                if (isId (type, "sowt"))
                    isBigEndian = false;
                else if (isId (type, "fl32") || isId (type, "FL32") || isId (type, "fl64") || isId (type, "FL64"))
                {
                    encoding = Encoding::floatingPoint;
                    // The third character tells the 32-bit types from the 64-bit ones, in either
                    // letter case.
                    isValidDepth = bitsPerSample == (type[2] == '3' ? 32 : 64);
                }
                else if (! isId (type, "NONE") && ! isId (type, "twos"))
                    return juce::Result::fail ("the AIFF-C compression '" + juce::String ((const char*) type, 4)
                                               + "' is not readable (uncompressed only)");
            }

            if (! isValidDepth)
                return juce::Result::fail ("the AIFF header declares " + juce::String (bitsPerSample) + "-bit samples");

            if (auto shape = setShape (channels, rateHz); shape.failed())
                return shape;

            // Depths that do not fill their bytes round up: 12 bits take 2 bytes and 20 bits take
            // 3. AIFF puts the sample in the top bits of those bytes, so decodeSample() needs no
            // extra shift.
            bytesPerSample = (bitsPerSample + 7) / 8;
            bytesPerFrame = bytesPerSample * channels;
            hasCommon = true;
            continue;
        }

        if (isId (chunkHeader, "SSND"))
        {
            if (! hasCommon)
                return juce::Result::fail ("the AIFF file's sound data comes before its COMM chunk");

            unsigned char offsets[8];
            if (chunkBytes < 8 || ! readExactly (offsets, sizeof (offsets)))
                return juce::Result::fail ("the AIFF sound data chunk is incomplete");

            const auto offset = (juce::int64) bigEndian32 (offsets);
            // The chunk size includes the 8 bytes just read and the offset. A size of 1008 with an
            // offset of 0 leaves 1000 bytes of samples.
            const auto dataBytes = (juce::int64) chunkBytes - 8 - offset;
            if (dataBytes < 0 || ! skipBytes (offset))
                return juce::Result::fail ("the AIFF sound data chunk's offset lies beyond it");

            return startData (dataBytes, true, framesDeclared);
        }

        if (! skipBytes (paddedBytes))
            return juce::Result::fail (hasCommon ? "the AIFF file has no sound data"
                                                 : "the AIFF file has no COMM chunk");
    }
}

// Must run while the stream stands at the first sample, because getBytesConsumed() is taken as the
// place where the data begins. Divisions by the frame size drop a partial last frame.
juce::Result PcmDecoder::startData (juce::int64 dataBytes, bool isLengthKnown, juce::int64 framesDeclared)
{
    jassert (bytesPerFrame > 0);
    const auto framesInChunk = dataBytes / bytesPerFrame;

    // WAV counts its frames by the data chunk's size; AIFF says how many in COMM, which its chunk must hold.
    declaredLength = container == Container::aiff ? framesDeclared : (isLengthKnown ? framesInChunk : unknownLength);

    // With a known file size, the smallest of file, chunk and declared count wins. A 16-bit stereo
    // WAV that claims 2000 data bytes but has 1000 left declares 500 frames with 250 available,
    // and that difference shows that it was cut short.
    if (totalBytes != unknownLength)
    {
        const auto framesInFile = juce::jmax ((juce::int64) 0, totalBytes - getBytesConsumed()) / bytesPerFrame;
        availableLength = framesInFile;
        if (isLengthKnown)
            availableLength = juce::jmin (availableLength, framesInChunk);
        if (declaredLength != unknownLength)
            availableLength = juce::jmin (availableLength, declaredLength);
        framesLeft = availableLength;
    }
    else
    {
        // Without a file size the header's count is the limit, and unknownLength means to read
        // until the stream ends.
        framesLeft = declaredLength;
        if (container == Container::aiff)
            framesLeft = juce::jmin (framesDeclared, framesInChunk);
    }

    // Holds a whole number of frames and at least one: frames of 6 bytes give 10922 frames, or
    // 65532 bytes.
    frameBytes.resize ((size_t) (juce::jmax (1, readStepBytes / bytesPerFrame) * bytesPerFrame));
    return juce::Result::ok();
}

float PcmDecoder::decodeSample (const unsigned char* bytes) const noexcept
{
    if (encoding == Encoding::floatingPoint)
    {
        // The bytes are put in order from least to most significant, then copied, since the source
        // may not be aligned for a float or double.
        unsigned char ordered[8];
        for (int i = 0; i < bytesPerSample; ++i)
            ordered[i] = bytes[isBigEndian ? bytesPerSample - 1 - i : i];

        if (bytesPerSample == 4)
        {
            float value;
            std::memcpy (&value, ordered, sizeof (value));
            return value;
        }

        double value;
        std::memcpy (&value, ordered, sizeof (value));
        return (float) value;
    }

    // The sample as a left-justified 32-bit integer, scaled as JUCE's readers scale fixed-point data.
    juce::uint32 word = 0;
    // Goes from the most significant byte down, placing it at the top of the word. The
    // little-endian 16-bit bytes 0x34 0x12 give 0x12340000.
    for (int i = 0; i < bytesPerSample; ++i)
    {
        const auto significance = isBigEndian ? i : bytesPerSample - 1 - i;
        word |= (juce::uint32) bytes[significance] << (24 - 8 * i);
    }

    // Flipping the top bit moves the unsigned midpoint to zero: 0x80 becomes 0, and 0x00 becomes
    // the most negative value.
    if (encoding == Encoding::unsignedInteger)
        word ^= 0x80000000u;

    // As a float the maximum int rounds to 2^31, so the lowest sample gives exactly -1 and the
    // highest 16-bit one about 0.99997.
    return (float) (juce::int32) word * (1.0f / (float) std::numeric_limits<int>::max());
}

namespace
{
/** Channel 0 of `numFrames` frames in one of the common layouts, with the sample size known to the compiler. */
template <int bytesPerSample, bool isFloat>
void decodeLittleEndian (const unsigned char* frames, int bytesPerFrame, float* destination, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        const auto* bytes = frames + (size_t) (i * bytesPerFrame);
        if constexpr (isFloat)
        {
            std::memcpy (destination + i, bytes, sizeof (float));
        }
        else
        {
            juce::uint32 word = 0;
            // Builds the same left-justified word as decodeSample(): for three bytes the shifts
            // are 8, 16 and 24. The two must agree, or a file's level would depend on which path
            // decodes it.
            for (int b = 0; b < bytesPerSample; ++b)
                word |= (juce::uint32) bytes[b] << (32 - 8 * bytesPerSample + 8 * b);
            destination[i] = (float) (juce::int32) word * (1.0f / (float) std::numeric_limits<int>::max());
        }
    }
}
} // namespace

void PcmDecoder::decodeFrames (const unsigned char* frames, float* destination, int numFrames) const noexcept
{
    // The fast loop copies floats as they lie in memory, so the data and the machine must both be
    // little-endian. Layouts such as 8-bit, 64-bit float and big-endian data go through
    // decodeSample() below.
    if (! isBigEndian && ! juce::ByteOrder::isBigEndian())
    {
        if (encoding == Encoding::integer && bytesPerSample == 2)
            return decodeLittleEndian<2, false> (frames, bytesPerFrame, destination, numFrames);
        if (encoding == Encoding::integer && bytesPerSample == 3)
            return decodeLittleEndian<3, false> (frames, bytesPerFrame, destination, numFrames);
        if (encoding == Encoding::integer && bytesPerSample == 4)
            return decodeLittleEndian<4, false> (frames, bytesPerFrame, destination, numFrames);
        if (encoding == Encoding::floatingPoint && bytesPerSample == 4)
            return decodeLittleEndian<4, true> (frames, bytesPerFrame, destination, numFrames);
    }

    for (int i = 0; i < numFrames; ++i)
        destination[i] = decodeSample (frames + (size_t) (i * bytesPerFrame));
}

int PcmDecoder::readChannelZero (float* destination, int maxSamples)
{
    const auto framesPerStep = (int) frameBytes.size() / bytesPerFrame;
    int numDone = 0;

    // Tests for "not 0" because framesLeft can also hold unknownLength, which sets no limit.
    while (numDone < maxSamples && framesLeft != 0)
    {
        auto numFrames = juce::jmin (framesPerStep, maxSamples - numDone);
        if (framesLeft != unknownLength)
            numFrames = (int) juce::jmin ((juce::int64) numFrames, framesLeft);

        const auto numBytes = readBytes (frameBytes.data(), numFrames * bytesPerFrame);
        const auto numWhole = numBytes / bytesPerFrame;

        decodeFrames (frameBytes.data(), destination + numDone, numWhole);

        numDone += numWhole;
        if (framesLeft != unknownLength)
            framesLeft -= numWhole;

        // The stream ended: a partial last frame is dropped.
        if (numWhole < numFrames)
        {
            // Makes later calls return 0 without reading again, even if the header promised more
            // frames.
            framesLeft = 0;
            break;
        }
    }

    return numDone;
}
