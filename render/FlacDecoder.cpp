/*
 * Turns libFLAC's callbacks into the pull-style reading of AudioFileDecoder. readHeader() steps
 * the decoder through the metadata, where metadataCallback() stores the stream's shape.
 * readChannelZero() then steps it whenever its one-frame buffer is empty; during such a step
 * readCallback() supplies bytes and writeCallback() refills the buffer with channel 0. The
 * callbacks report trouble through the damage text, which ends the reading.
 */
#include "render/FlacDecoder.h"

namespace
{
/** The largest block a FLAC frame may hold. */
constexpr int maxFlacBlockSize = 65535;
} // namespace

FlacDecoder::FlacDecoder (std::unique_ptr<juce::InputStream> streamToRead, juce::int64 sizeInBytes,
                          const juce::MemoryBlock& alreadyRead)
    : AudioFileDecoder (std::move (streamToRead), sizeInBytes, alreadyRead),
      decoder (FLAC__stream_decoder_new()),
      frameSamples ((size_t) maxFlacBlockSize)
{
}

FlacDecoder::~FlacDecoder()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

juce::Result FlacDecoder::readHeader()
{
    // The null entries are the seek, tell, length and end-of-file callbacks: the decoder only
    // reads forward, so files and pipes are treated alike. The object itself is the client pointer
    // that each callback casts back.
    if (decoder == nullptr
        || FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, nullptr, writeCallback,
                                             metadataCallback, errorCallback, this)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return juce::Result::fail ("the FLAC decoder could not start");

    // Every metadata block is read here, one per step, and no frame: a frame is decoded only once STREAMINFO's
    // shape is checked. libFLAC stops at a block it cannot read, but would go on past it at the next step,
    // so a damaged block refuses the whole file before any audio.
    auto isReadingMetadata = [this]
    {
        const auto state = FLAC__stream_decoder_get_state (decoder);
        return state == FLAC__STREAM_DECODER_SEARCH_FOR_METADATA || state == FLAC__STREAM_DECODER_READ_METADATA;
    };

    auto hasMetadataFailed = false;
    // Ends without an error once the decoder's state has moved on from metadata to looking for the
    // first frame.
    while (! hasMetadataFailed && damage.isEmpty() && isReadingMetadata())
        hasMetadataFailed = ! FLAC__stream_decoder_process_single (decoder);

    if (! hasStreamInfo)
        return juce::Result::fail ("the FLAC file has no readable STREAMINFO header");

    if (hasMetadataFailed || damage.isNotEmpty())
        return juce::Result::fail ("the FLAC file's metadata is damaged or cut short");

    if (auto shape = setShape (streamChannels, streamRateHz); shape.failed())
        return shape;

    // This range also keeps the shift in writeCallback() between 0 and 28, which is defined for a
    // 32-bit value.
    if (bitsPerSample < 4 || bitsPerSample > 32)
        return juce::Result::fail ("the FLAC header declares " + juce::String (bitsPerSample) + "-bit samples");

    return juce::Result::ok();
}

// Equal framePosition and frameSize mean an empty buffer. A request may span several frames or
// take part of one; what is left of a frame waits for the next call.
int FlacDecoder::readChannelZero (float* destination, int maxSamples)
{
    int numDone = 0;

    while (numDone < maxSamples)
    {
        if (framePosition == frameSize)
        {
            // Looked at only when the buffer is empty, so samples already decoded are handed out
            // before damage ends the reading. Data after the declared length is not decoded.
            if (damage.isNotEmpty() || (declaredLength != unknownLength && samplesDecoded >= declaredLength))
                break;

            framePosition = frameSize = 0;
            const auto state = FLAC__stream_decoder_get_state (decoder);
            if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
                break;

            // A step that fails ends the data for good: libFLAC itself might go on at the next call.
            if (! FLAC__stream_decoder_process_single (decoder))
            {
                // A reason already set by a callback is more exact than the decoder's state, so it
                // is kept.
                if (damage.isEmpty())
                    damage = juce::String ("the FLAC decoder stopped (")
                           + FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state (decoder)] + ")";
                break;
            }
            // A step need not yield samples, so the buffer is examined again before copying.
            continue;
        }

        const auto numCopied = juce::jmin (maxSamples - numDone, frameSize - framePosition);
        std::copy_n (frameSamples.begin() + framePosition, numCopied, destination + numDone);
        framePosition += numCopied;
        numDone += numCopied;
    }

    return numDone;
}

FLAC__StreamDecoderReadStatus FlacDecoder::readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                         void* client)
{
    auto& self = *static_cast<FlacDecoder*> (client);
    // The cap of 1048576 bytes keeps the size within an int. A short read is fine, since libFLAC
    // asks again; only zero bytes is reported as the end.
    const auto numRead = self.readBytes (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
    *bytes = (size_t) numRead;
    return numRead > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderWriteStatus FlacDecoder::writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                           const FLAC__int32* const buffer[], void* client)
{
    auto& self = *static_cast<FlacDecoder*> (client);
    const auto& header = frame->header;

    // Every frame must have the shape STREAMINFO promised; a frame that changes it is damage.
    if (! self.hasStreamInfo || (int) header.channels != self.streamChannels
        || (int) header.bits_per_sample != self.bitsPerSample || header.blocksize > (unsigned) maxFlacBlockSize)
    {
        // frameSize is still 0 from before the step, so nothing of the refused frame is handed
        // out.
        self.damage = "a FLAC frame does not match the stream's header";
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    auto numSamples = (juce::int64) header.blocksize;
    // Cuts the last block to the declared length: with 10000 samples declared and blocks of 4096,
    // the third gives 1808.
    if (self.declaredLength != unknownLength)
        numSamples = juce::jmin (numSamples, self.declaredLength - self.samplesDecoded);

    // Left-justified and scaled as JUCE's fixed-point readers do.
    const auto shift = 32 - self.bitsPerSample;
    // For 16-bit audio the shift is 16: a sample of 16384 becomes 1073741824 and then 0.5, and
    // -32768 becomes -1. Shifting as unsigned avoids the undefined shift of a negative number.
    for (int i = 0; i < (int) numSamples; ++i)
        self.frameSamples[(size_t) i] = (float) (juce::int32) ((juce::uint32) buffer[0][i] << shift)
                                      * (1.0f / (float) std::numeric_limits<int>::max());

    self.frameSize = (int) juce::jmax ((juce::int64) 0, numSamples);
    self.framePosition = 0;
    self.samplesDecoded += self.frameSize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacDecoder::metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
{
    auto& self = *static_cast<FlacDecoder*> (client);
    // Only the first STREAMINFO counts, so a later one cannot change the shape after it was taken.
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || self.hasStreamInfo)
        return;

    const auto& info = metadata->data.stream_info;
    self.streamChannels = (int) info.channels;
    self.bitsPerSample = (int) info.bits_per_sample;
    self.streamRateHz = (double) info.sample_rate;
    // In FLAC a total of 0 means the length is unknown; taken literally, it would end the reading
    // before the first frame.
    self.declaredLength = info.total_samples > 0 ? (juce::int64) info.total_samples : unknownLength;
    self.hasStreamInfo = true;
}

void FlacDecoder::errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
{
    auto& self = *static_cast<FlacDecoder*> (client);
    // The first error is kept, as later ones may only follow from it.
    if (self.damage.isEmpty())
        self.damage = juce::String ("the FLAC data is damaged (") + FLAC__StreamDecoderErrorStatusString[status] + ")";
}
