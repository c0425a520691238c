/*
 * Pulls one channel of audio from a decoder in chunks, runs it block by block through an audio
 * processor and hands the result to a writer. render() prepares the processor, loops until the
 * input and the latency tail are used up, then releases the processor and judges whether the input
 * was complete. One buffer serves as input and output, so memory use does not grow with the
 * input's length. The counters for dropped and extra samples carry the latency compensation from
 * chunk to chunk.
 */
#include "render/OfflineRenderer.h"

namespace
{
constexpr int targetChunkSamples = 65536;

/** Reads until `numSamples` are there or the input ends; returns how many were read. */
int readFully (AudioFileDecoder& input, float* destination, int numSamples)
{
    int numDone = 0;
    // A decoder may return less than asked before its end, so the loop stops on a count of zero or
    // below. render() relies on this to take a chunk that is not full as the end of the input.
    while (numDone < numSamples)
    {
        const auto n = input.readChannelZero (destination + numDone, numSamples - numDone);
        if (n <= 0)
            break;
        numDone += n;
    }
    return numDone;
}
} // namespace

OfflineRenderer::OfflineRenderer (juce::AudioProcessor& processorToUse, int blockSizeToUse, bool shouldAlignLatency,
                                  DelayQuery outputDelayToUse)
    : processor (processorToUse),
      blockSize (blockSizeToUse),
      alignLatency (shouldAlignLatency),
      outputDelay (std::move (outputDelayToUse))
{
    jassert (blockSize > 0);
}

int OfflineRenderer::chunkSize() const noexcept
{
    // The division rounds down to whole blocks: a block size of 1000 gives 65 blocks, or 65000
    // samples. A block larger than the target still gets a chunk of one block.
    return blockSize * juce::jmax (1, targetChunkSamples / blockSize);
}

juce::String OfflineRenderer::describeShortInput (const juce::String& inputName, juce::int64 numRead,
                                                  juce::int64 numDeclared)
{
    return inputName + " ends after " + juce::String (numRead) + " of " + juce::String (numDeclared) + " samples";
}

juce::Result OfflineRenderer::render (AudioFileDecoder& input, const juce::String& inputName,
                                      juce::AudioFormatWriter& writer, bool allowTruncated,
                                      const ProgressCallback& progress, const BlockCallback& afterBlock)
{
    const auto sampleRate = input.getSampleRate();
    const auto numOutputChannels = processor.getTotalNumOutputChannels();
    const auto numBufferChannels = juce::jmax (processor.getTotalNumInputChannels(), numOutputChannels);
    if (numOutputChannels < 1 || (int) writer.getNumChannels() != numOutputChannels)
        return juce::Result::fail ("the writer does not take the processor's output channels");

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Latency is read after prepareToPlay, which is where a processor reports it.
    const auto delay = outputDelay ? outputDelay() : processor.getLatencySamples();
    const juce::int64 latency = alignLatency ? juce::jmax (0, delay) : 0;
    auto expectedLength = input.getAvailableLength();
    if (expectedLength == AudioFileDecoder::unknownLength)
        expectedLength = input.getDeclaredLength();
    const auto expectedTotal = expectedLength + latency;

    // Both counters start at the latency, since what is cut from the start is made up at the end.
    // With 1000 input samples and a latency of 100, 1100 are processed, the first 100 dropped and
    // 1000 written.
    juce::int64 samplesToDrop = latency, tailLeft = latency, inputRead = 0, position = 0;
    bool hasInputEnded = false;

    const auto chunk = chunkSize();
    juce::AudioBuffer<float> buffer (numBufferChannels, chunk);
    juce::MidiBuffer midi;
    auto failure = juce::Result::ok();

    while (failure.wasOk())
    {
        // The buffer still holds the last chunk's output. Clearing it gives silence for the tail
        // and for the channels beyond 0.
        buffer.clear();
        const auto numFromInput = hasInputEnded ? 0 : readFully (input, buffer.getWritePointer (0), chunk);
        inputRead += numFromInput;
        hasInputEnded = hasInputEnded || numFromInput < chunk;

        const auto numFromTail = hasInputEnded ? (int) juce::jmin ((juce::int64) (chunk - numFromInput), tailLeft) : 0;
        tailLeft -= numFromTail;
        const auto numSamples = numFromInput + numFromTail;
        if (numSamples == 0)
            break;

        for (int offset = 0; offset < numSamples; offset += blockSize)
        {
            // Refers to the chunk's own memory, so the processor's output replaces its input
            // there.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numBufferChannels, offset,
                                            juce::jmin (blockSize, numSamples - offset));
            processor.processBlock (block, midi);
            midi.clear();

            if (afterBlock)
                afterBlock (juce::jmin (position + offset + block.getNumSamples(), inputRead));
        }

        // A latency longer than a chunk is dropped over several passes.
        const auto numDropped = (int) juce::jmin (samplesToDrop, (juce::int64) numSamples);
        samplesToDrop -= numDropped;

        juce::AudioBuffer<float> outputChannels (buffer.getArrayOfWritePointers(), numOutputChannels, numSamples);
        if (numSamples > numDropped
            && ! writer.writeFromAudioSampleBuffer (outputChannels, numDropped, numSamples - numDropped))
            failure = juce::Result::fail ("writing the output failed");

        position += numSamples;
        // position counts dropped samples too, so the total it is divided by includes the latency.
        if (progress && expectedLength > 0)
            progress (juce::jlimit (0.0, 1.0, (double) position / (double) expectedTotal));
    }

    // Reached after a failed write as well, since that ends the loop instead of returning.
    processor.releaseResources();
    inputSamplesRead = inputRead;

    if (failure.wasOk() && ! allowTruncated)
    {
        const auto declared = input.getDeclaredLength();
        if (declared != AudioFileDecoder::unknownLength && inputRead < declared)
            failure = juce::Result::fail (describeShortInput (inputName, inputRead, declared));
        else if (input.getDamage().isNotEmpty())
            failure = juce::Result::fail (inputName + " ends after " + juce::String (inputRead)
                                          + " samples: " + input.getDamage());
    }

    return failure;
}
