// Reading channel 0 of a minute of mono 48 kHz audio from memory, with the render tool's decoders and, side by
// side in the same run, with JUCE's readers for the same bytes (the peer; the tool used them before). One
// iteration decodes the whole minute. Run with --benchmark_repetitions=5 and compare medians.

#include "render/AudioFileDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rateHz = 48000.0;
constexpr int numSamples = 60 * 48000;
constexpr int chunkSamples = 65536;

// The values double as the benchmark argument and as the index into the cache of encoded files, so
// they must run from 0 without gaps and stay below that array's size of 4.
enum Format
{
    wav16,
    wavFloat,
    flac24,
    oggVorbis
};

/** The file's bytes, encoded once by JUCE's writers from a decaying bass pluck train. */
const juce::MemoryBlock& encodedMinute (int format)
{
    // The blocks outlive the call, so both benchmarks read the same bytes for a format. An empty
    // block means that format has not been encoded yet.
    static juce::MemoryBlock files[4];
    auto& bytes = files[format];
    if (bytes.getSize() > 0)
        return bytes;

    juce::AudioBuffer<float> audio (1, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        // The time restarts every 24000 samples, half a second, which gives 120 plucks in the
        // minute. Within each, the envelope falls from 0.6 to about 0.6 * exp (-2) = 0.08.
        const auto t = (double) (i % 24000) / rateHz;
        audio.setSample (
            0, i, (float) (0.6 * std::exp (-4.0 * t) * std::sin (2.0 * juce::MathConstants<double>::pi * 41.2 * t)));
    }

    std::unique_ptr<juce::AudioFormat> writerFormat;
    int bits = 16, quality = 0;
    switch (format)
    {
        case wav16:
            writerFormat = std::make_unique<juce::WavAudioFormat>();
            break;
        case wavFloat:
            writerFormat = std::make_unique<juce::WavAudioFormat>();
            bits = 32;
            break;
        case flac24:
            writerFormat = std::make_unique<juce::FlacAudioFormat>();
            bits = 24;
            quality = 5;
            break;
        default:
            writerFormat = std::make_unique<juce::OggVorbisAudioFormat>();
            quality = 6;
            break;
    }

    // The writer takes ownership of this stream, so nothing here deletes it; false starts the
    // block afresh instead of appending.
    auto* stream = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        writerFormat->createWriterFor (stream, rateHz, 1, bits, {}, quality));
    writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    // Destroying the writer finishes the encoded file and deletes the stream, which leaves the
    // block at its final size.
    writer.reset();
    return bytes;
}

void BM_DecoderReadsAMinute (benchmark::State& state)
{
    const auto& bytes = encodedMinute ((int) state.range (0));
    std::vector<float> chunk (chunkSamples);
    for (auto _ : state)
    {
        std::unique_ptr<AudioFileDecoder> decoder;
        // Opening lies inside the timed loop, so it counts as well; the stream reads the cached
        // block in place, without a copy.
        AudioFileDecoder::open (std::make_unique<juce::MemoryInputStream> (bytes, false), (juce::int64) bytes.getSize(),
                                decoder);
        juce::int64 total = 0;
        for (int n; (n = decoder->readChannelZero (chunk.data(), chunkSamples)) > 0;)
            total += n;
        benchmark::DoNotOptimize (chunk.data());
        // A decoder that stopped early or returned too much would not have done the work being
        // compared, so any total but 2880000 marks the run as failed.
        if (total != numSamples)
            state.SkipWithError ("wrong length");
    }
    state.SetItemsProcessed (state.iterations() * numSamples);
}

void BM_JuceReaderReadsAMinute (benchmark::State& state)
{
    const auto& bytes = encodedMinute ((int) state.range (0));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<float> chunk (chunkSamples);
    for (auto _ : state)
    {
        // This is timed too: the manager tries its registered formats on the stream until one
        // accepts it.
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
        float* channels[] { chunk.data() };
        // For 2880000 samples, 43 full chunks cover 2818048 and jmin cuts the 44th read to the
        // remaining 61952.
        for (juce::int64 position = 0; position < reader->lengthInSamples; position += chunkSamples)
            reader->read (channels, 1, position,
                          (int) juce::jmin ((juce::int64) chunkSamples, reader->lengthInSamples - position));
        benchmark::DoNotOptimize (chunk.data());
    }
    state.SetItemsProcessed (state.iterations() * numSamples);
}
} // namespace

BENCHMARK (BM_DecoderReadsAMinute)
    ->Arg (wav16)
    ->Arg (wavFloat)
    ->Arg (flac24)
    ->Arg (oggVorbis)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_JuceReaderReadsAMinute)
    ->Arg (wav16)
    ->Arg (wavFloat)
    ->Arg (flac24)
    ->Arg (oggVorbis)
    ->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
