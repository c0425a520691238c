#include "pitchshift/SpectralPitchShifter.h"

#include "pitchshift/Simd.h"

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>

namespace
{
constexpr float silenceThreshold = 1.0e-15f;
/** Where listen() stops counting: far beyond any replay, far below overflow. */
constexpr std::int64_t longestCountedPause = (std::int64_t) 1 << 40;
} // namespace

//==============================================================================
SpectralPitchShifter::SpectralPitchShifter()
{
    random.seed (std::random_device()());
}

void SpectralPitchShifter::configure (int frameLength) noexcept
{
    jassert (frameLength == FrameLayout::live().frameLength || frameLength == FrameLayout::studio().frameLength);
    layout = frameLength == FrameLayout::studio().frameLength ? FrameLayout::studio() : FrameLayout::live();

    engine.prepare (layout);
    engine.setWindow();
    engine.reset (windowSumPrefill);

    for (auto& spectrum : inputSpectra)
        spectrum.clear();
    binEnergy.clear();
    binOutput.fill ({});

    peakPicker.prepare (layout);
    partialRegions.prepare (layout);
    timePrediction.prepare (layout);
    frequencyPrediction.prepare (layout);

    samplesSinceFrame = UINT64_MAX;
    hasNewInput = reanalysePrevious = shifting = needsCatchUp = false;
    timeFactor = 0.0f;
    isConfigured = true;
}

void SpectralPitchShifter::setTransposeFactor (float newTransposeFactor) noexcept
{
    transposeFactor = newTransposeFactor;
}

void SpectralPitchShifter::setMultiplicativeLimit (float newMultiplicativeLimit) noexcept
{
    multiplicativeLimit = newMultiplicativeLimit;
}

void SpectralPitchShifter::setRandomSeed (std::uint32_t seed) noexcept
{
    random.seed (seed);
}

//==============================================================================
void SpectralPitchShifter::process (const float* const* inputs, int inputSamples, float* const* outputs,
                                    int outputSamples) noexcept
{
    jassert (isConfigured);
    inputSamples = std::max (inputSamples, 0);
    outputSamples = std::max (outputSamples, 0);
    written = 0;

    if (updateSilence (inputs, inputSamples))
    {
        if (signalPresent)
        {
            signalPresent = false;
            clearSpectralState();
        }

        for (int c = 0; c < channelCount; ++c)
        {
            if (inputSamples > 0)
                for (int i = 0; i < outputSamples; ++i)
                    outputs[c][i] = inputs[c][i % inputSamples];
            else
                std::fill (outputs[c], outputs[c] + outputSamples, 0.0f);
        }

        // Still fed during the bypass, so the first frame after it sees real history. Frames missed
        // while listening can no longer be replayed in place.
        writeInput (inputs, inputSamples);
        missedSamples = INT64_MAX;
        return;
    }

    if (needsCatchUp)
        catchUp();

    const auto hop = (std::uint64_t) layout.hopLength;
    for (int i = 0; i < outputSamples;)
    {
        if (samplesSinceFrame >= hop)
        {
            samplesSinceFrame = 0;
            const auto inputPos = (std::int32_t) std::lround ((float) i * (float) inputSamples / (float) outputSamples);
            startFrame (inputs, inputPos);
        }

        // Between frame starts the output is read straight from the rings.
        const auto run = (int) std::min ((std::uint64_t) (outputSamples - i), hop - samplesSinceFrame);
        samplesSinceFrame += (std::uint64_t) run;

        engine.readAndAdvanceOutput (outputs[0] + i, run);

        i += run;
    }

    writeInput (inputs, inputSamples);
    previousInputPos -= inputSamples;
}

