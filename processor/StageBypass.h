#pragma once

#include "processor/GainRamp.h"

#include <algorithm>
#include <vector>

/** A section's on/off switch that fades: each change crossfades between the processed and the dry signal
    over the chain's glide (GainRamp::rampSeconds), so a switch, whether by mouse, footswitch or automation,
    never clicks. The stage runs while it is on or fading out; switched on after it was idle, it starts
    from its reset state, so it never resumes on memories from whenever it was last on. The first state
    after prepare() or reset() is taken at once, like a GainRamp's first target.

    Per block, on the audio thread:
        const auto action = bypass.begin (isOn, samples, n);
        if (action == StageBypass::Action::resetAndProcess) stage.reset();
        if (action != StageBypass::Action::skip) { stage.process (samples, n, ...); bypass.end (samples, n); }
    Blocks may be no longer than the prepared size. */
class StageBypass
{
public:
    enum class Action
    {
        skip,
        process,
        resetAndProcess
    };

    /** Sizes the dry copy for blocks of up to maxBlockSamples. Allocates; message or device-start thread. */
    void prepare (double sampleRateHz, int maxBlockSamples)
    {
        processedShare.prepare (sampleRateHz);
        dry.assign ((size_t) std::max (1, maxBlockSamples), 0.0f);
        reset();
    }

    /** The next state is taken without a fade. */
    void reset() noexcept
    {
        processedShare.reset();
        hasStageRun = false;
    }

    /** Takes the switch for this block and keeps the dry signal while a fade runs; says what the stage is to
        do with the block. Audio thread. */
    Action begin (bool isOn, const float* samples, int numSamples) noexcept
    {
        processedShare.setTarget (isOn ? 1.0f : 0.0f);
        isFading = processedShare.isGliding();
        jassert (! isFading || numSamples <= (int) dry.size());

        if (! isOn && ! isFading)
        {
            hasStageRun = false;
            return Action::skip;
        }

        if (isFading)
            std::copy (samples, samples + std::min (numSamples, (int) dry.size()), dry.begin());

        const auto wasIdle = ! hasStageRun;
        hasStageRun = true;
        return wasIdle ? Action::resetAndProcess : Action::process;
    }

    /** Blends the kept dry signal into the processed one while a fade runs. Audio thread. */
    void end (float* samples, int numSamples) noexcept
    {
        if (! isFading)
            return;

        // Once the fade arrives the rest of the block is exactly the processed, or exactly the dry, signal.
        auto i = 0;
        for (; i < std::min (numSamples, (int) dry.size()) && processedShare.isGliding(); ++i)
        {
            const auto share = processedShare.next();
            samples[i] = dry[(size_t) i] + (samples[i] - dry[(size_t) i]) * share;
        }

        if (processedShare.target() == 0.0f)
            std::copy (dry.begin() + i, dry.begin() + std::min (numSamples, (int) dry.size()), samples + i);
    }

private:
    /** 1 while the processed signal is heard, 0 while the dry one is. */
    GainRamp processedShare;
    std::vector<float> dry;
    bool isFading = false;
    bool hasStageRun = false;
};
