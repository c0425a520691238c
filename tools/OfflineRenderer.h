#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Streams an audio file through a processor into a 32-bit float WAV file, in bounded memory. */
class OfflineRenderer
{
public:
    /** Called after every chunk with the share of the render done, 0 to 1. */
    using ProgressCallback = std::function<void (double fraction)>;
    /** Called after every processBlock call with the number of samples processed so far, counted from the first
        input sample (a latency tail included). */
    using BlockCallback = std::function<void (juce::int64 samplesProcessed)>;

    /** `blockSize`: samples per processBlock call, the last block may be shorter. `alignLatency`: drop the
        processor's reported latency from the start and render as many extra samples of silence at the end, so the
        output has the input's length and lines up with it. */
    OfflineRenderer (juce::AudioProcessor& processorToUse, int blockSize, bool alignLatency);

    /** Prepares the processor once at the reader's rate, feeds it channel 0 of the reader and writes all of its
        output channels to `destination`, which must exist and be empty. */
    juce::Result render (juce::AudioFormatReader& reader, const juce::File& destination,
                         const ProgressCallback& progress = {}, const BlockCallback& afterBlock = {});

private:
    /** Samples read, processed and written per step: a whole number of blocks, about 64k samples. */
    int chunkSize() const noexcept;

    juce::AudioProcessor& processor;
    int blockSize;
    bool alignLatency;
};
