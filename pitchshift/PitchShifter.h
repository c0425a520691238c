#pragma once

#include "pitchshift/StftEngine.h"

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

/** The downtune engine: a short-time Fourier transform pitch shifter.

    Every 256 output samples it analyses the newest 1024 input samples into 512 half-bin spectra,
    moves the spectral peaks by transposeFactor with coherent phases (in time and across bins), and
    overlap-adds the result into the output. The framing is the same at every sample rate, so the
    latency is always 1024 samples. After 2048 samples of digital silence it bypasses itself until
    the input returns.

    configure() and the setters run before processing starts (prepareToPlay); process() runs on the
    audio thread and never allocates, locks or waits. */
class SpectralPitchShifter
{
public:
    static constexpr int channelCount = 1;
    static constexpr int blockLength = StftEngine::blockLength;
    static constexpr int interval = 256;
    static constexpr int fftSize = StftEngine::fftSize;
    static constexpr int binCount = StftEngine::binCount;
    static constexpr int inputRingLength = StftEngine::inputRingLength;
    /** The most input samples that can reach the ring between two block starts. */
    static constexpr int maxInputWrite = interval + blockLength;
    static constexpr float windowSumPrefill = 0.1f;
    /** Consecutive silent input samples after which the bypass may start. */
    static constexpr std::int64_t silenceBypassSamples = 2 * blockLength;

    /** Seeds the generator from the platform's random source; allocates nothing. */
    SpectralPitchShifter();

    /** Sizes every buffer, designs the windows and resets the streaming state. Allocates. */
    void configure();

    /** Frequency multiplier, below 1 lowers the pitch; takes effect at the next block start. */
    void setTransposeFactor (float newTransposeFactor) noexcept;
    /** Normalised frequency (cycles per sample) above which the map shifts instead of multiplying. */
    void setMultiplicativeLimit (float newMultiplicativeLimit) noexcept;

    /** Restarts the generator from a known seed, for reproducible runs. */
    void setRandomSeed (std::uint32_t seed) noexcept;

    /** Input plus output latency: 1024 samples at every rate. */
    int latencySamples() const noexcept { return inputLatency() + outputLatency(); }
    int inputLatency() const noexcept { return engine.inputLatency(); }
    int outputLatency() const noexcept { return engine.outputLatency(); }

    /** Consumes inputSamples from each of channelCount inputs and writes outputSamples to each output.
        Unequal counts map output time onto input time by rounding. Audio thread. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    //==============================================================================
    /** A spectral peak: its energy centroid in input bins and where that centre goes. */
    struct PitchPeak
    {
        float inputBin;
        float outputBin;
    };

    /** The frequency map at one output bin: the fractional input bin feeding it and the map's slope. */
    struct BinSource
    {
        float sourceBin;
        float slope;
    };

    /** Views of the last block's spectral analysis and streaming state, for tests and tools. */
    const std::vector<PitchPeak>& getPeaks() const noexcept { return peaks; }
    const std::vector<BinSource>& getBinSources() const noexcept { return binSources; }
    const StftEngine& getEngine() const noexcept { return engine; }
    bool isSignalPresent() const noexcept { return signalPresent; }
    int getProcessStepCount() const noexcept { return processStepCount; }
    float getTimeFactor() const noexcept { return timeFactor; }

private:
    //==============================================================================
    using Complex = std::complex<float>;

    void clearSpectralState() noexcept;
    void writeInput (const float* const* inputs, int upTo) noexcept;
    void startBlock (const float* const* inputs, int inputPos) noexcept;
    void runBlock() noexcept;

    // The work between analysis and synthesis, in steps numbered in the order a block runs them.
    void processStep (int step) noexcept;
    void rotatePhases (int channel) noexcept;
    void computeEnergies() noexcept;
    void smoothEnergies() noexcept;
    void pickPeaks() noexcept;
    void buildFrequencyMap() noexcept;
    void predictInTime (int channel) noexcept;
    void predictInFrequency (int part) noexcept;
    void predictInFrequencyWithRandomSteps (int channel, int begin, int end, float g) noexcept;
    void formNeighbourProducts (int channel, float step) noexcept;
    void updateMemory() noexcept;
    float drawStep (float bound, float lowest) noexcept;

    //==============================================================================
    float transposeFactor = 1.0f;
    float multiplicativeLimit = 0.5f;

    StftEngine engine;

    // Per-bin state, channel-major: the current and previous input spectra, the synthesised output
    // (the phase memory), and the current energy. The fields that are read at fractional bins keep
    // a zero bin on either side of each channel.
    std::vector<Complex> binInput, binPreviousInput, binOutput;
    std::vector<float> binEnergy;

    std::vector<float> energySum, smoothedEnergy;
    float smoothingCarry = 0.0f;
    std::vector<PitchPeak> peaks;
    std::vector<BinSource> binSources;
    /** Per output bin: the mapped energy (also the previous block's, until overwritten) and the input
        spectrum interpolated at the bin's source. */
    std::vector<float> mappedEnergy;
    std::vector<Complex> mappedInput;
    /** The rotation of each bin's phase over one interval, e^(i 2 pi interval (k + 0.5) / fftSize). */
    std::vector<Complex> binRotations, paddedRotations;
    float rotationStepAngle = 0.0f;
    /** Per-bin neighbour products of the frequency prediction, rebuilt every block. */
    std::vector<Complex> nearProducts, farProducts, upperSums;
    std::mt19937 random;

    // Streaming state.
    std::uint64_t samplesSinceBlock = UINT64_MAX;
    std::int32_t previousInputPos = -1;
    std::int64_t silentSamples = 0;
    bool signalPresent = true;
    bool hasNewInput = false, reanalysePrevious = false, shifting = false;
    float timeFactor = 0.0f;
    int processStepCount = 0;
    int written = 0;
};
