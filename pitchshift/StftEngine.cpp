/*
 * Turns a stream of samples into overlapping windowed spectra and turns spectra back into a
 * stream. Input sits in one ring per channel, from which frames are windowed and transformed;
 * synthesised frames are windowed again and summed into output rings. A further ring, shared by
 * the channels, sums the window weights, and reading divides by it. The layout must be set first,
 * then the windows built, then the rings reset, as each step uses the one before. After that,
 * input is pushed before its frame is analysed, and frames are synthesised before the samples they
 * cover are read.
 */
#include "pitchshift/StftEngine.h"

#include "pitchshift/Simd.h"

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>

namespace
{
// Stands in for zero in the weight ring, so that a slot no frame has reached reads as 0 / 1e-30 =
// 0 rather than 0 / 0.
constexpr float emptyWindowSum = 1.0e-30f;

/** The zeroth-order modified Bessel function by its power series, summed while terms exceed 1e-4. */
double besselI0 (double z)
{
    auto sum = 0.0;
    auto term = 1.0;
    for (int m = 1; term > 1.0e-4; ++m)
    {
        sum += term;
        // Each term follows from the last, with no factorials. For z = 2 the terms are 1, 1, 0.25,
        // 0.0278 and so on; for z = 0 the second term is 0 and the sum is 1.
        term = term * (z * z) / (4.0 * (double) m * (double) m);
    }
    return sum;
}
} // namespace

// Prepares only the transform for this frame length. The windows and rings still belong to the old
// layout until setWindow() and then reset() have run.
void StftEngine::prepare (FrameLayout newLayout) noexcept
{
    jassert (newLayout.isSupported());
    layout = newLayout;
    inputRingLength = layout.inputRingLength();

    if (layout.frameLength == FrameLayout::studio().frameLength)
        studioFft.prepare();
    else
        liveFft.prepare();
}

// Makes the same choice as prepare(), so the transform that runs is the one that was prepared.
void StftEngine::forwardTransform (const float* frame, std::complex<float>* spectrum) noexcept
{
    if (layout.frameLength == FrameLayout::studio().frameLength)
        studioFft.forward (frame, spectrum);
    else
        liveFft.forward (frame, spectrum);
}

void StftEngine::inverseTransform (const std::complex<float>* spectrum, float* frame) noexcept
{
    if (layout.frameLength == FrameLayout::studio().frameLength)
        studioFft.inverse (spectrum, frame);
    else
        liveFft.inverse (spectrum, frame);
}

