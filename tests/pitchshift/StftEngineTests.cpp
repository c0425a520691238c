/*
 * Tests a windowed overlap-add engine in two framings: its window, the state reset() leaves, and
 * the path from input to output. Samples enter through pushInput() and advanceInput(), analyse()
 * makes a spectrum of the newest frame or of one some samples back, synthesise() adds a frame to
 * the output, and readOutput() with advanceOutput() takes it out. Input has to be pushed before
 * the analysis that should see it, and a frame synthesised before its first sample is read.
 */
#include "pitchshift/StftEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
/** Every test runs for both framings; the engine lives on the heap because it holds the capacity of
    the longest frame. */
class StftEngineTest : public ::testing::TestWithParam<FrameLayout>
{
protected:
    void SetUp() override { prepare (*engine); }

    int frameLength() const { return GetParam().frameLength; }
    int hop() const { return GetParam().hopLength; }
    int binCount() const { return GetParam().binCount(); }

    // The window is set before reset(), because the window sum that reset() leaves is built from
    // the window's values. It starts at 0.1 of the full sum, the factor the reset test expects.
    void prepare (StftEngine& e) const
    {
        e.prepare (GetParam());
        e.setWindow();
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

    /** Pushes the hop of input that ends at sample end, as the shifter does at a frame start. */
    void pushUpTo (StftEngine& e, const std::vector<float>& input, int end) const
    {
        // Near the start there may be less than a hop to push: end = 1 gives one sample from index
        // 0, not a read before the vector.
        const auto count = std::min (end, hop());
        e.pushInput (input.data() + end - count, count);
        e.advanceInput (count);
    }

    std::unique_ptr<StftEngine> engine = std::make_unique<StftEngine>();
};

std::string layoutName (const ::testing::TestParamInfo<FrameLayout>& info)
{
    return "Frame" + std::to_string (info.param.frameLength) + "Hop" + std::to_string (info.param.hopLength);
}
} // namespace

// In the layout's own namespace, where gtest's printer finds it.
static void PrintTo (const FrameLayout& layout, std::ostream* os)
{
    *os << "frames of " << layout.frameLength << " every " << layout.hopLength;
}

TEST_P (StftEngineTest, windowPeaksAtTheCentreAndIsSymmetricAboutIt)
{
    const auto centre = frameLength() / 2;
    EXPECT_EQ (engine->getAnalysisWindowPeak(), centre);
    EXPECT_EQ (engine->getSynthesisWindowPeak(), centre);
    // The two latencies add up to one frame length, the delay the round trip below expects.
    EXPECT_EQ (engine->inputLatency(), frameLength() - centre);
    EXPECT_EQ (engine->outputLatency(), centre);

    const auto* window = engine->getSynthesisWindow();
    for (int n = 0; n < frameLength(); ++n)
        ASSERT_EQ (engine->getAnalysisWindow()[n], window[n]) << n;

    // Rising strictly to the centre, mirrored about it, and tapering to a few percent at the ends.
    for (int m = 1; m < centre; ++m)
    {
        // With m = centre the mirror of window[0] would lie past the end of an even frame, so the
        // loop stops one short and the first sample is checked by itself below.
        ASSERT_NEAR (window[centre + m], window[centre - m], 1.0e-6f * window[centre]) << m;
        ASSERT_LT (window[centre - m], window[centre - m + 1]) << m;
    }
    EXPECT_GT (window[0], 0.0f);
    EXPECT_LT (window[0], 0.03f * window[centre]);
}

// A sample passes the same window in analysis and in synthesis, so it is scaled by the window
// squared; squares that sum to one over the overlapping frames keep its level.
TEST_P (StftEngineTest, windowSquaresSumToOneAtEveryPhase)
{
    const auto* window = engine->getSynthesisWindow();
    for (int phase = 0; phase < hop(); ++phase)
    {
        auto sum = 0.0;
        for (int n = phase; n < frameLength(); n += hop())
            sum += (double) window[n] * (double) window[n];
        ASSERT_NEAR (sum, 1.0, 1.0e-6) << "phase " << phase;
    }
}

