#include "processor/DowntuneStage.h"

#include "pitchshift/Tuning.h"

#include <algorithm>
#include <cmath>

namespace
{
FrameLayout layoutOf (DowntuneStage::Engine engine) noexcept
{
    return engine == DowntuneStage::Engine::studio ? FrameLayout::studio() : FrameLayout::live();
}

constexpr DowntuneStage::Engine allEngines[] { DowntuneStage::Engine::live, DowntuneStage::Engine::studio,
                                               DowntuneStage::Engine::spectral };

// The rate the live engine is set up for until the first prepare(), so that its latency is known to a
// host that asks before it activates the processor.
constexpr double rateBeforePrepare = 48000.0;
constexpr int blockBeforePrepare = 512;

// Input beyond the floor delay that a restarted live engine is fed: more than its interpolator reaches.
constexpr int liveRestartMargin = 64;
} // namespace

DowntuneStage::DowntuneStage()
    : liveShifter (std::make_unique<PitchSynchronousShifter>()),
      spectralShifter (std::make_unique<SpectralPitchShifter>()),
      studioShifter (std::make_unique<SpectralPitchShifter>())
{
    liveShifter->prepare (rateBeforePrepare, blockBeforePrepare);
}

DowntuneStage::~DowntuneStage() = default;

int DowntuneStage::latencyOf (Engine engine) const noexcept
{
    if (engine == Engine::live)
        return liveShifter->latencySamples();

    // Input plus output latency of the spectral shifter: one frame, at every rate.
    return layoutOf (engine).frameLength;
}

int DowntuneStage::maximumDelaySamples() const noexcept
{
    return selected == Engine::live ? liveShifter->maximumDelaySamples() : latencyOf (selected);
}

void DowntuneStage::prepare (double sampleRateHz, int maxBlockSamples, Engine engineToSelect, bool isOn)
{
    maxPieceSamples = std::max (1, maxBlockSamples);

    // One half step down for every engine.
    const auto halfStepDown = (float) Tuning::halfStepDownRatio;
    liveShifter->setRatio (halfStepDown);
    liveShifter->prepare (sampleRateHz, maxPieceSamples);
    // After a short pause the live engine is fed all it missed, up to its whole delay line and the past its
    // splice search compares, twice over; after a longer one it restarts at its floor.
    liveCatchUpSamples = 2 * liveShifter->maximumDelaySamples();
    liveRestartSamples = liveShifter->latencySamples() + liveRestartMargin;

    for (const auto engine : { Engine::studio, Engine::spectral })
    {
        auto& shifter = spectralFor (engine);
        shifter.configure (layoutOf (engine).frameLength);
        shifter.setTransposeFactor (halfStepDown);
        shifter.setMultiplicativeLimit (1.0f);
        jassert (shifter.latencySamples() == latencyOf (engine));
    }

    crossfadeSamples = std::max (1, (int) std::lround (crossfadeSeconds * sampleRateHz));

    auto longestLookBack = liveCatchUpSamples;
    for (const auto engine : allEngines)
        longestLookBack = std::max (longestLookBack, latencyOf (engine));

    history.assign ((size_t) (maxPieceSamples + longestLookBack), 0.0f);
    historyWritePosition = 0;
    samplesWritten = 0;
    liveConsumedUpTo = 0;

    for (auto& output : shifted)
        output.assign ((size_t) maxPieceSamples, 0.0f);
    scratch.assign ((size_t) maxPieceSamples, 0.0f);
    fadingOut.assign ((size_t) maxPieceSamples, 0.0f);
    catchUpInput.assign ((size_t) maxPieceSamples, 0.0f);

    selected = engineToSelect;
    current = previous = { engineToSelect, isOn };
    crossfadeRemaining = 0;
    isFresh = true;
}

//==============================================================================
void DowntuneStage::process (float* samples, int numSamples, bool isOn, Engine engine) noexcept
{
    jassert (maxPieceSamples > 0);

    for (int start = 0; start < numSamples; start += maxPieceSamples)
        processPiece (samples + start, std::min (maxPieceSamples, numSamples - start), { engine, isOn });
}

