#pragma once

#include "pitchshift/AttackDetector.h"
#include "pitchshift/MirroredHistory.h"
#include "pitchshift/SincInterpolator.h"
#include "pitchshift/SpliceSearch.h"
#include "pitchshift/Tuning.h"

#include <cstdint>

/** Lowers the pitch of one periodic voice at a time in the time domain, at a few milliseconds of
    delay: the input is read from a delay line r samples per output sample, so that every partial
    moves by the ratio r whatever its spacing, and the read position jumps back by whole periods,
    where the signal repeats, before the delay grows too long.

    A jump (a splice) crossfades to a second read head with a raised cosine. Its length is where the
    windows that end at the two heads correlate best: searched once the delay has room for a
    period, accepted when the match is clear, and taken at its best when the delay reaches a
    ceiling (chords, noise, slides). In silence the head returns to the floor delay, so that a note
    after a pause is heard at the latency reported; at each attack it detects, it jumps forward to
    within a millisecond of the floor (an attack found only a few milliseconds in, as a legato note
    without a transient is, is heard at the delay it met, and what follows at the floor).

    prepare() allocates; reset() and process() are for the audio thread and take no memory, no
    mutex and no system call. The search is spread over the samples, a bounded amount of work every
    few samples, so no call carries a whole search and any split of the input into calls gives the
    same output. */
class PitchSynchronousShifter
{
public:
    /** Sizes every buffer for this rate and blocks of up to maxBlockSamples (longer blocks are
        processed too, in pieces), and resets. Allocates: message thread or prepareToPlay. */
    void prepare (double sampleRateHz, int maxBlockSamples);
    /** Output frequency over input frequency, for example 2^(-1/12) for a half step down; the default.
        Takes effect at the next reset() or prepare(). */
    void setRatio (float newRatio) noexcept;
    /** Empties the history: the next note starts at the floor delay. Audio thread. */
    void reset() noexcept;
    /** Lowers numSamples of input into output (they may be the same buffer), any numSamples >= 0.
        Audio thread: no allocation, locks or waits. */
    void process (const float* input, float* output, int numSamples) noexcept;
    /** The floor delay in samples: where every note after silence (and, with the attack reset, every
        attack) is heard; the latency a host is told. */
    int latencySamples() const noexcept;
    /** The largest delay a sustained note or a chord can reach before a splice, in samples. */
    int maximumDelaySamples() const noexcept;
    /** The delay of the sample last written, in samples (fractional). */
    double currentDelaySamples() const noexcept;

    //==============================================================================
    /** The ratio in force (ratios are kept within 0.25 to 1: the engine only lowers). */
    float getRatio() const noexcept { return (float) ratio; }
    /** Turns the move to the floor at attacks on or off (on by default). */
    void setAttackReset (bool shouldReset) noexcept { attackResetOn = shouldReset; }

private:
    //==============================================================================
    struct Timing
    {
        int floorSamples = 0, longestPeriodSamples = 0, shortestPeriodSamples = 0, ceilingSamples = 0;
        int fadeSamples = 0, attackFadeSamples = 0, tickSamples = 0, decimation = 0, searchBudget = 0;
        double attackJumpSamples = 0.0;
        int retryTicks = 1, attackReachSamples = 0, attackMatchSamples = 1;
    };

    void tick() noexcept;
    void finishSearch() noexcept;
    void spliceTo (double targetDelay, int fadeLength) noexcept;
    double attackTarget (double playingDelay) const noexcept;
    void forgetPeriod() noexcept;
    float readAt (double delay) const noexcept;
    float acceptanceThreshold (double delay) const noexcept;
    float candidateSimilarity (double lag) const noexcept;
    double shortestRepeat (double lag) const noexcept;
    /** The largest delay reachable when the delay grows by growthPerSample. */
    int delayBound (double growthPerSample) const noexcept;

    //==============================================================================
    Timing timing;
    float pendingRatio = (float) Tuning::halfStepDownRatio;
    double ratio = pendingRatio, delayStep = 1.0 - ratio;
    bool attackResetOn = true;

    MirroredHistory history, coarseHistory;
    SincInterpolator interpolator;
    SpliceSearch search;
    AttackDetector attackDetector;

    // The read heads: the one playing and, during a crossfade, the one faded in.
    double delay = 0.0, nextDelay = 0.0, reportedDelay = 0.0;
    bool isFading = false;
    int fadePosition = 0, fadeLength = 1;
    double fadeStep = 0.0;

    float coarseSum = 0.0f;
    int coarseCount = 0, ticksToGo = 0, ticksUntilSearch = 0;
    std::int64_t quietSamples = 0;
    double lagHint = 0.0;
    /** The period of the note sounding, from the last clear splice; 0 when unknown. */
    double repeatingPeriod = 0.0;
};
