#include "pitchshift/PitchSynchronousShifter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Times in seconds, so that the engine behaves alike at every rate.
constexpr double floorSeconds = 0.002;
constexpr double longestPeriodSeconds = 1.0 / 30.0;
constexpr double shortestPeriodSeconds = 1.0 / 600.0;
constexpr double fadeSeconds = 256.0 / 48000.0;
constexpr double attackFadeSeconds = 0.002;
constexpr double attackWindowSeconds = 32.0 / 48000.0;
constexpr double attackHoldOffSeconds = 0.06;
constexpr double repeatWindowSeconds = 0.0025;
/** Below this the delay is close enough to the floor that an attack needs no jump. */
constexpr double attackJumpSeconds = 0.00025;
/** An attack's jump lands this far above the floor at most, where the waveforms match best over
    the match window. */
constexpr double attackReachSeconds = 0.001;
constexpr double attackMatchSeconds = 0.001;
constexpr double coarseRateHz = 6000.0;
/** After a search that found no splice, the next starts this much later. */
constexpr double retrySeconds = 512.0 / 48000.0;
/** Multiply-adds the search may spend per input sample at 48 kHz (it scales with the rate). */
constexpr double searchMacsPerSample = 1000.0;

/** Samples at or below this level count as silence: -80 dBFS, below the tails worth lowering. */
constexpr float silenceLevel = 1.0e-4f;
/** Input is clamped to this range, which no audio interface reaches. */
constexpr float largestInput = 1000.0f;

constexpr float clearMatch = 0.97f, loosestMatch = 0.75f;
/** A period the attack detector may trust: the windows a period apart match this closely. */
constexpr float steadyMatch = 0.99f;
/** How far below the threshold a coarse score may lie and still be refined: decimation blurs it. */
constexpr float coarseMargin = 0.05f;
} // namespace

void PitchSynchronousShifter::prepare (double sampleRateHz, int maxBlockSamples)
{
    // Work is done sample by sample, with no block-sized scratch: any block length is processed.
    (void) maxBlockSamples;
    const auto fs = sampleRateHz > 0.0 ? sampleRateHz : 48000.0;
    const auto samples = [fs] (double seconds) { return std::max (1, (int) std::lround (seconds * fs)); };

    timing.floorSamples = std::max (samples (floorSeconds), SincInterpolator::tapCount);
    timing.longestPeriodSamples = (int) std::ceil (longestPeriodSeconds * fs);
    timing.shortestPeriodSamples = std::max (2, (int) std::floor (shortestPeriodSeconds * fs));
    timing.ceilingSamples = timing.floorSamples + 2 * timing.longestPeriodSamples;
    timing.fadeSamples = samples (fadeSeconds);
    timing.attackFadeSamples = samples (attackFadeSeconds);
    timing.tickSamples = std::max (8, samples (16.0 / 48000.0));
    timing.decimation = std::max (1, (int) std::lround (fs / coarseRateHz));
    timing.searchBudget = (int) (searchMacsPerSample * fs / 48000.0 * timing.tickSamples);
    timing.attackJumpSamples = attackJumpSeconds * fs;
    timing.retryTicks = std::max (1, samples (retrySeconds) / timing.tickSamples);
    timing.attackReachSamples = samples (attackReachSeconds);
    timing.attackMatchSamples = samples (attackMatchSeconds);

    SpliceSearch::Settings searchSettings;
    searchSettings.decimation = timing.decimation;
    searchSettings.windowSamples = timing.longestPeriodSamples;
    searchSettings.minimumLag = timing.shortestPeriodSamples;
    searchSettings.maximumLag = delayBound (1.0 - 0.25);
    search.prepare (searchSettings);

    AttackDetector::Settings attackSettings;
    attackSettings.windowSamples = samples (attackWindowSeconds);
    attackSettings.tickSamples = timing.tickSamples;
    attackSettings.referenceSamples = timing.longestPeriodSamples;
    attackSettings.holdOffSamples = samples (attackHoldOffSeconds);
    attackSettings.repeatWindowSamples = samples (repeatWindowSeconds);
    attackDetector.prepare (attackSettings);

    // The oldest sample read: a correlation window behind the head at the largest delay.
    history.prepare (delayBound (1.0 - 0.25) + 2 * timing.longestPeriodSamples + 64);
    coarseHistory.prepare (history.capacity() / timing.decimation + 16);
    reset();
}

void PitchSynchronousShifter::setRatio (float newRatio) noexcept
{
    pendingRatio = newRatio;
}

