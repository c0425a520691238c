#pragma once

#include "pitchshift/Tuning.h"

#include <juce_core/juce_core.h>

/** The tuner's published reading over a render, as CSV: a header line, then one row per 0.1 s of input with the
    time in seconds, the frequency in Hz (0 when there is none), the note name and the deviation from that note in
    cents (empty when there is no pitch). */
class TunerLog
{
public:
    /** Writes the header line to `stream`, which must outlive the log. Rows are written for the first
        `inputLengthSamples` samples only, so a latency tail of silence adds none. */
    TunerLog (juce::OutputStream& stream, double sampleRateHz, juce::int64 inputLengthSamples);

    /** Call after every processed block with the number of samples processed so far, the reading published
        now and the tuner's reference (A4) in Hz: writes a row for every 0.1 s of input completed since the last
        call. */
    void update (juce::int64 samplesProcessed, float publishedHz, float referenceHz = Tuning::referencePitchHz);

    /** The CSV header line, without a line end. */
    static juce::String getHeaderLine();

    /** One CSV row, without a line end; note and cents are reckoned from A4 at referenceHz. */
    static juce::String formatRow (double timeSeconds, float publishedHz, float referenceHz = Tuning::referencePitchHz);

private:
    /** The sample count at which the given row's 0.1 s of input is complete. */
    juce::int64 rowEndSample (int row) const noexcept;

    juce::OutputStream& stream;
    double sampleRateHz;
    juce::int64 inputLengthSamples;
    int nextRow = 1;
};