TEST_P (StftEngineTest, resetLeavesPositionsAndAPrefilledWindowSum)
{
    EXPECT_EQ (engine->getOutputPos(), hop());
    EXPECT_EQ (engine->getInputWritePos(), frameLength());

    const auto* window = engine->getSynthesisWindow();
    const auto product = [&] (int j) { return (double) window[j] * (double) window[j] * (double) frameLength(); };

    for (int position = 0; position < frameLength(); ++position)
    {
        SCOPED_TRACE (position);
        if (position < hop())
        {
            ASSERT_EQ (engine->getWindowSum (position), 1.0e-30f);
            continue;
        }

        // The products the frames started one, two and three hops before the output position leave here.
        auto expected = 0.0;
        for (int j = position; j < frameLength(); j += hop())
            expected += product (j);
        // The tolerance is relative to the full sum, so it allows one part in 10000 of the
        // expected tenth.
        ASSERT_NEAR (engine->getWindowSum (position), 0.1 * expected, 1.0e-5 * expected);
    }

    // Advancing by one frame length brings the output position back to where it began, so this
    // reads once round the ring.
    for (int i = 0; i < frameLength(); ++i)
    {
        ASSERT_EQ (engine->readOutput(), 0.0f);
        engine->advanceOutput();
    }
    EXPECT_EQ (engine->getOutputPos(), hop());
}

TEST_P (StftEngineTest, unchangedSpectraGiveTheInputBackOneFrameLater)
{
    const auto input = randomSignal (8 * frameLength(), 11);
    std::vector<float> output (input.size());

    for (int n = 0; n < (int) input.size(); ++n)
    {
        // The frame taken at n covers input n - frameLength to n - 1 and its output begins at n,
        // so input sample 0 comes out at n = frameLength.
        if (n % hop() == 0)
        {
            if (n > 0)
                pushUpTo (*engine, input, n);
            engine->analyse (0);
            engine->synthesise();
        }
        output[(size_t) n] = engine->readOutput();
        engine->advanceOutput();
    }

    // The first frames hold only the zeroed ring: their output is transform rounding at most.
    for (int n = 0; n < frameLength(); ++n)
        ASSERT_NEAR (output[(size_t) n], 0.0f, 1.0e-6f) << n;
    for (int n = frameLength(); n < (int) input.size(); ++n)
        ASSERT_NEAR (output[(size_t) n], input[(size_t) (n - frameLength())], 1.0e-5f) << n;
}

TEST_P (StftEngineTest, analysingOneHopBackRepeatsTheEarlierFrame)
{
    const auto input = randomSignal (4 * frameLength(), 12);
    std::vector<std::complex<float>> earlier ((size_t) binCount());

    for (int end = hop(); end <= (int) input.size(); end += hop())
    {
        pushUpTo (*engine, input, end);

        if (end > hop())
        {
            // After the new push, the frame of the previous pass ends hop() samples back. It is
            // made of the same samples, so the spectra must be equal bit for bit.
            engine->analyse (hop());
            const auto* spectrum = engine->getSpectrum();
            for (int k = 0; k < binCount(); ++k)
                ASSERT_EQ (spectrum[k], earlier[(size_t) k]) << "end " << end << " bin " << k;
        }

        engine->analyse (0);
        std::copy (engine->getSpectrum(), engine->getSpectrum() + binCount(), earlier.begin());
    }
}

TEST_P (StftEngineTest, blockReadsMatchSampleBySampleReadsAcrossTheWrap)
{
    auto other = std::make_unique<StftEngine>();
    prepare (*other);
    const auto input = randomSignal (6 * frameLength(), 13);
    const int runs[] = { 1, hop() - 1, 7, 3 * hop(), hop() + 44, 20 };

    // The first two runs end exactly on a hop and the 7 after them leave it. The step uses runs[r
    // % 6] before r moves on, so n advances by the run just read.
    for (int n = 0, r = 0; n + runs[r % 6] <= (int) input.size(); n += runs[r % 6], ++r)
    {
        const auto run = runs[r % 6];
        // For runs longer than a hop only the last hop is pushed. The gap does no harm, as the
        // test compares two engines given the same calls, not output with input.
        pushUpTo (*engine, input, n + run);
        pushUpTo (*other, input, n + run);
        engine->analyse (0);
        engine->synthesise();
        other->analyse (0);
        other->synthesise();

        std::vector<float> block ((size_t) run);
        other->readAndAdvanceOutput (block.data(), run);

        for (int i = 0; i < run; ++i)
        {
            ASSERT_EQ (engine->readOutput(), block[(size_t) i]) << n + i;
            engine->advanceOutput();
        }
        ASSERT_EQ (engine->getOutputPos(), other->getOutputPos());
    }
}

INSTANTIATE_TEST_SUITE_P (Framings, StftEngineTest, ::testing::Values (FrameLayout::live(), FrameLayout::studio()),
                          layoutName);