void PitchSynchronousShifter::reset() noexcept
{
    ratio = std::isfinite (pendingRatio) ? std::clamp ((double) pendingRatio, 0.25, 1.0) : 1.0;
    delayStep = 1.0 - ratio;

    history.restart();
    coarseHistory.restart();
    coarseSum = 0.0f;
    coarseCount = 0;
    ticksToGo = timing.tickSamples;
    quietSamples = INT32_MAX;

    delay = nextDelay = reportedDelay = (double) timing.floorSamples;
    isFading = false;
    fadePosition = 0;
    search.cancel();
    ticksUntilSearch = 0;
    attackDetector.reset();
    lagHint = 0.0;
    repeatingPeriod = 0.0;
}

int PitchSynchronousShifter::latencySamples() const noexcept
{
    return timing.floorSamples;
}

int PitchSynchronousShifter::maximumDelaySamples() const noexcept
{
    return delayBound (delayStep);
}

int PitchSynchronousShifter::delayBound (double growthPerSample) const noexcept
{
    // A search that starts just below the ceiling finishes and fades in while the delay still grows.
    const auto decimation = std::max (1, timing.decimation);
    const auto coarseWork = (timing.ceilingSamples / decimation + 2) * (timing.longestPeriodSamples / decimation + 3);
    const auto fineWork = SpliceSearch::maxCandidates * (decimation + 6) * timing.longestPeriodSamples;
    const auto searchTicks = (coarseWork + fineWork) / std::max (1, timing.searchBudget) + 2 + timing.retryTicks;
    const auto growthSamples = (double) (searchTicks * timing.tickSamples + timing.fadeSamples) * growthPerSample;
    return timing.ceilingSamples + (int) std::ceil (growthSamples) + 1;
}

double PitchSynchronousShifter::currentDelaySamples() const noexcept
{
    return reportedDelay;
}

//==============================================================================
void PitchSynchronousShifter::process (const float* input, float* output, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Only finite, bounded samples enter the history, so nothing else can turn non-finite.
        auto x = input[i];
        x = std::isfinite (x) ? std::clamp (x, -largestInput, largestInput) : 0.0f;
        history.push (x);

        coarseSum += x;
        if (++coarseCount == timing.decimation)
        {
            coarseHistory.push (coarseSum / (float) timing.decimation);
            coarseSum = 0.0f;
            coarseCount = 0;
        }
        quietSamples = std::abs (x) <= silenceLevel ? quietSamples + 1 : 0;

        if (--ticksToGo == 0)
        {
            ticksToGo = timing.tickSamples;
            tick();
        }

        auto y = readAt (delay);
        if (isFading)
        {
            const auto gain = (float) (0.5 - 0.5 * std::cos (pi * ((double) fadePosition + 0.5) / fadeLength));
            y += gain * (readAt (nextDelay) - y);
            reportedDelay = delay + gain * (nextDelay - delay);
            nextDelay += delayStep;
            if (++fadePosition >= fadeLength)
            {
                isFading = false;
                delay = nextDelay - delayStep;
            }
        }
        else
        {
            reportedDelay = delay;
        }
        delay += delayStep;
        output[i] = y;
    }
}

float PitchSynchronousShifter::readAt (double delaySamples) const noexcept
{
    const auto newest = history.size() - 1;
    const auto whole = std::floor (delaySamples);
    const auto fraction = delaySamples - whole;
    auto base = newest - (std::int64_t) whole;
    auto position = 0.0f;
    if (fraction > 0.0)
    {
        --base;
        position = (float) (1.0 - fraction);
    }
    return interpolator.read (history.span (base - SincInterpolator::tapsBefore), position);
}

//==============================================================================
void PitchSynchronousShifter::tick() noexcept
{
    const auto floorDelay = (double) timing.floorSamples;
    const auto attack = attackDetector.tick (history, (int) std::lround (repeatingPeriod)) && attackResetOn;
    const auto playing = isFading && 2 * fadePosition >= fadeLength ? nextDelay : delay;

    if (attack && playing > floorDelay + timing.attackJumpSamples)
    {
        spliceTo (attackTarget (playing), timing.attackFadeSamples);
        forgetPeriod();
        return;
    }

    // Everything the head has still to play is silent, for at least the longest period (a low note
    // just above the silence level dips below it for half a period): start the next note at the
    // floor, and keep the delay within a millisecond of it while the silence lasts.
    if ((double) quietSamples > std::max (playing, (double) timing.longestPeriodSamples) + timing.fadeSamples)
    {
        if (! isFading && delay > floorDelay + timing.attackReachSamples)
        {
            spliceTo (floorDelay, timing.fadeSamples);
        }
        search.cancel();
        forgetPeriod();
        return;
    }

    if (isFading)
        return;

    const auto room = delay - floorDelay;
    if (! search.isRunning())
    {
        if (ticksUntilSearch > 0)
        {
            --ticksUntilSearch;
            return;
        }
        if (room < std::max ((double) timing.shortestPeriodSamples, 0.8 * lagHint)
            || quietSamples >= timing.longestPeriodSamples)
            return;
        const auto head = history.size() - 1 - (std::int64_t) std::ceil (delay);
        search.start (head, (int) std::floor (room), acceptanceThreshold (delay) - coarseMargin);
    }

    if (search.advance (history, coarseHistory, timing.searchBudget))
        finishSearch();
}

