#pragma once

#include <array>

/** Finds the fundamental of one tuner window: a normalised autocorrelation search between 26 Hz and 200 Hz
    over 1024 decimated input values, refined between lags by a parabola. Stateless; allocation-free. */
class TunerPitchDetector
{
public:
    /** Values in one analysis window, oldest first. */
    static constexpr int windowLength = 1024;
    /** The tuner ring is read at every fourth sample, with no low-pass filter in front. */
    static constexpr int decimationFactor = 4;

    using Window = std::array<float, windowLength>;

    /** The window's fundamental in Hz, or 0 when the window is too quiet or has no clear period.
        decimatedRateHz is the rate of the window's values (the input rate divided by decimationFactor). */
    static float estimateFrequencyHz (const Window& window, float decimatedRateHz) noexcept;

    //==============================================================================
    /** Below a five-string's low B (30.9 Hz) and a bass tuned down to drop A (27.5 Hz). */
    static constexpr float lowestFrequencyHz = 26.0f;
    static constexpr float highestFrequencyHz = 200.0f;
    /** The longest lag that still leaves two values to correlate. */
    static constexpr int largestLag = windowLength - 2;
    /** Windows whose mean-removed RMS is below this carry no pitch. */
    static constexpr float silenceRms = 0.0005f;
    /** The chosen lag's normalised correlation must reach this. */
    static constexpr float correlationThreshold = 0.25f;
    /** Local maxima whose correlation is this close to the best one count as tied; the shortest lag wins. */
    static constexpr float tieTolerance = 0.01f;
    /** Energy products at or below this give a correlation of 0. */
    static constexpr float correlationFloor = 1.0e-9f;
};
