/*
 * Picks a decoder by the first bytes of the data and gives the concrete decoders their shared byte
 * access. open() reads the signature, builds the matching decoder and lets it check its own header
 * before the caller receives it. From then on the decoders pull bytes through readBytes(),
 * skipBytes() and seekTo(), which keep one count of the bytes consumed, whether the source is a
 * file or a pipe.
 */
#include "render/AudioFileDecoder.h"

#include "render/FlacDecoder.h"
#include "render/PcmDecoder.h"
#include "render/VorbisDecoder.h"

#include <cmath>
#include <cstring>

namespace
{
/** Enough for every format's signature: "RIFF" + size + "WAVE", "FORM" + size + "AIFF", "fLaC", "OggS". */
constexpr int signatureBytes = 12;
} // namespace

// On every failure result stays null, because it is cleared first and filled only once the header
// has passed.
juce::Result AudioFileDecoder::open (std::unique_ptr<juce::InputStream> stream, juce::int64 totalBytes,
                                     std::unique_ptr<AudioFileDecoder>& result)
{
    result.reset();
    if (stream == nullptr)
        return juce::Result::fail ("cannot open it");

    juce::MemoryBlock signature ((size_t) signatureBytes, true);
    const auto numRead = stream->read (signature.getData(), signatureBytes);
    signature.setSize ((size_t) juce::jmax (0, numRead));

    // A file on disk is read again from its start; a stream keeps the bytes already taken.
    const auto isFile = totalBytes != unknownLength;
    if (isFile && ! stream->setPosition (0))
        return juce::Result::fail ("cannot read it");
    const auto alreadyRead = isFile ? juce::MemoryBlock() : signature;

    // The size check comes first, so input shorter than a signature simply fails to match and no
    // byte beyond those read is compared.
    auto startsWith = [&signature] (const char* text, size_t offset = 0)
    {
        const auto length = std::strlen (text);
        return signature.getSize() >= offset + length
            && std::memcmp (static_cast<const char*> (signature.getData()) + offset, text, length) == 0;
    };

    std::unique_ptr<AudioFileDecoder> decoder;
    if ((startsWith ("RIFF") || startsWith ("RF64")) && startsWith ("WAVE", 8))
        decoder =
            std::make_unique<PcmDecoder> (std::move (stream), totalBytes, alreadyRead, PcmDecoder::Container::wav);
    else if (startsWith ("FORM") && (startsWith ("AIFF", 8) || startsWith ("AIFC", 8)))
        decoder =
            std::make_unique<PcmDecoder> (std::move (stream), totalBytes, alreadyRead, PcmDecoder::Container::aiff);
    else if (startsWith ("fLaC"))
        decoder = std::make_unique<FlacDecoder> (std::move (stream), totalBytes, alreadyRead);
    else if (startsWith ("OggS"))
        decoder = std::make_unique<VorbisDecoder> (std::move (stream), totalBytes, alreadyRead);
    else
        return juce::Result::fail ("not a WAV, AIFF, FLAC or Ogg Vorbis file");

    // readHeader() is virtual, so it can run only after the concrete decoder is fully constructed.
    if (auto header = decoder->readHeader(); header.failed())
        return header;

    result = std::move (decoder);
    return juce::Result::ok();
}

AudioFileDecoder::AudioFileDecoder (std::unique_ptr<juce::InputStream> streamToRead, juce::int64 sizeInBytes,
                                    const juce::MemoryBlock& alreadyRead)
    : totalBytes (sizeInBytes),
      stream (std::move (streamToRead)),
      pending (alreadyRead),
      canSeek (sizeInBytes != unknownLength)
{
}

// Serves the bytes kept from the signature check first, then the stream. With 12 bytes pending, a
// request for 20 copies those 12 and reads 8 more; a request for 4 leaves 8 pending. Both sources
// add to bytesConsumed, so it counts from the start of the data even on a pipe.
int AudioFileDecoder::readBytes (void* destination, int numBytes)
{
    auto* bytes = static_cast<char*> (destination);
    int numDone = 0;

    if (pendingPosition < pending.getSize() && numBytes > 0)
    {
        const auto fromPending = (int) juce::jmin ((size_t) numBytes, pending.getSize() - pendingPosition);
        std::memcpy (bytes, static_cast<const char*> (pending.getData()) + pendingPosition, (size_t) fromPending);
        pendingPosition += (size_t) fromPending;
        numDone = fromPending;
    }

    // A pipe may deliver less than asked for at a time; only a read of nothing is its end.
    while (numDone < numBytes)
    {
        const auto n = stream->read (bytes + numDone, numBytes - numDone);
        if (n <= 0)
            break;
        numDone += n;
    }

    bytesConsumed += numDone;
    return numDone;
}

bool AudioFileDecoder::readExactly (void* destination, int numBytes)
{
    return readBytes (destination, numBytes) == numBytes;
}

// Zero bytes always succeeds and a negative count is refused. After a failed skip by reading, the
// bytes up to the end are used up.
bool AudioFileDecoder::skipBytes (juce::int64 numBytes)
{
    if (numBytes <= 0)
        return numBytes == 0;

    if (canSeek && pendingPosition >= pending.getSize())
    {
        // Compared before seeking, so a skip past the end fails without moving: with 1000 bytes in
        // total and 900 consumed, a skip of 200 is refused.
        if (totalBytes - bytesConsumed < numBytes)
            return false;
        return seekTo (bytesConsumed + numBytes);
    }

    std::array<char, 4096> scratch;
    // Without seeking, skipped bytes are read and thrown away: 10000 bytes go as 4096, 4096 and
    // 1808.
    while (numBytes > 0)
    {
        const auto chunk = (int) juce::jmin ((juce::int64) scratch.size(), numBytes);
        if (! readExactly (scratch.data(), chunk))
            return false;
        numBytes -= chunk;
    }

    return true;
}

// Leaves the pending bytes alone, which is right because a seekable source starts with none. The
// count changes only after the stream has really moved; the very end is a valid position.
bool AudioFileDecoder::seekTo (juce::int64 position)
{
    jassert (canSeek);
    if (! canSeek || position < 0 || position > totalBytes || ! stream->setPosition (position))
        return false;

    bytesConsumed = position;
    return true;
}

juce::Result AudioFileDecoder::setShape (int channels, double rateHz)
{
    if (channels < 1 || channels > maxChannels)
        return juce::Result::fail ("the header declares " + juce::String (channels) + " channels (1 to "
                                   + juce::String (maxChannels) + " are readable)");

    // NaN compares false with both limits, so it needs the separate finite test. The shape is
    // stored only when channels and rate have both passed.
    if (! std::isfinite (rateHz) || rateHz < minSampleRateHz || rateHz > maxSampleRateHz)
        return juce::Result::fail ("the header declares an implausible sample rate of " + juce::String (rateHz)
                                   + " Hz");

    numChannels = channels;
    sampleRateHz = rateHz;
    return juce::Result::ok();
}
