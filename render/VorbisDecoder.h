#pragma once

#include "render/AudioFileDecoder.h"

#include <vorbis/vorbisfile.h>

/** An Ogg Vorbis file or stream, decoded with libvorbisfile. A file on disk is opened seekable, which gives its
    length; a pipe is read front to back with the length unknown. */
class VorbisDecoder final : public AudioFileDecoder
{
public:
    VorbisDecoder (std::unique_ptr<juce::InputStream> stream, juce::int64 totalBytes,
                   const juce::MemoryBlock& alreadyRead);
    ~VorbisDecoder() override;

    juce::String getFormatName() const override { return "Ogg Vorbis"; }
    int readChannelZero (float* destination, int maxSamples) override;

private:
    juce::Result readHeader() override;

    static size_t readCallback (void* destination, size_t size, size_t count, void* client);
    static int seekCallback (void* client, ogg_int64_t offset, int whence);
    static long tellCallback (void* client);

    OggVorbis_File file {};
    bool isOpen = false;
    juce::int64 samplesDecoded = 0;
};
