#include "pitchshift/SpectralPitchShifter.h"

#include "pitchshift/Simd.h"

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>

namespace
{
constexpr float silenceThreshold = 1.0e-15f;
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
    hasNewInput = reanalysePrevious = shifting = false;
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

        // Still fed during the bypass, so the first frame after it sees real history.
        writeInput (inputs, inputSamples);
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

        float* shifted[channelCount];
        for (int c = 0; c < channelCount; ++c)
            shifted[c] = outputs[c] + i;
        engine.readAndAdvanceOutput (shifted, run);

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

    if (updateSilence (inputs, numSamples) && signalPresent)
    {
        signalPresent = false;
        clearSpectralState();
    }

    // Only as much input as the catch-up can use; the output time passes with nothing in it.
    const auto count = std::min (numSamples, engine.getLayout().inputRingLength() - 1);
    for (int c = 0; c < channelCount; ++c)
        engine.pushInput (c, inputs[c] + (numSamples - count), count);
    engine.advanceInput (count);
    engine.skipOutput (numSamples % layout.frameLength);

    needsCatchUp = true;
}

void SpectralPitchShifter::catchUp() noexcept
{
    needsCatchUp = false;
    clearSpectralState();
    engine.clearOutput();

    // Rebuild the three frames that still overlap the first output sample, oldest first. The oldest
    // needs the spectrum one hop before it to measure its phase advance. The frame at the first
    // output sample itself comes one hop later through the normal path.
    const auto hop = layout.hopLength;
    hasNewInput = true;
    shifting = ! (transposeFactor == 1.0f);
    timeFactor = 1.0f;

    for (int back = FrameLayout::catchUpFrames; back >= 1; --back)
    {
        if (back == FrameLayout::catchUpFrames)
            engine.analyse (0, (back + 1) * hop, binPreviousInput().bins());

        engine.analyse (0, back * hop, binInput().bins());
        reanalysePrevious = false;
        frameStartedSamplesAgo = back * hop;
        runFrame (false);
    }

    frameStartedSamplesAgo = 0;
    previousInputPos = -hop;
    samplesSinceFrame = UINT64_MAX;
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
        for (int c = 0; c < channelCount; ++c)
            engine.pushInput (c, inputs[c] + (upTo - count), count);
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

void SpectralPitchShifter::runFrame (bool analyseInput) noexcept
{
    const auto binCount = layout.binCount();
    auto& previousInput = binPreviousInput();
    auto& input = binInput();

    if (! hasNewInput)
    {
        // No new input: reuse the previous spectrum instead of analysing.
        input.copyFrom (previousInput, binCount);
    }
    else if (analyseInput)
    {
        // After an advance other than one hop the stored spectrum is at the wrong distance: cut the
        // previous frame again, one hop before the current one.
        if (reanalysePrevious)
            engine.analyse (0, layout.hopLength, previousInput.bins());
        engine.analyse (0, 0, input.bins());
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

    engine.synthesise (0, frameStartedSamplesAgo, binOutput.data());
}
