#pragma once

#include "processor/CompressorStage.h"
#include "processor/DistortionStage.h"
#include "processor/DowntuneStage.h"
#include "processor/EqualiserStage.h"
#include "processor/GainRamp.h"
#include "processor/GateStage.h"
#include "processor/OutputGainStage.h"
#include "processor/StageBypass.h"
#include "processor/StripParameters.h"
#include "processor/TunerFeed.h"

/** The strip's stages in their fixed order: tuner feed (raw input), downtune, gate, compressor,
    distortion, equaliser, output gain. The chain runs one channel; the processor copies the result to
    the other output channel. Each stage reads its parameters once per block, at its turn.
    prepare() on the message or device-start thread, process() on the audio thread. */
class StripChain
{
public:
    /** Peaks (linear) and readings of one block, for the processor to publish. */
    struct Readings
    {
        float inputPeak = 0.0f;
        float compressorInputPeak = 0.0f;
        float gainReductionDb = 0.0f;
        float outputPeak = 0.0f;
    };

    explicit StripChain (const StripParameters& parametersToUse)
        : parameters (parametersToUse)
    {
    }

    /** Prepares and resets every stage for this rate and largest block. Allocates. */
    void prepare (double sampleRateHz, int maxBlockSamples);

    /** Runs the chain in place on one channel of the bass signal, in blocks of at most the prepared size.
        Audio thread. */
    Readings process (float* samples, int numSamples) noexcept;

    /** Silences, with a short fade, what goes to the speakers while the tuner and its mute are on; runs
        after the record tap, so a take keeps the strip's sound. False when it left the samples as they
        were. Audio thread. */
    bool muteForTuner (float* samples, int numSamples) noexcept;

    /** How late the output is, in samples, as the chain now runs: the downtune's delay while its engine is
        heard or its dry path is aligned with it, 0 otherwise. */
    int outputDelaySamples() const noexcept;

    //==============================================================================
    TunerFeed tuner;
    DowntuneStage downtune;
    GateStage gate;
    CompressorStage compressor;
    DistortionStage distortion;
    EqualiserStage equaliser;
    OutputGainStage output;
    /** The fade of muteForTuner(). */
    GainRamp tunerMute;

private:
    /** The downtune engine the parameters ask for. */
    DowntuneStage::Engine selectedEngine() const noexcept;

    /** Runs one switchable stage through its bypass (processWith runs it on the block); false when the
        stage was skipped. */
    template <typename Stage, typename Process>
    static bool runSwitched (StageBypass& bypass, bool isOn, Stage& stage, float* samples, int numSamples,
                             Process&& processWith) noexcept
    {
        const auto action = bypass.begin (isOn, samples, numSamples);
        if (action == StageBypass::Action::skip)
            return false;
        if (action == StageBypass::Action::resetAndProcess)
            stage.reset();
        processWith();
        bypass.end (samples, numSamples);
        return true;
    }

    /** The switches of the gate, compressor, distortion and equaliser; the downtune fades on its own. */
    StageBypass gateBypass, compressorBypass, distortionBypass, equaliserBypass;

    const StripParameters& parameters;
};
