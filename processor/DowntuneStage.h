#pragma once

#include "pitchshift/PitchSynchronousShifter.h"
#include "pitchshift/SpectralPitchShifter.h"
#include "processor/GainRamp.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** The downtune slot: one half step down through one of three engines. LIVE is the pitch-synchronous
    time-domain shifter (a floor delay of a few milliseconds, drifting up to maximumDelaySamples() on a
    sustained note); SPECTRAL and STUDIO are the spectral shifter with 1024-sample frames (1024 samples
    of latency) and 4096-sample frames (4096).

    Only the engine that is heard runs; an idle spectral engine (downtune off, or another engine
    selected) only listens, and the live engine is fed what it missed from a history ring of the input.
    Either way an engine that is heard again catches up at once: after a short pause it goes on exactly
    like one that never stopped; after a longer one a spectral engine differs from that only in the
    phases it carries from frame to frame, and the live engine starts afresh at its floor delay.

    The dry signal is either passed as it is (DryPath::undelayed: the lowest latency while playing live)
    or delayed by the selected engine's latency (DryPath::alignedWithShifter: constant, true latency for
    a host that compensates it). Every change of route, downtune on or off or another engine, crossfades
    over crossfadeSeconds, the chain's glide. With the undelayed dry path the two sides of an on/off fade
    are a delay apart (a few milliseconds with the live engine, a frame with a spectral one): the fade
    blends two signals that are each continuous, so it cannot step, and for its length the note sounds
    from both.

    Blocks of any length are processed, in pieces of the prepared size. prepare() on the message or
    device-start thread, the rest on the audio thread; nothing on the audio thread allocates. */
class DowntuneStage
{
public:
    enum class DryPath
    {
        undelayed,
        alignedWithShifter
    };

    /** The engines, numbered as the engine parameter stores them. */
    enum class Engine
    {
        live = 0,
        studio = 1,
        spectral = 2
    };
    static constexpr int numEngines = 3;

    static constexpr double crossfadeSeconds = GainRamp::rampSeconds;

    DowntuneStage();
    ~DowntuneStage();

    /** How the dry signal is passed; takes effect at the next prepare(). Message thread. */
    void setDryPath (DryPath newDryPath) noexcept { dryPath = newDryPath; }

    /** Configures every engine, selects one, and sizes every buffer for blocks of up to maxBlockSamples
        (longer ones are split); isOn is the switch the first block is expected to bring. Allocates. */
    void prepare (double sampleRateHz, int maxBlockSamples, Engine engineToSelect, bool isOn);

    /** The engine in force: the one selected by the last process() call, or by prepare(). */
    Engine getEngine() const noexcept { return selected; }
    /** The selected engine's delay, in samples, as the host is told: the live engine's floor (which
        depends on the rate), 1024 (spectral) or 4096 (studio) at every rate. */
    int latencySamples() const noexcept { return latencyOf (selected); }
    int latencyOf (Engine engine) const noexcept;
    /** The longest delay of the selected engine: what a sustained note or chord can drift to. */
    int maximumDelaySamples() const noexcept;
    /** How late the slot's output is, in samples: the selected engine's latency while it is heard or while
        the dry path is aligned with it; 0 while the undelayed dry path is heard. A crossfade counts as the
        route it goes to. */
    int outputDelaySamples() const noexcept
    {
        return current.isShifted || dryPath == DryPath::alignedWithShifter ? latencyOf (current.engine) : 0;
    }
    /** The longest the output can lag: what a held note drifts to while the live engine is heard,
        outputDelaySamples() otherwise. */
    int longestOutputDelaySamples() const noexcept
    {
        return current.isShifted ? std::max (outputDelaySamples(), maximumDelaySamples()) : outputDelaySamples();
    }

    /** Replaces samples by the shifted signal while isOn, by the dry path otherwise, through the engine
        asked for. Audio thread. */
    void process (float* samples, int numSamples, bool isOn, Engine engine) noexcept;

private:
    /** What the slot puts out: which engine, shifted or dry. */
    struct Route
    {
        Engine engine;
        bool isShifted;

        bool operator== (const Route& other) const noexcept
        {
            return engine == other.engine && isShifted == other.isShifted;
        }
    };

    void processPiece (float* samples, int numSamples, Route wanted) noexcept;
    /** The route's output for the piece just written to the history, into destination. */
    void render (Route route, const float* dry, int numSamples, float* destination) noexcept;
    /** Runs the engine over the piece; the live engine first over the history it missed (up to its
        catch-up length). */
    void runEngine (Engine engine, const float* input, int numSamples) noexcept;
    /** Copies the input samples [absoluteStart, absoluteStart + numSamples), counted from prepare(), out
        of the history; samples before the first are silence. */
    void readHistory (std::int64_t absoluteStart, int numSamples, float* destination) const noexcept;

    /** The spectral shifter behind SPECTRAL or STUDIO. */
    SpectralPitchShifter& spectralFor (Engine engine) noexcept
    {
        return engine == Engine::studio ? *studioShifter : *spectralShifter;
    }

    DryPath dryPath = DryPath::undelayed;
    // The shifters are large (fixed-capacity buffers), so they live on the heap.
    std::unique_ptr<PitchSynchronousShifter> liveShifter;
    std::unique_ptr<SpectralPitchShifter> spectralShifter, studioShifter;
    Engine selected = Engine::live;

    int maxPieceSamples = 0;
    int crossfadeSamples = 0;
    /** The most missed input the live engine is fed before it is heard again. */
    int liveCatchUpSamples = 0;
    /** What the live engine is fed when it restarts after a longer pause: its floor and a margin. */
    int liveRestartSamples = 0;

    /** The newest input, oldest first from historyWritePosition; ring of historyCapacity samples. */
    std::vector<float> history;
    int historyWritePosition = 0;
    /** Input samples written since prepare(). */
    std::int64_t samplesWritten = 0;
    /** Input samples (counted like samplesWritten) that the live engine has consumed. */
    std::int64_t liveConsumedUpTo = 0;
    /** Per engine: its output for the current piece; valid when processedInPiece is set. */
    std::array<std::vector<float>, numEngines> shifted;
    std::array<bool, numEngines> processedInPiece {};
    std::vector<float> scratch, fadingOut, catchUpInput;

    Route current { Engine::live, false };
    Route previous { Engine::live, false };
    /** Samples of the crossfade from previous to current still to go; 0 when none runs. */
    int crossfadeRemaining = 0;
    /** Set by prepare(): the first piece takes its route without a crossfade. */
    bool isFresh = true;
};
