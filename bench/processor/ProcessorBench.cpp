#include "processor/ParameterIds.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "tests/processor/StockJuceChain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Ten seconds of a decaying low E with harmonics over a little noise, so every stage has work. */
const std::vector<float>& bassInput()
{
    static const auto samples = []
    {
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
        std::vector<float> result ((size_t) (10.0 * sampleRate));
        for (size_t i = 0; i < result.size(); ++i)
        {
            const auto t = std::fmod ((double) i / sampleRate, 2.0);
            auto x = 0.0;
            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                x += std::sin (2.0 * juce::MathConstants<double>::pi * 41.2 * harmonic * t) / harmonic;
            result[i] = (float) (0.5 * x * std::exp (-1.5 * t)) + noise (random);
        }
        return result;
    }();
    return samples;
}

void setParameter (QuorleBassStripAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void reportRealTimeFactor (benchmark::State& state)
{
    // Seconds of audio per second of CPU time.
    state.counters["rtFactor"] =
        benchmark::Counter ((double) blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

/** Feeds the processor the way the audio engine does: input in channel 0 of a cleared two-channel buffer. */
void runProcessor (benchmark::State& state, QuorleBassStripAudioProcessor& processor)
{
    processor.prepareToPlay (sampleRate, blockSize);
    const auto& input = bassInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    for (auto _ : state)
    {
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (1));
        position = (position + blockSize) % (input.size() - blockSize);
    }

    reportRealTimeFactor (state);
}

/** Feeds a peer chain as a stock two-channel strip is fed: the input in both channels. */
template <typename Process>
void runPeer (benchmark::State& state, Process&& process)
{
    const auto& input = bassInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    size_t position = 0;

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        buffer.copyFrom (1, 0, input.data() + position, blockSize);
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (1));
        position = (position + blockSize) % (input.size() - blockSize);
    }

    reportRealTimeFactor (state);
}

void ProcessBlockFullChain (benchmark::State& state)
{
    QuorleBassStripAudioProcessor processor;
    setParameter (processor, ParameterIds::bass, 6.0f);
    setParameter (processor, ParameterIds::middle, -3.0f);
    setParameter (processor, ParameterIds::treble, 2.0f);
    runProcessor (state, processor);
}

/** The engine's label for a benchmark argument, its stored index. */
const char* engineLabel (int64_t engine)
{
    return engine == StripParameters::engineStudio   ? "studio"
         : engine == StripParameters::engineSpectral ? "spectral"
                                                     : "live";
}

/** The whole strip with downtune on; argument: the engine's stored index (0 LIVE, 1 STUDIO, 2 SPECTRAL). */
void ProcessBlockFullChainDowntuneOn (benchmark::State& state)
{
    QuorleBassStripAudioProcessor processor;
    setParameter (processor, ParameterIds::downTuneOn, 1.0f);
    setParameter (processor, ParameterIds::downTuneStudio, (float) state.range (0));
    state.SetLabel (engineLabel (state.range (0)));
    runProcessor (state, processor);
}

/** The block that switches downtune on after a long time off: the engine catches up on the input it
    missed (two frames and a hop for a spectral engine, twice its longest delay for LIVE) before the block
    itself. Only that block is timed. Argument: the engine's stored index. */
void DowntuneSwitchOnBlock (benchmark::State& state)
{
    QuorleBassStripAudioProcessor processor;
    setParameter (processor, ParameterIds::downTuneStudio, (float) state.range (0));
    state.SetLabel (engineLabel (state.range (0)));
    processor.prepareToPlay (sampleRate, blockSize);
    const auto& input = bassInput();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    const auto feed = [&]
    {
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + position, blockSize);
        processor.processBlock (buffer, midi);
        position = (position + blockSize) % (input.size() - blockSize);
    };

    for (auto _ : state)
    {
        state.PauseTiming();
        setParameter (processor, ParameterIds::downTuneOn, 0.0f);
        for (int i = 0; i < 48; ++i)
            feed();
        setParameter (processor, ParameterIds::downTuneOn, 1.0f);
        state.ResumeTiming();
        feed();
    }
}

void ProcessBlockAllSectionsOff (benchmark::State& state)
{
    QuorleBassStripAudioProcessor processor;
    for (auto* id :
         { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn })
        setParameter (processor, id, 0.0f);
    runProcessor (state, processor);
}

/** Peer: the same chain written plainly with the framework's stock parts (two channels processed alike,
    the equaliser as four IIR filters per channel designed every block, gains as AudioBuffer gains), with
    the settings of ProcessBlockFullChain. The strip's chain gives the same output bit for bit. */
void StockJuceChainPeer (benchmark::State& state)
{
    StockJuceChain::Settings settings;
    settings.bassDb = 6.0f;
    settings.middleDb = -3.0f;
    settings.trebleDb = 2.0f;
    StockJuceChain chain;
    chain.prepare (sampleRate, blockSize, 2);

    runPeer (state,
             [&] (juce::AudioBuffer<float>& buffer) { benchmark::DoNotOptimize (chain.process (buffer, settings)); });
}

/** The same stages assembled from stock framework processors, designed once: the cost of the bare DSP. */
void StockDspChainPeer (benchmark::State& state)
{
    using Band = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    juce::dsp::ProcessorChain<juce::dsp::Compressor<float>, juce::dsp::WaveShaper<float, float (*) (float)>, Band, Band,
                              Band, Band, juce::dsp::Gain<float>>
        chain;

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
    chain.get<0>().setThreshold (-30.0f);
    chain.get<0>().setRatio (3.0f);
    chain.get<0>().setAttack (15.0f);
    chain.get<0>().setRelease (100.0f);
    chain.get<1>().functionToUse = [] (float x) { return std::tanh (x * 1.78f); };
    using Design = juce::dsp::IIR::Coefficients<float>;
    *chain.get<2>().state = *Design::makeLowShelf (sampleRate, 80.0f, 0.707f, 2.0f);
    *chain.get<3>().state = *Design::makePeakFilter (sampleRate, 300.0f, 0.8f, 1.0f);
    *chain.get<4>().state = *Design::makePeakFilter (sampleRate, 900.0f, 0.8f, 0.7f);
    *chain.get<5>().state = *Design::makeHighShelf (sampleRate, 3500.0f, 0.707f, 1.26f);
    chain.get<6>().setGainDecibels (0.0f);
    chain.prepare (spec);

    runPeer (state,
             [&] (juce::AudioBuffer<float>& buffer)
             {
                 juce::dsp::AudioBlock<float> block (buffer);
                 chain.process (juce::dsp::ProcessContextReplacing<float> (block));
             });
}
} // namespace

BENCHMARK (ProcessBlockFullChain);
BENCHMARK (ProcessBlockFullChainDowntuneOn)->Arg (0)->Arg (2)->Arg (1);
BENCHMARK (ProcessBlockAllSectionsOff);
BENCHMARK (DowntuneSwitchOnBlock)->Arg (0)->Arg (2)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (StockJuceChainPeer);
BENCHMARK (StockDspChainPeer);

int main (int argc, char** argv)
{
    // The parameter state runs a timer, so the framework's message system must exist.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
