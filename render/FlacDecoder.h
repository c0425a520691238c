#pragma once

#include "render/AudioFileDecoder.h"

#include <FLAC/stream_decoder.h>

#include <vector>

/** A native FLAC file or stream, decoded with libFLAC from front to back without seeking. */
class FlacDecoder final : public AudioFileDecoder
{
public:
    FlacDecoder (std::unique_ptr<juce::InputStream> stream, juce::int64 totalBytes,
                 const juce::MemoryBlock& alreadyRead);
    ~FlacDecoder() override;

    juce::String getFormatName() const override { return "FLAC"; }
    int readChannelZero (float* destination, int maxSamples) override;

private:
    juce::Result readHeader() override;

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                       void* client);
    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* client);
    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client);
    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client);

    FLAC__StreamDecoder* decoder = nullptr;
    bool hasStreamInfo = false;
    int streamChannels = 0;
    int bitsPerSample = 0;
    double streamRateHz = 0.0;
    /** Channel 0 of the last decoded frame, and how much of it is still to hand out. */
    std::vector<float> frameSamples;
    int frameSize = 0, framePosition = 0;
    juce::int64 samplesDecoded = 0;
};
