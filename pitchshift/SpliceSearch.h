#pragma once

#include "pitchshift/MirroredHistory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Finds where a signal repeats: the lags at which the window that ends at a head matches the
    window that ends that many samples later, by normalised cross-correlation. A coarse pass over
    every lag runs on a decimated copy of the signal; the best few of its interior maxima are then
    refined at the full rate, to a fraction of a sample by a parabola through the peak.

    The work is resumable: advance() does a bounded number of multiply-adds and returns when the
    budget is spent, so a search can be spread over many audio callbacks. Both histories must keep
    the searched windows until the search ends. */
class SpliceSearch
{
public:
    struct Settings
    {
        /** Full-rate samples per coarse sample. */
        int decimation = 8;
        /** Correlation window at the full rate, samples; the coarse window covers the same time. */
        int windowSamples = 1600;
        /** Shortest lag searched, samples. */
        int minimumLag = 80;
        /** Longest lag any search may be asked for, samples: sizes the coarse scores. */
        int maximumLag = 3200;
    };

    struct Candidate
    {
        double lagSamples = 0.0;
        float similarity = 0.0f;
    };

    static constexpr int maxCandidates = 2;

    /** Allocates. */
    void prepare (const Settings& newSettings);

    /** Starts a search of the lags from the minimum to maximumLag (capped at the prepared one) for
        the window that ends at full-rate sample headIndex. Of the coarse maxima, the best and the
        longest that scores at least preferredSimilarity are refined. */
    void start (std::int64_t headIndex, int maximumLag, float preferredSimilarity) noexcept;
    void cancel() noexcept { stage = Stage::idle; }

    bool isRunning() const noexcept { return stage == Stage::coarse || stage == Stage::refine; }
    bool isDone() const noexcept { return stage == Stage::done; }

    /** Spends up to about budget multiply-adds on the search; true once its result is ready. */
    bool advance (const MirroredHistory& full, const MirroredHistory& coarse, int budget) noexcept;

    /** The refined candidates of a finished search (at most two), best first, and how many there are. */
    const std::array<Candidate, maxCandidates>& candidates() const noexcept { return found; }
    int candidateCount() const noexcept { return foundCount; }

    /** The normalised cross-correlation of count samples ending at a and at b. */
    static float similarity (const MirroredHistory& history, std::int64_t a, std::int64_t b, int count) noexcept;

private:
    enum class Stage
    {
        idle,
        coarse,
        refine,
        done
    };

    /** Energies of the head's window and of the last lag's window; negative until computed. */
    struct LagEnergies
    {
        double head = -1.0, lag = -1.0;
    };

    static float scoreLag (const MirroredHistory& history, std::int64_t headEnd, int lag, int window, bool isFirstLag,
                           LagEnergies& energies, int& budget) noexcept;
    void pickCoarseMaxima() noexcept;
    void beginCandidate() noexcept;
    void finishCandidate() noexcept;

    Settings settings;
    int coarseWindow = 200;
    Stage stage = Stage::idle;

    std::int64_t head = 0, coarseHead = 0;
    int lagLimit = 0;
    float preferredScore = 1.0f;

    // Coarse pass: one score per coarse lag.
    std::vector<float> coarseScores;
    int coarseFirst = 0, coarseLag = 0, coarseLast = 0;
    LagEnergies coarseEnergies;

    // Refinement: the coarse maxima still to refine and the full-rate scores of the current one.
    std::array<int, maxCandidates> coarsePeaks {};
    int coarsePeakCount = 0, refining = 0;
    std::vector<float> fineScores;
    int fineFirst = 0, fineLag = 0, fineLast = 0;
    LagEnergies fineEnergies;

    std::array<Candidate, maxCandidates> found {};
    int foundCount = 0;
};
