#pragma once

#include "processor/TunerPitchDetector.h"

#include <array>
#include <atomic>

/** The tuner's side of the chain: keeps the last 4096 raw input samples in a ring and, every 0.1 s of
    samples once the ring is full, estimates the fundamental (TunerPitchDetector) and smooths it into
    the published reading. Pushing and resetting happen on the audio thread; the reading may be read
    from any thread. */
class TunerFeed
{
public:
    static constexpr int ringLength = 4096;

    /** Sets the rate that decides the analysis interval and the detector's lags; message or device-start thread. */
    void prepare (double sampleRateHz) noexcept;
    /** Zeroes the ring and the counters; the reading becomes 0. */
    void reset() noexcept;

    /** Appends raw input to the ring and runs at most one analysis. Audio thread. */
    void push (const float* samples, int numSamples) noexcept;
    /** The tuner is switched off: the reading is 0 and the ring must fill again before the next one;
        the ring's contents and write position stay. Audio thread. */
    void stop() noexcept;

    /** The smoothed fundamental in Hz, 0 while there is no pitch. Any thread. */
    float getReadingHz() const noexcept { return readingHz.load (std::memory_order_relaxed); }

    /** The reading that follows previousHz after an estimate (0 for none): the estimate itself when there was
        no reading or it lies more than 50 cents away (a new note), else 70 % of the old plus 30 % of the new. */
    static float nextReadingHz (float previousHz, float estimateHz) noexcept;

    /** True when the window's level rises by more than 6 dB from an earlier stretch of it to a later one: it
        holds a new attack, with the note that sounded before still in it. */
    static bool holdsAnAttack (const TunerPitchDetector::Window& window) noexcept;

private:
    /** Decimates the full ring, estimates its fundamental and smooths it into the reading. */
    void analyse() noexcept;

    double sampleRateHz = 44100.0;
    std::array<float, ringLength> ring {};
    /** Next write index; once the ring is full, also the oldest sample. */
    int writePosition = 0;
    /** Samples written since the last reset or stop, saturating at ringLength. */
    int samplesFilled = 0;
    int samplesSinceAnalysis = 0;
    /** Set by a window that held an attack; the next estimate is then taken as it is. */
    bool isAfterAttack = false;
    std::atomic<float> readingHz { 0.0f };
};
