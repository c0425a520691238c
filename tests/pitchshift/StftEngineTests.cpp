#include "pitchshift/StftEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int blockLength = StftEngine::blockLength;
constexpr int interval = 256;

class StftEngineTest : public ::testing::Test
{
protected:
    void SetUp() override { prepare (engine); }

    static void prepare (StftEngine& e)
    {
        e.prepare (1);
        e.setWindow (interval);
        e.reset (0.1f);
    }

    static std::vector<float> randomSignal (int length, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::vector<float> x ((size_t) length);
        for (auto& v : x)
            v = uniform (generator);
        return x;
    }

    /** Pushes the interval of input that ends at sample end, as the shifter does at a block start. */
    static void pushUpTo (StftEngine& e, const std::vector<float>& input, int end)
    {
        const auto count = std::min (end, interval);
        e.pushInput (0, input.data() + end - count, count);
        e.advanceInput (count);
    }

    StftEngine engine;
};
} // namespace

TEST_F (StftEngineTest, windowHasItsPeaksAndValuesAtTheCentreAndEdges)
{
    EXPECT_EQ (engine.getAnalysisWindowPeak(), 512);
    EXPECT_EQ (engine.getSynthesisWindowPeak(), 512);
    EXPECT_EQ (engine.inputLatency(), 512);
    EXPECT_EQ (engine.outputLatency(), 512);
    EXPECT_EQ (engine.getAnalysisWindow(), engine.getSynthesisWindow());

    const auto& window = engine.getSynthesisWindow();
    const std::pair<int, float> expected[] = { { 512, 0.8161292f }, { 256, 0.4084695f }, { 768, 0.4084695f },
                                               { 0, 0.0154412f },   { 1, 0.0159406f },   { 1023, 0.0159406f } };
    for (const auto& [index, value] : expected)
    {
        SCOPED_TRACE (index);
        EXPECT_NEAR (window[(size_t) index], value, 1.0e-6f);
    }

    for (int n = 0; n < blockLength; ++n)
        EXPECT_LE (window[(size_t) n], window[512]) << n;
}

TEST_F (StftEngineTest, windowSquaresSumToOneAtEveryPhase)
{
    const auto& window = engine.getSynthesisWindow();
    for (int phase = 0; phase < interval; ++phase)
    {
        auto sum = 0.0;
        for (int n = phase; n < blockLength; n += interval)
            sum += (double) window[(size_t) n] * (double) window[(size_t) n];
        EXPECT_NEAR (sum, 1.0, 1.0e-6) << "phase " << phase;
    }
}

TEST_F (StftEngineTest, resetLeavesPositionsAndAPrefilledWindowSum)
{
    EXPECT_EQ (engine.getOutputPos(), 256);
    EXPECT_EQ (engine.getInputWritePos(), 1024);

    const auto& window = engine.getSynthesisWindow();
    const auto product = [&] (int j) { return (double) window[(size_t) j] * (double) window[(size_t) j] * 1024.0; };

    for (int position = 0; position < blockLength; ++position)
    {
        SCOPED_TRACE (position);
        if (position < interval)
        {
            EXPECT_EQ (engine.getWindowSum (position), 1.0e-30f);
            continue;
        }

        // The products the frames started one, two and three intervals before position 256 leave here.
        auto expected = 0.0;
        for (int j = position; j < blockLength; j += interval)
            expected += product (j);
        EXPECT_NEAR (engine.getWindowSum (position), 0.1 * expected, 1.0e-5 * expected);
    }

    for (int i = 0; i < blockLength; ++i)
    {
        EXPECT_EQ (engine.readOutput (0), 0.0f);
        engine.advanceOutput();
    }
    EXPECT_EQ (engine.getOutputPos(), 256);
}

TEST_F (StftEngineTest, unchangedSpectraGiveTheInputBackOneBlockLater)
{
    const auto input = randomSignal (8 * blockLength, 11);
    std::vector<float> output (input.size());

    for (int n = 0; n < (int) input.size(); ++n)
    {
        if (n % interval == 0)
        {
            if (n > 0)
                pushUpTo (engine, input, n);
            engine.analyse (0, 0);
            engine.synthesise (0);
        }
        output[(size_t) n] = engine.readOutput (0);
        engine.advanceOutput();
    }

    // The first frames hold only the zeroed ring: their output is transform rounding at most.
    for (int n = 0; n < blockLength; ++n)
        ASSERT_NEAR (output[(size_t) n], 0.0f, 1.0e-6f) << n;
    for (int n = blockLength; n < (int) input.size(); ++n)
        ASSERT_NEAR (output[(size_t) n], input[(size_t) (n - blockLength)], 1.0e-5f) << n;
}

TEST_F (StftEngineTest, analysingOneIntervalBackRepeatsTheEarlierFrame)
{
    const auto input = randomSignal (4 * blockLength, 12);
    std::vector<std::complex<float>> earlier (StftEngine::binCount);

    for (int end = interval; end <= (int) input.size(); end += interval)
    {
        pushUpTo (engine, input, end);

        if (end > interval)
        {
            engine.analyse (0, interval);
            const auto* spectrum = engine.getSpectrum (0);
            for (int k = 0; k < StftEngine::binCount; ++k)
                ASSERT_EQ (spectrum[k], earlier[(size_t) k]) << "end " << end << " bin " << k;
        }

        engine.analyse (0, 0);
        std::copy (engine.getSpectrum (0), engine.getSpectrum (0) + StftEngine::binCount, earlier.begin());
    }
}

TEST_F (StftEngineTest, blockReadsMatchSampleBySampleReadsAcrossTheWrap)
{
    StftEngine other;
    prepare (other);
    const auto input = randomSignal (6 * blockLength, 13);
    const int runs[] = { 1, 255, 7, 768, 300, 20 };

    for (int n = 0, r = 0; n + runs[r % 6] <= (int) input.size(); n += runs[r % 6], ++r)
    {
        const auto run = runs[r % 6];
        pushUpTo (engine, input, n + run);
        pushUpTo (other, input, n + run);
        engine.analyse (0, 0);
        engine.synthesise (0);
        other.analyse (0, 0);
        other.synthesise (0);

        std::vector<float> block ((size_t) run);
        float* outputs[] = { block.data() };
        other.readAndAdvanceOutput (outputs, run);

        for (int i = 0; i < run; ++i)
        {
            ASSERT_EQ (engine.readOutput (0), block[(size_t) i]) << n + i;
            engine.advanceOutput();
        }
        ASSERT_EQ (engine.getOutputPos(), other.getOutputPos());
    }
}
