#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** Reads channel 0 of a WAV, AIFF, FLAC or Ogg Vorbis file or stream from front to back, in bounded memory.
    The header is checked before any audio is read (1 to 64 channels, a plausible rate and sample format, a
    length the file can hold), and reading stops at the real end of the data, whatever the header claimed.
    The concrete decoders are PcmDecoder (WAV, AIFF), FlacDecoder and VorbisDecoder. */
class AudioFileDecoder
{
public:
    static constexpr int maxChannels = 64;
    static constexpr double minSampleRateHz = 1000.0;
    static constexpr double maxSampleRateHz = 768000.0;
    /** A length that is not known before the end of the data is reached. */
    static constexpr juce::int64 unknownLength = -1;

    virtual ~AudioFileDecoder() = default;

    /** Checks the header of `stream` and makes the decoder for its format. `totalBytes` is the stream's size when
        it is a regular file, else unknownLength. Fails with a reason for a foreign or implausible header. */
    static juce::Result open (std::unique_ptr<juce::InputStream> stream, juce::int64 totalBytes,
                              std::unique_ptr<AudioFileDecoder>& result);

    //==============================================================================
    /** The format's name, as in "WAV". */
    virtual juce::String getFormatName() const = 0;

    /** Channels in the file, 1 to maxChannels. */
    int getNumChannels() const noexcept { return numChannels; }

    /** Sample rate in Hz, from minSampleRateHz to maxSampleRateHz. */
    double getSampleRate() const noexcept { return sampleRateHz; }

    /** Samples per channel the header promises, or unknownLength (a stream written without a length). */
    juce::int64 getDeclaredLength() const noexcept { return declaredLength; }

    /** Samples per channel the file holds, when that is known before decoding (uncompressed files on disk);
        less than the declared length for a file that ends early. Else unknownLength. */
    juce::int64 getAvailableLength() const noexcept { return availableLength; }

    /** Decodes up to `maxSamples` samples of channel 0 into `destination`; returns how many, 0 at the end of the
        data. Damaged data also ends the reading, with the reason in getDamage(). */
    virtual int readChannelZero (float* destination, int maxSamples) = 0;

    /** What was wrong with the data where reading stopped early; empty for a clean end. */
    const juce::String& getDamage() const noexcept { return damage; }

protected:
    AudioFileDecoder (std::unique_ptr<juce::InputStream> stream, juce::int64 totalBytes,
                      const juce::MemoryBlock& alreadyRead);

    /** Reads and checks the header, up to the first sample; called once by open(). */
    virtual juce::Result readHeader() = 0;

    /** Reads raw bytes, starting with those the format check has already taken from an unseekable stream;
        returns how many were read, 0 at the end. */
    int readBytes (void* destination, int numBytes);

    /** Reads exactly `numBytes`; false when the stream ends first. */
    bool readExactly (void* destination, int numBytes);

    /** Skips `numBytes` forward; false when the stream ends first. */
    bool skipBytes (juce::int64 numBytes);

    /** Bytes consumed so far from the start of the file. */
    juce::int64 getBytesConsumed() const noexcept { return bytesConsumed; }

    /** Moves to an absolute position; only for seekable streams. */
    bool seekTo (juce::int64 position);
    bool isSeekable() const noexcept { return canSeek; }

    /** Checks and takes the stream's shape; fails with a reason when it is out of range. */
    juce::Result setShape (int channels, double rateHz);

    juce::int64 totalBytes;
    juce::int64 declaredLength = unknownLength;
    juce::int64 availableLength = unknownLength;
    juce::String damage;

private:
    std::unique_ptr<juce::InputStream> stream;
    juce::MemoryBlock pending;
    size_t pendingPosition = 0;
    juce::int64 bytesConsumed = 0;
    bool canSeek = false;
    int numChannels = 0;
    double sampleRateHz = 0.0;
};