bool SpectralPitchShifter::updateSilence (const float* const* inputs, int inputSamples) noexcept
{
    return Simd::run (
        [=]() QUORLE_INLINE_LAMBDA
        {
            // Four running sums side by side: one would wait for each addition in turn.
            using namespace Float4;
            auto sums = splat (0.0f);
            auto sum = 0.0f;
            for (int c = 0; c < channelCount; ++c)
            {
                const auto* input = inputs[c];
                auto i = 0;
                for (; i + 4 <= inputSamples; i += 4)
                {
                    const auto x = load (input + i);
                    sums += x * x;
                }
                for (; i < inputSamples; ++i)
                    sum += input[i] * input[i];
            }
            sum += (sums[0] + sums[1]) + (sums[2] + sums[3]);

            // Returns true when the bypass applies. A NaN compares false, so such input never counts as
            // silence.
            if (sum < silenceThreshold)
            {
                if (silentSamples >= silenceBypassSamples())
                    return true;
                silentSamples += inputSamples;
                return false;
            }

            signalPresent = true;
            silentSamples = 0;
            return false;
        });
}

void SpectralPitchShifter::listen (const float* const* inputs, int numSamples) noexcept
{
    jassert (isConfigured);
    numSamples = std::max (numSamples, 0);
    written = 0;

    if (! needsCatchUp)
        missedSamples = 0;
    needsCatchUp = true;

    // A bypass while listening clears the state that a replay would carry on.
    if (updateSilence (inputs, numSamples))
    {
        missedSamples = INT64_MAX;
        if (signalPresent)
        {
            signalPresent = false;
            clearSpectralState();
        }
    }
    else if (missedSamples != INT64_MAX)
    {
        missedSamples = std::min (missedSamples + numSamples, longestCountedPause);
    }

    // Only as much input as the catch-up can use; the output time passes with nothing in it.
    const auto count = std::min (numSamples, engine.getLayout().inputRingLength() - 1);
    engine.pushInput (inputs[0] + (numSamples - count), count);
    engine.advanceInput (count);
    engine.skipOutput (std::min (numSamples, layout.frameLength));
}

void SpectralPitchShifter::catchUp() noexcept
{
    needsCatchUp = false;
    if (replayMissedFrames())
        return;

    clearSpectralState();
    engine.clearOutput();

    // Rebuild the frames before the first output sample, oldest first; those that still overlap it are
    // synthesised. The oldest needs the spectrum one hop before it to measure its phase advance. The
    // frame at the first output sample itself comes one hop later through the normal path.
    const auto hop = layout.hopLength;
    hasNewInput = true;
    shifting = ! (transposeFactor == 1.0f);
    timeFactor = 1.0f;

    for (int back = FrameLayout::catchUpFrames; back >= 1; --back)
    {
        reanalysePrevious = back == FrameLayout::catchUpFrames;
        frameStartedSamplesAgo = back * hop;
        runFrame (back * hop, frameStartedSamplesAgo < layout.frameLength);
    }

    frameStartedSamplesAgo = 0;
    previousInputPos = -hop;
    samplesSinceFrame = UINT64_MAX;
}

bool SpectralPitchShifter::replayMissedFrames() noexcept
{
    // Runs the frames that fell on the missed input, on the carried frame grid and in the order and
    // arithmetic of process(), so a short pause leaves no trace; frames whose input the ring no longer
    // holds are passed over.
    const auto hop = (std::int64_t) layout.hopLength;
    const auto missed = missedSamples;
    if (missed == INT64_MAX)
        return false;

    // Positions count from the first missed sample; the carried grid goes on over them.
    std::int64_t previousStart = previousInputPos;
    auto start = samplesSinceFrame >= (std::uint64_t) hop ? (std::int64_t) 0 : hop - (std::int64_t) samplesSinceFrame;

    // Frames older than the ring holds are passed over; the newer ones run with the state carried on.
    if (start < missed - replaySpan())
    {
        start += (missed - replaySpan() - start + hop - 1) / hop * hop;
        previousStart = start - hop;
    }

    if (start < missed)
    {
        // Only the first frame can need the one before it cut again, one hop further back.
        const auto advance = start - previousStart;
        if (advance > 0 && std::abs (advance - hop) > 1 && missed - start + hop > replaySpan())
            return false;
    }
    else
    {
        samplesSinceFrame += (std::uint64_t) missed;
    }

    for (; start < missed; start += hop)
    {
        const auto advance = (std::int32_t) (start - previousStart);
        previousStart = start;
        hasNewInput = advance > 0;
        shifting = ! (transposeFactor == 1.0f);
        if (hasNewInput)
            reanalysePrevious = std::abs (advance - layout.hopLength) > 1;
        timeFactor = (float) layout.hopLength / (float) std::max (advance, 1);

        // A frame that ended before the first output sample is heard no more, but carries its phases on.
        frameStartedSamplesAgo = (int) (missed - start);
        runFrame (frameStartedSamplesAgo, frameStartedSamplesAgo < layout.frameLength);
        samplesSinceFrame = (std::uint64_t) (missed - start);
    }

    frameStartedSamplesAgo = 0;
    previousInputPos = (std::int32_t) std::max<std::int64_t> (previousStart - missed, INT32_MIN);
    return true;
}