void PitchSynchronousShifter::finishSearch() noexcept
{
    const auto room = delay - (double) timing.floorSamples;
    const auto threshold = acceptanceThreshold (delay);
    const auto& candidates = search.candidates();

    auto lag = -1.0;
    for (int i = 0; i < search.candidateCount(); ++i)
    {
        const auto& c = candidates[(size_t) i];
        // Of the clear matches the longest, which brings the delay nearest the floor.
        if (c.similarity >= threshold && c.lagSamples <= room && c.lagSamples > lag)
            lag = c.lagSamples;
    }

    if (lag < 0.0 && delay >= (double) timing.ceilingSamples)
    {
        for (int i = 0; i < search.candidateCount() && lag < 0.0; ++i)
            if (candidates[(size_t) i].lagSamples <= room)
                lag = candidates[(size_t) i].lagSamples;
        // Nothing repeats at all (noise): the floor is as good a place as any.
        if (lag < 0.0)
            lag = room;
    }

    if (lag > 0.0)
    {
        const auto steady = candidateSimilarity (lag) >= steadyMatch;
        spliceTo (delay - lag, timing.fadeSamples);
        lagHint = lag;
        repeatingPeriod = steady ? shortestRepeat (lag) : 0.0;
    }
    else
    {
        // The signal does not repeat yet within the room there is: look again once the room has grown.
        ticksUntilSearch = timing.retryTicks;
    }
    search.cancel();
}

void PitchSynchronousShifter::forgetPeriod() noexcept
{
    lagHint = 0.0;
    repeatingPeriod = 0.0;
}

double PitchSynchronousShifter::attackTarget (double playing) const noexcept
{
    // The jump to the floor crosses the old note just before the attack: of the delays up to a
    // millisecond above the floor, take the one whose recent past matches the playing head's best,
    // so that the crossfade joins like with like.
    const auto lowest = timing.floorSamples;
    const auto newest = history.size() - 1;
    const auto playingHead = newest - (std::int64_t) std::ceil (playing);
    auto best = (double) lowest + 1.0;
    auto bestSimilarity = -2.0f;
    for (int offset = 1; offset <= timing.attackReachSamples; ++offset)
    {
        const auto target = lowest + offset;
        const auto similarity =
            SpliceSearch::similarity (history, playingHead, newest - target, timing.attackMatchSamples);
        if (similarity > bestSimilarity)
        {
            bestSimilarity = similarity;
            // The same fraction of a sample as the playing head, so that the windows line up.
            best = (double) target - (std::ceil (playing) - playing);
        }
    }
    return best;
}

void PitchSynchronousShifter::spliceTo (double targetDelay, int newFadeLength) noexcept
{
    // A fade under way ends at once on the head that dominates it: the two heads match there.
    if (isFading && 2 * fadePosition >= fadeLength)
        delay = nextDelay;
    nextDelay = targetDelay;
    isFading = true;
    fadePosition = 0;
    fadeLength = std::max (1, newFadeLength);
    search.cancel();
}

float PitchSynchronousShifter::candidateSimilarity (double lag) const noexcept
{
    for (int i = 0; i < search.candidateCount(); ++i)
        if (search.candidates()[(size_t) i].lagSamples == lag)
            return search.candidates()[(size_t) i].similarity;
    return 0.0f;
}

double PitchSynchronousShifter::shortestRepeat (double lag) const noexcept
{
    // The splice may span several periods; the attack detector wants the shortest clear one.
    auto shortest = lag;
    for (int i = 0; i < search.candidateCount(); ++i)
    {
        const auto& c = search.candidates()[(size_t) i];
        if (c.similarity >= steadyMatch && c.lagSamples < shortest)
            shortest = c.lagSamples;
    }
    return shortest;
}

float PitchSynchronousShifter::acceptanceThreshold (double delaySamples) const noexcept
{
    // Clear matches only while the delay has room for no more than the longest period; beyond it
    // the threshold eases towards the ceiling, where the best match is taken anyway.
    const auto beyond = delaySamples - timing.floorSamples - timing.longestPeriodSamples;
    const auto span = (double) (timing.ceilingSamples - timing.floorSamples - timing.longestPeriodSamples);
    const auto t = std::clamp (beyond / span, 0.0, 1.0);
    return (float) (clearMatch - t * (clearMatch - loosestMatch));
}
