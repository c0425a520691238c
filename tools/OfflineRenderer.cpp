/*
 * Renders an audio file through a processor into a 32-bit WAV file, working in chunks that are
 * read, processed block by block in place and then written. With latency alignment on, the input
 * is extended with silence by the reported latency and the same number of samples is dropped from
 * the start of the output, so the file keeps the input's length. Once the processor is prepared, a
 * read or write error ends the loop but still passes through releaseResources().
 */
#include "tools/OfflineRenderer.h"

namespace
{
constexpr int targetChunkSamples = 65536;
constexpr int outputBitsPerSample = 32;
} // namespace

OfflineRenderer::OfflineRenderer (juce::AudioProcessor& processorToUse, int blockSizeToUse, bool shouldAlignLatency)
    : processor (processorToUse),
      blockSize (blockSizeToUse),
      alignLatency (shouldAlignLatency)
{
    jassert (blockSize > 0);
}

int OfflineRenderer::chunkSize() const noexcept
{
    // A chunk is a whole number of blocks, so only the very last block can be short. Block size
    // 1000 gives 65000 samples; a size above 65536 divides to 0 and is raised to one block.
    return blockSize * juce::jmax (1, targetChunkSamples / blockSize);
}

juce::Result OfflineRenderer::render (juce::AudioFormatReader& reader, const juce::File& destination,
                                      const ProgressCallback& progress, const BlockCallback& afterBlock)
{
    const auto sampleRate = reader.sampleRate;
    // Written as a negated comparison so that a NaN sample rate is refused too.
    if (! (sampleRate > 0.0) || reader.numChannels < 1)
        return juce::Result::fail ("input has no usable audio (sample rate or channel count is zero)");

    const auto numOutputChannels = processor.getTotalNumOutputChannels();
    // Input and output share one buffer, so it needs the larger of the two channel counts.
    const auto numBufferChannels = juce::jmax (processor.getTotalNumInputChannels(), numOutputChannels);
    if (numOutputChannels < 1)
        return juce::Result::fail ("processor has no output channels");

    auto stream = destination.createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
        return juce::Result::fail ("cannot write '" + destination.getFullPathName() + "'");

    // This pointer does not own the stream; it serves the final status check and is valid only
    // until the writer is reset.
    auto* fileStream = stream.get();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        fileStream, sampleRate, (unsigned int) numOutputChannels, outputBitsPerSample, {}, 0));
    if (writer == nullptr)
        return juce::Result::fail ("cannot create a WAV writer at " + juce::String (sampleRate) + " Hz");

    stream.release(); // the writer owns the stream now

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Latency is read after prepareToPlay, which is where a processor reports it.
    const juce::int64 inputLength = reader.lengthInSamples;
    const juce::int64 latency = alignLatency ? juce::jmax (0, processor.getLatencySamples()) : 0;
    const juce::int64 totalToProcess = inputLength + latency;
    juce::int64 samplesToDrop = latency;

    const auto chunk = chunkSize();
    juce::AudioBuffer<float> buffer (numBufferChannels, chunk);
    juce::MidiBuffer midi;
    auto failure = juce::Result::ok();

    for (juce::int64 position = 0; position < totalToProcess && failure.wasOk();)
    {
        const auto numSamples = (int) juce::jmin ((juce::int64) chunk, totalToProcess - position);
        // Past the end of the input this clamps to 0, and the cleared buffer supplies the silence
        // that flushes the latency.
        const auto numFromInput =
            (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, inputLength - position);

        // The buffer still holds the previous chunk's output, which would otherwise be fed back in
        // on channels and samples the reader does not fill.
        buffer.clear();
        auto* inputChannel = buffer.getWritePointer (0);
        if (numFromInput > 0 && ! reader.read (&inputChannel, 1, position, numFromInput))
        {
            failure = juce::Result::fail ("reading the input failed at sample " + juce::String (position));
            break;
        }

        for (int offset = 0; offset < numSamples; offset += blockSize)
        {
            // The block refers to the buffer's own memory, so processBlock() leaves its output
            // where the writer picks it up.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numBufferChannels, offset,
                                            juce::jmin (blockSize, numSamples - offset));
            processor.processBlock (block, midi);
            midi.clear();

            if (afterBlock)
                afterBlock (position + offset + block.getNumSamples());
        }

        // Latency can span chunks: with chunks of 65536 and a latency of 70000, the first chunk is
        // dropped whole and the second loses 4464 samples.
        const auto numDropped = (int) juce::jmin (samplesToDrop, (juce::int64) numSamples);
        samplesToDrop -= numDropped;

        juce::AudioBuffer<float> outputChannels (buffer.getArrayOfWritePointers(), numOutputChannels, numSamples);
        if (numSamples > numDropped
            && ! writer->writeFromAudioSampleBuffer (outputChannels, numDropped, numSamples - numDropped))
            failure = juce::Result::fail ("writing '" + destination.getFullPathName() + "' failed");

        position += numSamples;
        if (progress)
            progress ((double) position / (double) totalToProcess);
    }

    processor.releaseResources();

    // Buffered data may fail only when flushed, so this check has to come before the writer, and
    // the stream with it, is destroyed.
    if (failure.wasOk() && (! writer->flush() || fileStream->getStatus().failed()))
        failure = juce::Result::fail ("writing '" + destination.getFullPathName() + "' failed");

    writer.reset();
    return failure;
}
