/*
 * Drives OfflineRenderer end to end with a processor whose delay is known, then compares the
 * written WAV with the input bit for bit. Each parameter set writes a mono test signal to a
 * scratch folder and renders it twice, with latency alignment on and then off. DelayProcessor
 * produces the delay and also records how it was called, so the test can check the preparation
 * count and the largest block after the render. The expected output is the input itself, moved
 * right by the latency when alignment is off.
 */
#include "RenderToolSupport.h"

#include "render/OfflineRenderer.h"

#include <gtest/gtest.h>

using namespace RenderToolSupport;

namespace
{
/** A processor that delays its mono input by a fixed latency, which it reports, into two channels. */
class DelayProcessor : public juce::AudioProcessor
{
public:
    explicit DelayProcessor (int latencyToReport)
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::mono(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          latency (latencyToReport)
    {
    }

    void prepareToPlay (double, int) override
    {
        // The latency is reported only here, so a caller that asks before preparing still sees
        // JUCE's default of 0.
        setLatencySamples (latency);
        // One slot more than the latency, because each sample is written before the oldest is
        // read. With latency 2 the line has 3 slots: sample 5 goes into slot 2, then slot 0 is
        // read, which holds sample 3. With latency 0 the single slot returns the sample just
        // written.
        line.assign ((size_t) latency + 1, 0.0f);
        writePosition = 0;
        ++numPrepares;
    }

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        largestBlock = juce::jmax (largestBlock, buffer.getNumSamples());
        // Channel 0 is both the mono input and the left output, so it is overwritten in place and
        // copied to channel 1 only after the loop.
        auto* samples = buffer.getWritePointer (0);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            line[writePosition] = samples[i];
            writePosition = (writePosition + 1) % line.size();
            samples[i] = line[writePosition];
        }
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
    }

    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    const juce::String getName() const override { return "Delay"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    int numPrepares = 0;
    int largestBlock = 0;

private:
    int latency;
    std::vector<float> line;
    size_t writePosition = 0;
};

struct LatencyCase
{
    int latency;
    int blockSize;
    int inputLength;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LatencyCase.
void PrintTo (const LatencyCase& c, std::ostream* os)
{
    *os << "latency " << c.latency << ", blocks of " << c.blockSize << ", " << c.inputLength << " samples";
}

class OfflineRendererLatency : public ::testing::TestWithParam<LatencyCase>
{
};

// With --align the output equals the input exactly whatever the latency (shorter or longer than a block, a chunk
// or the whole input); without it the output is the input delayed. Both keep the input's length.
TEST_P (OfflineRendererLatency, alignCancelsAnyReportedLatencyExactly)
{
    const auto& param = GetParam();
    SCOPED_TRACE ("latency " + juce::String (param.latency) + ", block " + juce::String (param.blockSize) + ", length "
                  + juce::String (param.inputLength));

    ScratchFolder scratch;
    const double sampleRate = 44100.0;
    const auto input = makeBassSignal (1, param.inputLength, sampleRate);
    writeAudioFile (scratch / "in.wav", input, sampleRate, 32);

    for (const bool align : { true, false })
    {
        SCOPED_TRACE (align ? "aligned" : "plain");
        // A new processor for each pass starts with a silent delay line and zeroed counters, which
        // the checks after the render depend on.
        DelayProcessor processor (param.latency);
        std::unique_ptr<AudioFileDecoder> decoder;
        const auto inputFile = scratch / "in.wav";
        ASSERT_TRUE (AudioFileDecoder::open (inputFile.createInputStream(), inputFile.getSize(), decoder).wasOk());

        const auto out = scratch / "out.wav";
        // A JUCE file output stream opens an existing file at its end, so without this the second
        // pass would append to the first one's WAV.
        out.deleteFile();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (out.createOutputStream().release(), sampleRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);

        double lastProgress = 0.0;
        const auto result = OfflineRenderer (processor, param.blockSize, align)
                                .render (*decoder, "in.wav", *writer, false,
                                         [&] (double fraction)
                                         {
                                             // Progress may repeat a value but must not go
                                             // backwards.
                                             EXPECT_GE (fraction, lastProgress);
                                             lastProgress = fraction;
                                         });
        // Destroying the writer completes the WAV header and closes the file, so it must happen
        // before the output is read back.
        writer.reset();
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (processor.numPrepares, 1);
        EXPECT_LE (processor.largestBlock, param.blockSize);
        // An empty input has no progress to report, so the final 1.0 is required only when there
        // are samples.
        if (param.inputLength > 0)
        {
            EXPECT_EQ (lastProgress, 1.0);
        }

        const auto output = readAudioFile (out).audio;
        ASSERT_EQ (output.getNumChannels(), 2);
        ASSERT_EQ (output.getNumSamples(), param.inputLength);

        juce::AudioBuffer<float> expected (2, param.inputLength);
        // A new AudioBuffer is not zeroed, and the part before the shift has to be silence.
        expected.clear();
        const auto shift = align ? 0 : param.latency;
        // With latency 1024 and 10000 samples, the plain pass expects 1024 zeros followed by the
        // first 8976 input samples. With latency 5000 and 2000 samples nothing is copied, so pure
        // silence is expected.
        for (int ch = 0; ch < 2; ++ch)
            if (param.inputLength > shift)
                expected.copyFrom (ch, shift, input, 0, 0, param.inputLength - shift);

        EXPECT_TRUE (isBitIdentical (output, expected));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, OfflineRendererLatency,
                          ::testing::Values (LatencyCase { 0, 256, 5000 }, LatencyCase { 1, 1, 3000 },
                                             LatencyCase { 1024, 256, 10000 }, LatencyCase { 1024, 100, 10000 },
                                             LatencyCase { 300, 65536, 70000 }, LatencyCase { 70000, 512, 140000 },
                                             LatencyCase { 5000, 256, 2000 }, LatencyCase { 1024, 256, 0 }),
                          [] (const ::testing::TestParamInfo<LatencyCase>& param)
                          {
                              // Test names must be unique, and the input length is needed for
                              // that: latency 1024 with blocks of 256 occurs with both 10000 and 0
                              // samples.
                              return "latency" + std::to_string (param.param.latency) + "Block"
                                   + std::to_string (param.param.blockSize) + "Input"
                                   + std::to_string (param.param.inputLength);
                          });
} // namespace
