/*
 * Decodes the first channel of an Ogg Vorbis stream with libvorbisfile, which pulls its bytes from
 * the base class through the static callbacks. readHeader() has to succeed before
 * readChannelZero() is used, as it opens the decoder state that the latter reads. The first damage
 * found is kept as a text, which stops that call and makes later ones return no samples.
 */
#include "render/VorbisDecoder.h"

#include <cstdio>

VorbisDecoder::VorbisDecoder (std::unique_ptr<juce::InputStream> streamToRead, juce::int64 sizeInBytes,
                              const juce::MemoryBlock& alreadyRead)
    : AudioFileDecoder (std::move (streamToRead), sizeInBytes, alreadyRead)
{
}

VorbisDecoder::~VorbisDecoder()
{
    if (isOpen)
        ov_clear (&file);
}

juce::Result VorbisDecoder::readHeader()
{
    // The close callback stays null, so ov_clear leaves the input stream alone.
    ov_callbacks callbacks { readCallback, nullptr, nullptr, nullptr };
    // Without a seek callback libvorbisfile treats the source as forward-only: ov_streams then
    // reports one link and ov_pcm_total a negative error code.
    if (isSeekable())
    {
        callbacks.seek_func = seekCallback;
        callbacks.tell_func = tellCallback;
    }

    if (ov_open_callbacks (this, &file, nullptr, 0, callbacks) != 0)
        return juce::Result::fail ("the Ogg file holds no readable Vorbis stream");
    isOpen = true;

    const auto* info = ov_info (&file, -1);
    if (info == nullptr)
        return juce::Result::fail ("the Ogg file holds no readable Vorbis stream");

    if (auto shape = setShape (info->channels, (double) info->rate); shape.failed())
        return shape;

    // A chained file must keep one shape throughout.
    const auto numLinks = ov_streams (&file);
    for (long link = 1; link < numLinks; ++link)
        if (const auto* linkInfo = ov_info (&file, (int) link);
            linkInfo == nullptr || linkInfo->channels != info->channels || linkInfo->rate != info->rate)
            return juce::Result::fail ("the Ogg file's chained streams differ in channels or sample rate");

    // A negative total means the length is unknown, so declaredLength keeps its earlier value.
    if (const auto total = ov_pcm_total (&file, -1); total >= 0)
        declaredLength = total;

    return juce::Result::ok();
}

int VorbisDecoder::readChannelZero (float* destination, int maxSamples)
{
    int numDone = 0;

    // ov_read_float may return fewer samples than asked for, so it is called until the request is
    // filled.
    while (numDone < maxSamples && damage.isEmpty())
    {
        float** channels = nullptr;
        int link = 0;
        const auto numRead = ov_read_float (&file, &channels, maxSamples - numDone, &link);

        if (numRead == 0)
            break;

        if (numRead < 0)
        {
            damage = numRead == OV_HOLE ? "the Ogg data has a gap" : "the Ogg Vorbis data is damaged";
            break;
        }

        // A forward-only source reveals a chained link only when decoding reaches it, so the shape
        // is checked again for each decoded piece.
        if (const auto* info = ov_info (&file, link);
            info == nullptr || info->channels != getNumChannels() || (double) info->rate != getSampleRate())
        {
            damage = "the Ogg stream changes its channels or sample rate";
            break;
        }

        std::copy_n (channels[0], numRead, destination + numDone);
        numDone += (int) numRead;
    }

    // Samples decoded before the end or the damage are still counted and returned.
    samplesDecoded += numDone;
    return numDone;
}

size_t VorbisDecoder::readCallback (void* destination, size_t size, size_t count, void* client)
{
    auto& self = *static_cast<VorbisDecoder*> (client);
    // The 1 MiB cap keeps the cast to int lossless; the library accepts a short read.
    const auto wanted = juce::jmin (size * count, (size_t) 1 << 20);
    if (size == 0)
        return 0;
    return (size_t) self.readBytes (destination, (int) wanted) / size;
}

int VorbisDecoder::seekCallback (void* client, ogg_int64_t offset, int whence)
{
    auto& self = *static_cast<VorbisDecoder*> (client);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += self.getBytesConsumed();
    else if (whence == SEEK_END)
        target += self.totalBytes;

    return self.seekTo (target) ? 0 : -1;
}

long VorbisDecoder::tellCallback (void* client)
{
    return (long) static_cast<VorbisDecoder*> (client)->getBytesConsumed();
}