void StftEngine::setWindow() noexcept
{
    const auto length = layout.frameLength;
    const auto hop = layout.hopLength;

    // Kaiser window whose bandwidth follows the overlap ratio; all design arithmetic in double.
    const auto overlap = (double) length / (double) hop;
    // An overlap of 4 gives 8 / 49 + 4 + 0 = 4.163, and from that a beta of about 5.74. The last
    // term only counts for overlaps below 3.
    auto bandwidth = 8.0 / ((overlap + 3.0) * (overlap + 3.0)) + overlap + 0.25 * std::max (0.0, 3.0 - overlap);
    // At 2 the root below is exactly 0; anything smaller would take the root of a negative number.
    bandwidth = std::max (2.0, bandwidth);
    const auto beta = juce::MathConstants<double>::pi * std::sqrt (bandwidth * bandwidth * 0.25 - 1.0);
    const auto inverseI0Beta = 1.0 / besselI0 (beta);

    for (int n = 0; n < length; ++n)
    {
        // Runs from -1 at n = 0 through 0 at the middle and stops one step short of 1, so 1 - u *
        // u is never negative.
        const auto u = 2.0 * (double) n / (double) length - 1.0;
        synthesisWindow[(size_t) n] = (float) (besselI0 (beta * std::sqrt (1.0 - u * u)) * inverseI0Beta);
    }

    // Power-complementary: the squares of the samples one hop apart sum to 1 at every phase.
    for (int phase = 0; phase < hop; ++phase)
    {
        auto sum = 0.0;
        for (int n = phase; n < length; n += hop)
        {
            const auto value = synthesisWindow[(size_t) n];
            sum += (double) (value * value);
        }

        // Squares that sum to 1.44 give a scale of 1 / 1.2, which brings them to 1. The sum cannot
        // be 0, because the Bessel series is at least 1 everywhere.
        const auto scale = 1.0 / std::sqrt (sum);
        for (int n = phase; n < length; n += hop)
            synthesisWindow[(size_t) n] = (float) ((double) synthesisWindow[(size_t) n] * scale);
    }

    analysisWindow = synthesisWindow;

    const auto findPeak = [length] (const FrameBuffer& window)
    {
        // Starting from the middle with a strict comparison keeps the middle when other samples
        // merely equal it.
        auto peak = length / 2;
        for (int n = 0; n < length; ++n)
            if (window[(size_t) n] > window[(size_t) peak])
                peak = n;
        return peak;
    };

    analysisWindowPeak = findPeak (analysisWindow);
    synthesisWindowPeak = findPeak (synthesisWindow);

    // Lines the two windows up by their peaks, since both transforms put the peak at time 0. While
    // the windows are equal the shift is 0 and the products are plain squares.
    const auto shift = synthesisWindowPeak - analysisWindowPeak;
    windowProducts.fill (0.0f);
    // The bounds keep both k and k - shift inside the frame. The factor length goes into the
    // divisor, so reading the output divides by it along with the window weights.
    for (int k = std::max (shift, 0); k < std::min (length + shift, length); ++k)
        windowProducts[(size_t) k] =
            synthesisWindow[(size_t) k] * analysisWindow[(size_t) (k - shift)] * (float) length;
}

// Needs the products from setWindow(). The write position starts one frame in, so a frame analysed
// before any input is all zeros.
void StftEngine::reset (float prefillWeight) noexcept
{
    const auto length = layout.frameLength;
    const auto hop = layout.hopLength;
    inputWritePos = length;
    outputPos = 0;

    for (auto& ring : inputRing)
        ring.fill (0.0f);
    for (auto& ring : outputRing)
        ring.fill (0.0f);
    for (auto& spectrum : spectra)
        spectrum.fill ({});
    windowSumRing.fill (0.0f);

    // The sums that frames started one, two and three hops earlier would have left, scaled
    // down, so that the first frames are not divided by their own weight alone.
    addWindowProducts();

    // Going backwards adds entries that are already summed: with four hops to a frame, entry 0
    // collects the products at 0, 1, 2 and 3 hops. Going forwards would add just one neighbour.
    for (int i = length - hop - 1; i >= 0; --i)
        windowSumRing[(size_t) i] += windowSumRing[(size_t) (i + hop)];

    // The added constant keeps the divisor above zero even with a prefill weight of 0.
    for (int k = 0; k < length; ++k)
        windowSumRing[(size_t) k] = prefillWeight * windowSumRing[(size_t) k] + emptyWindowSum;

    // The first hop counts as already read. Seen from the new output position these slots are the
    // far end of the ring, which only the next frames fill.
    for (int k = 0; k < hop; ++k)
    {
        for (auto& ring : outputRing)
            ring[(size_t) k] = 0.0f;
        windowSumRing[(size_t) k] = emptyWindowSum;
    }

    outputPos = hop;
}

//==============================================================================
void StftEngine::pushInput (int channel, const float* samples, int count) noexcept
{
    // A count below the ring length wraps at most once. The write position stays put, so that
    // every channel can be written at the same place before advanceInput() moves it once.
    jassert (count >= 0 && count < inputRingLength);
    auto* ring = inputRing[(size_t) channel].data();

    const auto first = std::min (count, inputRingLength - inputWritePos);
    std::copy (samples, samples + first, ring + inputWritePos);
    std::copy (samples + first, samples + count, ring);
}

