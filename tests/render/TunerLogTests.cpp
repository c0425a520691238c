/*
 * Tests the tuner log as text: how one reading becomes a CSV row, and how rows follow the sample
 * count passed to update(). The span test stands in for a render loop, feeding a running total and
 * a reading derived from it while collecting the readings it expects. Rows are then compared with
 * formatRow(), so the exact text rests on the fixed cases of the first test.
 */
#include "CaseNames.h"
#include "render/TunerLog.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray linesOf (const juce::MemoryOutputStream& stream)
{
    // Trailing newlines are trimmed first so that they cannot add empty lines to the row count.
    return juce::StringArray::fromLines (stream.toString().trimEnd());
}
} // namespace

TEST (TunerLog, rowFormatShowsFrequencyNoteAndSignedCentsOrNoPitch)
{
    struct RowCase
    {
        double timeSeconds;
        // Zero and negative readings both mean no pitch: the row shows frequency 0, note -- and
        // nothing after the last comma.
        float hz;
        const char* row;
    };

    // clang-format off
    const RowCase cases[] = {
        { 0.1, 0.0f, "0.1,0,--," },
        { 0.3, -2.0f, "0.3,0,--," },
        { 1.2, 110.8f, "1.2,110.800,A,12.55" },
        { 2.0, 108.0f, "2.0,108.000,A,-31.77" },
        { 3600.5, 41.2f, "3600.5,41.200,E,-0.14" },
    };
    // clang-format on

    EXPECT_EQ (TunerLog::getHeaderLine(), "time_s,frequency_hz,note,cents");
    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.row);
        EXPECT_EQ (TunerLog::formatRow (entry.timeSeconds, entry.hz), entry.row);
    }
}

struct SpanCase
{
    double sampleRateHz;
    int blockSize;
    double inputSeconds;
    int expectedRows;
};

static void PrintTo (const SpanCase& c, std::ostream* os)
{
    *os << c.inputSeconds << " s at " << c.sampleRateHz << " Hz in blocks of " << c.blockSize;
}

class TunerLogSpans : public ::testing::TestWithParam<SpanCase>
{
};

// Each row carries the reading published by the block that completed its 0.1 s; the tail after the input
// (a latency flush) adds no rows, nor does a last span shorter than 0.1 s.
TEST_P (TunerLogSpans, oneRowPerTenthOfASecondOfInputWithTheReadingOfThatMoment)
{
    const auto& span = GetParam();
    const auto inputLength = (juce::int64) std::llround (span.inputSeconds * span.sampleRateHz);
    // None of the block sizes is a multiple of the prime 977, so neighbouring blocks give
    // different readings and a row taken from the wrong block is noticed.
    const auto readingAt = [] (juce::int64 samplesProcessed) { return 40.0f + (float) (samplesProcessed % 977); };

    juce::MemoryOutputStream stream;
    TunerLog log (stream, span.sampleRateHz, inputLength);

    std::vector<float> expectedReadings;
    juce::int64 processed = 0;
    // Each end is computed from the row number, not by adding a rounded step, so no error builds
    // up: at 11025 Hz the first rows end at samples 1103 and 2205.
    auto nextRowEnd = [&] { return std::llround ((double) (expectedReadings.size() + 1) * span.sampleRateHz / 10.0); };
    while (processed < inputLength + 3 * span.blockSize)
    {
        processed += span.blockSize;
        log.update (processed, readingAt (processed));
        // One block can finish several rows: a block of 12000 samples at 48 kHz passes 4800 and
        // 9600, and both rows expect the reading at 12000.
        while (nextRowEnd() <= juce::jmin (processed, inputLength))
            expectedReadings.push_back (readingAt (processed));
    }

    const auto lines = linesOf (stream);
    ASSERT_EQ (lines.size(), span.expectedRows + 1);
    ASSERT_EQ ((int) expectedReadings.size(), span.expectedRows);
    EXPECT_EQ (lines[0], TunerLog::getHeaderLine());

    for (int row = 1; row <= span.expectedRows; ++row)
    {
        SCOPED_TRACE (row);
        EXPECT_EQ (lines[row], TunerLog::formatRow (row / 10.0, expectedReadings[(size_t) row - 1]));
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, TunerLogSpans,
                          ::testing::Values (SpanCase { 48000.0, 256, 1.05, 10 }, SpanCase { 44100.0, 441, 2.0, 20 },
                                             // Blocks longer than 0.1 s complete two rows at once.
                                             SpanCase { 48000.0, 12000, 1.0, 10 },
                                             // 0.1 s is 1102.5 samples here.
                                             SpanCase { 11025.0, 100, 0.95, 9 }),
                          [] (const ::testing::TestParamInfo<SpanCase>& param)
                          {
                              return CaseNames::number (param.param.inputSeconds) + "sAt"
                                   + CaseNames::number (param.param.sampleRateHz) + "Block"
                                   + std::to_string (param.param.blockSize);
                          });
