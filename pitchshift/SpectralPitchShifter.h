#pragma once

#include "pitchshift/FrequencyMap.h"
#include "pitchshift/FrequencyPrediction.h"
#include "pitchshift/PaddedBins.h"
#include "pitchshift/PartialRegions.h"
#include "pitchshift/PeakPicker.h"
#include "pitchshift/StftEngine.h"
#include "pitchshift/TimePrediction.h"

#include <cstdint>
#include <random>

/** Moves the pitch of a signal by a constant factor without changing its duration.

    The input is cut into overlapping windowed frames. In each frame the partials are found as
    spectral peaks, each one is moved to its new frequency, and its phase is carried on from where
    the same partial was in the previous frame, with the bins around it kept in step, so that a
    sustained note stays one clean tone. The frames are windowed again and added back together.
    FrameLayout holds the two framings: short frames for playing live and long ones that resolve low
    strings better at a higher delay. Input that has been digitally silent for two frames is passed
    by without any spectral work until sound returns.

    One frame is worked through by these classes in turn: StftEngine analyses, PeakPicker finds the
    partials, FrequencyMap says where each output bin reads from, TimePrediction weighs the mapped
    energies, PartialRegions bounds each partial, TimePrediction and FrequencyPrediction set the
    phases, and StftEngine synthesises.

    Call configure() and the setters while the audio is stopped (prepareToPlay). process() and
    listen() are for the audio thread: all storage is sized up front, so they take no memory, no
    mutex and no system call. */
class SpectralPitchShifter
{
public:
    static constexpr int channelCount = 1;
    static constexpr float windowSumPrefill = 0.1f;

    /** Seeds the random generator nondeterministically, from std::random_device. */
    SpectralPitchShifter();

    /** Chooses the frame length (1024 for live use, 4096 for studio use), builds the windows and
        transform tables, and starts from an empty history. Not for the audio thread: call it while
        no process() is running. */
    void configure (int frameLength = FrameLayout::live().frameLength) noexcept;

    /** Output frequency over input frequency; 0.944 lowers by a half step. Picked up at the next
        frame. */
    void setTransposeFactor (float newTransposeFactor) noexcept;
    /** A frequency as a fraction of the sample rate. Partials above it move by the same number of
        hertz as a partial at it would, rather than by the ratio. */
    void setMultiplicativeLimit (float newMultiplicativeLimit) noexcept;

    /** Restarts the generator from a known seed, for reproducible runs. */
    void setRandomSeed (std::uint32_t seed) noexcept;

    /** The framing in force. */
    FrameLayout getLayout() const noexcept { return layout; }
    /** Input plus output latency: one frame length (1024 or 4096 samples) at every rate. */
    int latencySamples() const noexcept { return inputLatency() + outputLatency(); }
    int inputLatency() const noexcept { return engine.inputLatency(); }
    int outputLatency() const noexcept { return engine.outputLatency(); }
    /** Consecutive silent input samples after which the bypass may start: two frames. */
    std::int64_t silenceBypassSamples() const noexcept { return 2 * (std::int64_t) layout.frameLength; }

    /** Consumes inputSamples from each of channelCount inputs and writes outputSamples to each output.
        With unequal counts the input is spread evenly over the output: a frame that starts part way
        through the output takes its input up to the same proportion of the input. Audio thread. */
    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept;

    /** The idle mode, for while nobody uses the output: consumes numSamples of input (and as much
        output time) at the cost of a copy into the input ring, with no spectral work. The next
        process() catches up: it runs the frames it missed from the input ring, on the same frame grid
        and with the state it carries, as far back as the ring reaches (replaySpan()). After a pause
        no longer than that the output is bit for bit what uninterrupted processing would give; after
        a longer one only the carried phases differ. After a silence bypass while
        listening it clears the output and rebuilds the FrameLayout::catchUpFrames frames before its
        first output sample from fresh phases. Either way the shifted signal is there at once, one
        frame length late as always. Audio thread. */
    void listen (const float* const* inputs, int numSamples) noexcept;

    /** The longest pause in listen() after which process() resumes exactly: the hops the input ring
        holds beyond one frame. */
    std::int64_t replaySpan() const noexcept
    {
        return (FrameLayout::catchUpFrames + 1) * (std::int64_t) layout.hopLength;
    }

    /** True between listen() and the process() that catches up. */
    bool isListening() const noexcept { return needsCatchUp; }

    //==============================================================================
    /** Read-only access to the last frame's peaks and map, to the engine and to a few flags. */
    const PeakPicker::Peaks& getPeaks() const noexcept { return peakPicker.getPeaks(); }
    /** The frequency map, getLayout().binCount() entries. */
    const BinSource* getBinSources() const noexcept { return binSources.data(); }
    const StftEngine& getEngine() const noexcept { return engine; }
    bool isSignalPresent() const noexcept { return signalPresent; }
    float getTimeFactor() const noexcept { return timeFactor; }

private:
    //==============================================================================
    using Complex = ComplexMath::Complex;

    bool updateSilence (const float* const* inputs, int inputSamples) noexcept;
    void clearSpectralState() noexcept;
    void catchUp() noexcept;
    /** The exact catch-up of a short pause; false, with nothing done, where it cannot be had. */
    bool replayMissedFrames() noexcept;
    void writeInput (const float* const* inputs, int upTo) noexcept;
    void startFrame (const float* const* inputs, int inputPos) noexcept;
    /** The spectral work and synthesis of one frame, analysed from the frame whose newest sample lies
        inputOffset samples before the newest input. */
    void runFrame (int inputOffset = 0, bool synthesise = true) noexcept;
    PaddedBins<Complex>& binPreviousInput() noexcept { return inputSpectra[(size_t) previousSpectrum]; }
    PaddedBins<Complex>& binInput() noexcept { return inputSpectra[(size_t) (1 - previousSpectrum)]; }

    //==============================================================================
    float transposeFactor = 1.0f;
    float multiplicativeLimit = 0.5f;
    FrameLayout layout = FrameLayout::live();
    bool isConfigured = false;

    StftEngine engine;

    // Per-bin state of the one channel: the current and previous input spectra (read at fractional
    // bins, hence padded), the current energy, and the last synthesised output, whose phases the
    // next frame carries on. The two input spectra swap roles after every frame with new input.
    std::array<PaddedBins<Complex>, 2> inputSpectra;
    int previousSpectrum = 0;
    PaddedBins<float> binEnergy;
    std::array<Complex, (size_t) FrameLayout::maxBinCount> binOutput {};

    PeakPicker peakPicker;
    /** The peaks of an unshifted frame: one region, every bin linked to its neighbours. */
    PeakPicker::Peaks noPeaks;
    std::array<BinSource, (size_t) FrameLayout::maxBinCount> binSources {};
    PartialRegions partialRegions;
    TimePrediction timePrediction;
    FrequencyPrediction frequencyPrediction;
    std::mt19937 random;

    // Where the stream stands between calls.
    std::uint64_t samplesSinceFrame = UINT64_MAX;
    std::int32_t previousInputPos = -1;
    std::int64_t silentSamples = 0;
    bool signalPresent = true;
    bool hasNewInput = false, reanalysePrevious = false, shifting = false, needsCatchUp = false;
    /** The frame being synthesised started this many samples before the output position. */
    int frameStartedSamplesAgo = 0;
    /** Input samples listened to since the last process(); INT64_MAX beyond replaySpan() or after a bypass. */
    std::int64_t missedSamples = 0;
    float timeFactor = 0.0f;
    int written = 0;
};