void StftEngine::advanceInput (int count) noexcept
{
    inputWritePos = (inputWritePos + count) % inputRingLength;
}

void StftEngine::analyse (int channel, int offsetSamples) noexcept
{
    analyse (channel, offsetSamples, getSpectrum (channel));
}

// The frame ends offsetSamples before the write position. It is built in timeBuffer, which
// synthesise() also uses, so nothing there outlives the next call.
void StftEngine::analyse (int channel, int offsetSamples, std::complex<float>* spectrum) noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            const auto* ring = inputRing[(size_t) channel].data();
            const auto* window = analysisWindow.data();
            auto* frame = timeBuffer.data();

            // The frame in time order runs through the ring from start and wraps at most once. It is
            // windowed and rotated so that the window peak is time 0; the wrapped part is negated because
            // the half-bin transform changes sign over one period. Each piece between the wrap and the
            // peak reads and writes straight runs.
            const auto length = layout.frameLength;
            // Two ring lengths are added to keep the dividend from going negative, as % would then
            // give a negative index.
            const auto start = (inputWritePos + 2 * inputRingLength - length - offsetSamples) % inputRingLength;
            const auto wrap = std::min (inputRingLength - start, length);
            const auto peak = analysisWindowPeak;
            // With a length of 1024, a peak of 512 and a wrap at 300 the pieces are 0 to 300, 300
            // to 512 and 512 to 1024. A piece may be empty.
            const int cuts[] = { 0, std::min (peak, wrap), std::max (peak, wrap), length };

            for (int piece = 0; piece < 3; ++piece)
            {
                const auto from = cuts[piece], to = cuts[piece + 1];
                const auto* samples = ring + (from < wrap ? start + from : start + from - inputRingLength);
                const auto* weights = window + from;
                if (from < peak)
                {
                    // Samples before the peak are negative times and go to the end of the buffer:
                    // the one just before the peak lands on the last index.
                    auto* out = frame + (from - peak + length);
                    for (int j = 0; j < to - from; ++j)
                        out[j] = -(weights[j] * samples[j]);
                }
                else
                {
                    auto* out = frame + (from - peak);
                    for (int j = 0; j < to - from; ++j)
                        out[j] = weights[j] * samples[j];
                }
            }

            forwardTransform (frame, spectrum);
        });
}

void StftEngine::synthesise (int channel, int startedSamplesAgo) noexcept
{
    synthesise (channel, startedSamplesAgo, getSpectrum (channel));
}

void StftEngine::synthesise (int channel, int startedSamplesAgo, const std::complex<float>* spectrum) noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            jassert (startedSamplesAgo >= 0 && startedSamplesAgo < layout.frameLength);
            // The weights are shared, so they are added once per frame, with channel 0. A frame
            // synthesised without channel 0 would be divided by too small a sum.
            if (channel == 0)
                addWindowProducts (startedSamplesAgo);

            const auto length = layout.frameLength;
            auto* frame = timeBuffer.data();
            inverseTransform (spectrum, frame);

            // Windowed, rotated back so that time 0 lands on the window peak, and added from the output
            // position on: each piece between the peak and the ring's end reads and writes straight runs.
            const auto* window = synthesisWindow.data();
            auto* ring = outputRing[(size_t) channel].data();
            const auto peak = synthesisWindowPeak;
            // The frame index that falls on ring slot 0. With a length of 1024, a start 100
            // samples ago and an output position of 600 it is 524; the first 100 samples are
            // dropped because their time has passed.
            const auto wrap = std::min (startedSamplesAgo + length - outputPos, length);
            // The peak can lie on either side of the wrap, so it is clamped into both halves; in
            // the half without it, it leaves an empty piece.
            const int cuts[] = { startedSamplesAgo, std::clamp (peak, startedSamplesAgo, wrap), wrap,
                                 std::clamp (peak, wrap, length), length };

            for (int piece = 0; piece < 4; ++piece)
            {
                const auto from = cuts[piece], to = cuts[piece + 1];
                auto* sums = ring + (from < wrap ? outputPos + from - startedSamplesAgo : from - wrap);
                const auto* weights = window + from;
                if (from < peak)
                {
                    // Reads the negative times from the end of the buffer and undoes the sign
                    // change made in analyse().
                    const auto* samples = frame + (from - peak + length);
                    for (int j = 0; j < to - from; ++j)
                        sums[j] += -(weights[j] * samples[j]);
                }
                else
                {
                    const auto* samples = frame + (from - peak);
                    for (int j = 0; j < to - from; ++j)
                        sums[j] += weights[j] * samples[j];
                }
            }
        });
}