void DowntuneStage::processPiece (float* samples, int numSamples, Route wanted) noexcept
{
    // The piece joins the history first: the dry delay and an engine's catch-up read it from there.
    const auto capacity = (int) history.size();
    const auto firstPart = std::min (numSamples, capacity - historyWritePosition);
    std::copy (samples, samples + firstPart, history.begin() + historyWritePosition);
    std::copy (samples + firstPart, samples + numSamples, history.begin());
    historyWritePosition = (historyWritePosition + numSamples) % capacity;
    samplesWritten += numSamples;

    // A fresh start takes the route at once; afterwards every change of route starts a crossfade.
    if (isFresh)
    {
        current = previous = wanted;
        isFresh = false;
    }
    else if (! (wanted == current))
    {
        previous = current;
        current = wanted;
        crossfadeRemaining = crossfadeSamples;
    }

    selected = current.engine;
    processedInPiece = {};

    // A spectral engine that is not heard in this piece listens to it, so that it can catch up when it
    // is heard again.
    for (const auto engine : { Engine::studio, Engine::spectral })
    {
        const auto heard = [engine] (Route route) { return route.isShifted && route.engine == engine; };
        if (! heard (current) && ! (crossfadeRemaining > 0 && heard (previous)))
        {
            const float* inputs[] = { samples };
            spectralFor (engine).listen (inputs, numSamples);
        }
    }

    if (crossfadeRemaining == 0)
    {
        if (! current.isShifted && dryPath == DryPath::undelayed)
            return;

        render (current, samples, numSamples, scratch.data());
        std::copy (scratch.begin(), scratch.begin() + numSamples, samples);
        return;
    }

    render (previous, samples, numSamples, fadingOut.data());
    render (current, samples, numSamples, scratch.data());

    for (int i = 0; i < numSamples; ++i)
    {
        if (crossfadeRemaining > 0)
        {
            const auto toNew = (float) (crossfadeSamples - crossfadeRemaining + 1) / (float) crossfadeSamples;
            samples[i] = fadingOut[(size_t) i] + (scratch[(size_t) i] - fadingOut[(size_t) i]) * toNew;
            --crossfadeRemaining;
        }
        else
        {
            samples[i] = scratch[(size_t) i];
        }
    }
}

void DowntuneStage::render (Route route, const float* dry, int numSamples, float* destination) noexcept
{
    if (route.isShifted)
    {
        runEngine (route.engine, dry, numSamples);
        const auto& output = shifted[(size_t) route.engine];
        std::copy (output.begin(), output.begin() + numSamples, destination);
    }
    else if (dryPath == DryPath::undelayed)
    {
        std::copy (dry, dry + numSamples, destination);
    }
    else
    {
        // The count already includes this piece, so its length is taken off first. With 5000
        // samples written, a piece of 512 and the live engine, reading starts at 5000 - 512 - 1024
        // = 3464.
        readHistory (samplesWritten - numSamples - latencyOf (route.engine), numSamples, destination);
    }
}

void DowntuneStage::runEngine (Engine engine, const float* input, int numSamples) noexcept
{
    const auto index = (size_t) engine;
    if (processedInPiece[index])
        return;

    processedInPiece[index] = true;
    auto* output = shifted[index].data();

    if (engine != Engine::live)
    {
        // A spectral engine listened while it was idle and catches up by itself.
        const float* inputs[] = { input };
        float* outputs[] = { output };
        spectralFor (engine).process (inputs, numSamples, outputs, numSamples);
        return;
    }

    // The live engine is fed what it missed, up to its catch-up length, from the history. Fed a gap in its
    // input, its delay line would splice across it: after a longer pause it starts afresh, like a note after
    // silence, and is fed just enough to fill its interpolator at the floor delay. So it is heard at the
    // floor, where the aligned dry path stands: the switch blends two signals in step, not two that a
    // drifted delay set apart.
    const auto pieceStart = samplesWritten - numSamples;
    const auto catchUpStart = pieceStart - liveCatchUpSamples;
    auto from = std::max (liveConsumedUpTo, catchUpStart);
    if (liveConsumedUpTo < catchUpStart)
    {
        liveShifter->reset();
        from = pieceStart - liveRestartSamples;
    }

    // What the engine makes of the missed input is not heard.
    while (from < pieceStart)
    {
        const auto count = (int) std::min<std::int64_t> (maxPieceSamples, pieceStart - from);
        readHistory (from, count, catchUpInput.data());
        liveShifter->process (catchUpInput.data(), output, count);
        from += count;
    }

    liveShifter->process (input, output, numSamples);
    liveConsumedUpTo = samplesWritten;
}

void DowntuneStage::readHistory (std::int64_t absoluteStart, int numSamples, float* destination) const noexcept
{
    const auto capacity = (std::int64_t) history.size();
    // The range has to end within what was written and start no further back than the ring
    // reaches; older samples have been overwritten.
    jassert (absoluteStart + numSamples <= samplesWritten && absoluteStart >= samplesWritten - capacity);

    for (int i = 0; i < numSamples;)
    {
        const auto index = absoluteStart + i;
        if (index < 0)
        {
            // Before the first sample since prepare(): silence.
            const auto zeros = (int) std::min<std::int64_t> (-index, numSamples - i);
            // A start of -100 with 256 samples wanted gives 100 zeros, then 156 samples from index
            // 0.
            std::fill (destination + i, destination + i + zeros, 0.0f);
            i += zeros;
            continue;
        }

        // The remainder finds the right slot because the write position and samplesWritten both
        // start at 0 and advance together. A run stops at the end of the ring, and the next round
        // continues from slot 0.
        const auto position = (int) (index % capacity);
        const auto count = std::min (numSamples - i, (int) capacity - position);
        std::copy (history.begin() + position, history.begin() + position + count, destination + i);
        i += count;
    }
}
