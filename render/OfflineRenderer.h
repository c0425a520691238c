#pragma once

#include "render/AudioFileDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Streams decoded audio through a processor into an audio writer, in bounded memory. */
class OfflineRenderer
{
public:
    /** Called after every chunk with the share of the render done, 0 to 1; only when the input's length is known. */
    using ProgressCallback = std::function<void (double fraction)>;
    /** Called after every processBlock call with the number of input samples processed so far (a latency tail of
        silence after the input's end adds none). */
    using BlockCallback = std::function<void (juce::int64 inputSamplesProcessed)>;

    /** How late the processor's output is, in samples, asked once after prepareToPlay. */
    using DelayQuery = std::function<int()>;

    /** `blockSize`: samples per processBlock call, the last block may be shorter. `alignLatency`: drop the
        output's delay (what `outputDelay` says, by default the processor's reported latency) from the start and
        render as many extra samples of silence at the end, so the output has the input's length and lines up
        with it. */
    OfflineRenderer (juce::AudioProcessor& processorToUse, int blockSize, bool alignLatency,
                     DelayQuery outputDelay = {});

    /** Prepares the processor once at the input's rate, feeds it channel 0 of the input up to the real end of its
        data and writes all of its output channels to `writer`. Input that ends before its declared length, or is
        damaged, fails with "`inputName` ends after N of M samples" (or the damage), unless `allowTruncated`. */
    juce::Result render (AudioFileDecoder& input, const juce::String& inputName, juce::AudioFormatWriter& writer,
                         bool allowTruncated, const ProgressCallback& progress = {},
                         const BlockCallback& afterBlock = {});

    /** The text for input that holds fewer samples than its header declares. */
    static juce::String describeShortInput (const juce::String& inputName, juce::int64 numRead,
                                            juce::int64 numDeclared);

    /** Samples of the input the last render read. */
    juce::int64 getInputSamplesRead() const noexcept { return inputSamplesRead; }

private:
    /** Samples read, processed and written per step: a whole number of blocks, about 64k samples. */
    int chunkSize() const noexcept;

    juce::AudioProcessor& processor;
    int blockSize;
    bool alignLatency;
    DelayQuery outputDelay;
    juce::int64 inputSamplesRead = 0;
};