float StftEngine::readOutput (int channel) const noexcept
{
    return outputRing[(size_t) channel][(size_t) outputPos] / windowSumRing[(size_t) outputPos];
}

void StftEngine::advanceOutput() noexcept
{
    // The slot just read becomes the farthest one ahead, so it must be empty before a later frame
    // adds to it.
    for (auto& ring : outputRing)
        ring[(size_t) outputPos] = 0.0f;

    windowSumRing[(size_t) outputPos] = emptyWindowSum;
    outputPos = (outputPos + 1) % layout.frameLength;
}

void StftEngine::readAndAdvanceOutput (float* const* outputs, int count) noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            const auto length = layout.frameLength;
            auto done = 0;
            while (done < count)
            {
                // Runs up to the end of the rings, so the inner loops need no wrapping.
                const auto run = std::min (count - done, length - outputPos);
                auto* sums = windowSumRing.data() + outputPos;

                for (int c = 0; c < channelCount; ++c)
                {
                    auto* __restrict ring = outputRing[(size_t) c].data() + outputPos;
                    auto* __restrict out = outputs[c] + done;
                    for (int i = 0; i < run; ++i)
                    {
                        out[i] = ring[i] / sums[i];
                        ring[i] = 0.0f;
                    }
                }

                // Cleared only after the channel loop, because every channel divides by the same
                // sums.
                std::fill (sums, sums + run, emptyWindowSum);
                outputPos = (outputPos + run) % length;
                done += run;
            }
        });
}

// Leaves the rings and position as readAndAdvanceOutput() would, but discards the samples. A count
// above the frame length simply goes round again.
void StftEngine::skipOutput (int count) noexcept
{
    const auto length = layout.frameLength;
    for (auto done = 0; done < count;)
    {
        const auto run = std::min (count - done, length - outputPos);
        for (auto& ring : outputRing)
            std::fill (ring.begin() + outputPos, ring.begin() + outputPos + run, 0.0f);
        std::fill (windowSumRing.begin() + outputPos, windowSumRing.begin() + outputPos + run, emptyWindowSum);
        outputPos = (outputPos + run) % length;
        done += run;
    }
}

// Drops the tails of frames already synthesised but keeps the output position and the input.
void StftEngine::clearOutput() noexcept
{
    for (auto& ring : outputRing)
        ring.fill (0.0f);
    windowSumRing.fill (emptyWindowSum);
}

// The skip must equal the one used for the samples, or weights and sums would drift apart.
void StftEngine::addWindowProducts (int skip) noexcept
{
    addFromOutputPos (windowSumRing.data(), windowProducts.data(), skip);
}

void StftEngine::addFromOutputPos (float* ring, const float* values, int skip) const noexcept
{
    Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            // Two runs, to the end of the ring and on from its start.
            const auto count = layout.frameLength - skip;
            // With a length of 1024, a skip of 100 and an output position of 600, 424 values go up
            // to the ring's end and 500 on from its start.
            const auto* added = values + skip;
            const auto first = std::min (count, layout.frameLength - outputPos);
            auto* __restrict head = ring + outputPos;
            for (int k = 0; k < first; ++k)
                head[k] += added[k];

            auto* __restrict tail = ring;
            const auto* rest = added + first;
            for (int k = 0; k < count - first; ++k)
                tail[k] += rest[k];
        });
}
