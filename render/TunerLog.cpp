/*
 * Turns pitch readings into CSV text on a stream: the constructor sends the header, then update()
 * adds the rows whose end the sample count has reached.
 */
#include "render/TunerLog.h"

#include "processor/NoteNames.h"

#include <cmath>

namespace
{
constexpr int rowsPerSecond = 10;
} // namespace

TunerLog::TunerLog (juce::OutputStream& streamToUse, double rateHz, juce::int64 lengthSamples)
    : stream (streamToUse),
      sampleRateHz (rateHz),
      inputLengthSamples (lengthSamples)
{
    jassert (sampleRateHz > 0.0);
    stream.writeText (getHeaderLine() + "\n", false, false, nullptr);
}

juce::String TunerLog::getHeaderLine()
{
    return "time_s,frequency_hz,note,cents";
}

juce::String TunerLog::formatRow (double timeSeconds, float publishedHz, float referenceHz)
{
    const auto hasPitch = publishedHz > 0.0f && std::isfinite (publishedHz);
    return juce::String (timeSeconds, 1) + "," + (hasPitch ? juce::String (publishedHz, 3) : juce::String ("0")) + ","
         + noteNameForFrequency (publishedHz, referenceHz) + ","
         + (hasPitch ? juce::String (centsFromNearestNote (publishedHz, referenceHz), 2) : juce::String());
}

juce::int64 TunerLog::rowEndSample (int row) const noexcept
{
    // Computed from the row number, not by adding steps, so rounding errors do not build up: at
    // 11025 Hz row 1 ends at 1103 (from 1102.5) and row 2 at 2205.
    return (juce::int64) std::llround ((double) row * sampleRateHz / rowsPerSecond);
}

void TunerLog::update (juce::int64 samplesProcessed, float publishedHz, float referenceHz)
{
    if (! (sampleRateHz > 0.0))
        return;

    const auto lastSample = juce::jmin (samplesProcessed, inputLengthSamples);
    // One call can complete several rows, which then share its reading: at 48000 Hz a first call
    // with 10000 samples writes rows 1 and 2.
    for (; rowEndSample (nextRow) <= lastSample; ++nextRow)
        stream.writeText (formatRow ((double) nextRow / rowsPerSecond, publishedHz, referenceHz) + "\n", false, false,
                          nullptr);
}
