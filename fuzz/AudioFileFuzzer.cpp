// Hands arbitrary bytes to the render tool's audio reading, once as a file on disk (size known, seekable) and
// once as a pipe. A file is either refused at its header or read to its end, in bounded time and memory: 1 to 64
// channels at a plausible rate, never more samples than its header declares, and a file whose length is known
// up front reads exactly that many. Any other outcome, and any sanitizer report, is a finding.

#include "render/AudioFileDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
/** Decoding stops here: compressed formats may hold far more samples than bytes, which is not a fault. */
constexpr juce::int64 maxSamplesPerInput = 1 << 22;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "audio fuzzer: %s\n", what);
        std::abort();
    }
}

void readAll (const uint8_t* data, size_t size, bool asFile)
{
    std::unique_ptr<AudioFileDecoder> decoder;
    auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
    const auto result =
        AudioFileDecoder::open (std::move (stream), asFile ? (juce::int64) size : AudioFileDecoder::unknownLength,
                                decoder);
    if (result.failed())
    {
        check (decoder == nullptr, "a refused file still has a decoder");
        check (result.getErrorMessage().isNotEmpty(), "a refusal without a reason");
        return;
    }

    check (decoder != nullptr, "an accepted file has no decoder");
    check (decoder->getNumChannels() >= 1 && decoder->getNumChannels() <= AudioFileDecoder::maxChannels,
           "channel count out of range");
    check (decoder->getSampleRate() >= AudioFileDecoder::minSampleRateHz
               && decoder->getSampleRate() <= AudioFileDecoder::maxSampleRateHz,
           "sample rate out of range");

    const auto declared = decoder->getDeclaredLength();
    const auto available = decoder->getAvailableLength();
    check (declared >= AudioFileDecoder::unknownLength && available >= AudioFileDecoder::unknownLength,
           "negative length");

    std::vector<float> chunk (4096);
    juce::int64 numRead = 0;
    while (numRead < maxSamplesPerInput)
    {
        const auto n = decoder->readChannelZero (chunk.data(), (int) chunk.size());
        check (n >= 0 && n <= (int) chunk.size(), "read count out of range");
        if (n == 0)
            break;
        numRead += n;
    }

    if (numRead < maxSamplesPerInput)
    {
        check (decoder->readChannelZero (chunk.data(), (int) chunk.size()) == 0, "data after the end");
        if (declared != AudioFileDecoder::unknownLength)
            check (numRead <= declared, "more samples than the header declares");
        if (available != AudioFileDecoder::unknownLength)
            check (numRead == available, "not the samples the file was known to hold");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    readAll (data, size, true);
    readAll (data, size, false);
    return 0;
}
