#include "pitchshift/SpectralPitchShifter.h"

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

    binInput.clear();
    binPreviousInput.clear();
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

    auto sum = 0.0f;
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < inputSamples; ++i)
            sum += inputs[c][i] * inputs[c][i];

    // A NaN sum fails this test, so such input is processed.
    if (sum < silenceThreshold)
    {
        if (silentSamples >= silenceBypassSamples())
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

            // The ring keeps listening, so frames are current when the input returns.
            writeInput (inputs, inputSamples);
            return;
        }

        silentSamples += inputSamples;
    }
    else
    {
        signalPresent = true;
        silentSamples = 0;
    }

    const auto hop = (std::uint64_t) layout.hopLength;
    for (int i = 0; i < outputSamples;)
    {
        if (samplesSinceFrame >= hop)
        {
            samplesSinceFrame = 0;
            const auto inputPos = (std::int32_t) std::lround ((float) i * (float) inputSamples / (float) outputSamples);
            startFrame (inputs, inputPos);
        }

        // Between frame starts every output sample is just a division of the two rings.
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

void SpectralPitchShifter::clearSpectralState() noexcept
{
    binInput.clear();
    binPreviousInput.clear();
    binEnergy.clear();
    binOutput.fill ({});

    samplesSinceFrame = UINT64_MAX;
    hasNewInput = reanalysePrevious = shifting = false;
    timeFactor = 0.0f;
}

void SpectralPitchShifter::writeInput (const float* const* inputs, int upTo) noexcept
{
    // Samples older than one frame plus one hop would be overwritten anyway.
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

void SpectralPitchShifter::runFrame() noexcept
{
    const auto binCount = layout.binCount();
    const auto copySpectrum = [this, binCount] (PaddedBins<Complex>& destination)
    {
        const auto* spectrum = engine.getSpectrum (0);
        std::copy (spectrum, spectrum + binCount, destination.bins());
    };

    if (hasNewInput && reanalysePrevious)
    {
        // The input did not advance by one hop: the previous frame is cut again, one hop back.
        engine.analyse (0, layout.hopLength);
        copySpectrum (binPreviousInput);
    }

    if (hasNewInput)
    {
        engine.analyse (0, 0);
        copySpectrum (binInput);
    }

    if (shifting)
    {
        peakPicker.find (binInput.bins(), binPreviousInput.bins(), binEnergy.bins(), transposeFactor,
                         multiplicativeLimit);
        FrequencyMap::build (peakPicker.getPeaks(), binSources.data(), binCount);
    }
    else
    {
        peakPicker.computeEnergies (binInput.bins(), binEnergy.bins());
        FrequencyMap::setIdentity (binSources.data(), binCount);
    }

    timePrediction.mapEnergies (binSources.data(), binEnergy);
    partialRegions.assign (shifting ? peakPicker.getPeaks() : noPeaks, timePrediction.getMappedEnergies());
    timePrediction.run (binSources.data(), partialRegions, binInput, binPreviousInput, binOutput.data());
    frequencyPrediction.run (binSources.data(), partialRegions, binInput, timePrediction.getMappedEnergies(),
                             timePrediction.getMappedInputs(), binOutput.data(), timeFactor, random);

    if (hasNewInput)
        binPreviousInput.copyFrom (binInput, binCount);

    std::copy (binOutput.begin(), binOutput.begin() + binCount, engine.getSpectrum (0));
    engine.synthesise (0);
}