void SpectralPitchShifter::clearSpectralState() noexcept
{
    for (auto& spectrum : inputSpectra)
        spectrum.clear();
    binEnergy.clear();
    binOutput.fill ({});

    samplesSinceFrame = UINT64_MAX;
    hasNewInput = reanalysePrevious = shifting = false;
    timeFactor = 0.0f;
}

void SpectralPitchShifter::writeInput (const float* const* inputs, int upTo) noexcept
{
    // Only the newest maxInputWrite() samples can still reach a frame; older ones would be
    // overwritten before any frame read them.
    const auto count = std::min (upTo - written, layout.maxInputWrite());

    if (count > 0)
    {
        engine.pushInput (inputs[0] + (upTo - count), count);
        engine.advanceInput (count);
    }

    written = upTo;
}

void SpectralPitchShifter::startFrame (const float* const* inputs, int inputPos) noexcept
{
    const auto advance = inputPos - previousInputPos;
    previousInputPos = inputPos;

    writeInput (inputs, inputPos);

    hasNewInput = advance > 0;
    shifting = ! (transposeFactor == 1.0f);
    if (hasNewInput)
        reanalysePrevious = std::abs (advance - layout.hopLength) > 1;

    timeFactor = (float) layout.hopLength / (float) std::max (advance, 1);

    runFrame();
}

void SpectralPitchShifter::runFrame (int inputOffset, bool synthesise) noexcept
{
    const auto binCount = layout.binCount();
    auto& previousInput = binPreviousInput();
    auto& input = binInput();

    if (! hasNewInput)
    {
        // No new input: reuse the previous spectrum instead of analysing.
        input.copyFrom (previousInput, binCount);
    }
    else
    {
        // After an advance other than one hop the stored spectrum is at the wrong distance: cut the
        // previous frame again, one hop before the current one.
        if (reanalysePrevious)
            engine.analyse (inputOffset + layout.hopLength, previousInput.bins());
        engine.analyse (inputOffset, input.bins());
    }

    if (shifting)
    {
        peakPicker.find (input.bins(), previousInput.bins(), binEnergy.bins(), transposeFactor, multiplicativeLimit);
        FrequencyMap::build (peakPicker.getPeaks(), binSources.data(), binCount);
    }
    else
    {
        peakPicker.computeEnergies (input.bins(), binEnergy.bins());
        FrequencyMap::setIdentity (binSources.data(), binCount);
    }

    timePrediction.mapSources (binSources.data(), input, previousInput);
    partialRegions.assign (shifting ? peakPicker.getPeaks() : noPeaks, timePrediction.getMappedEnergies());
    timePrediction.run (partialRegions, binOutput.data());
    frequencyPrediction.run (binSources.data(), partialRegions, input, timePrediction, binOutput.data(), timeFactor,
                             random);

    if (hasNewInput)
        previousSpectrum = 1 - previousSpectrum;

    if (synthesise)
        engine.synthesise (frameStartedSamplesAgo, binOutput.data());
}
