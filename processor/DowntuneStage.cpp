/*
 * Turns each block into pieces, records every piece in a history ring, and then renders the wanted
 * route from it: an engine's output or the dry signal. A changed route is rendered alongside the
 * previous one and blended while a crossfade runs. All positions are absolute sample counts since
 * prepare(), which is how an engine knows what it missed and how the dry path finds its delay.
 * prepare() has to run before process(), since it sizes the ring and every work buffer.
 */
#include "processor/DowntuneStage.h"

#include <algorithm>
#include <cmath>

namespace
{
FrameLayout layoutOf (DowntuneStage::Engine engine) noexcept
{
    return engine == DowntuneStage::Engine::studio ? FrameLayout::studio() : FrameLayout::live();
}

/** How much missed input an idle engine is fed before it is heard: enough to refill its input ring,
    its overlap-add output and its smoothing, whatever happened before. */
int catchUpLength (DowntuneStage::Engine engine) noexcept
{
    const auto layout = layoutOf (engine);
    // The live engine, with 1024-sample frames, is fed 2048 samples plus one hop.
    return DowntuneStage::catchUpFrames * layout.frameLength + layout.hopLength;
}
} // namespace

DowntuneStage::DowntuneStage()
{
    for (auto& engine : engines)
        engine = std::make_unique<SpectralPitchShifter>();
}

DowntuneStage::~DowntuneStage() = default;

int DowntuneStage::latencyOf (Engine engine) noexcept
{
    // Input plus output latency of the shifter: one frame, at every rate.
    return layoutOf (engine).frameLength;
}

void DowntuneStage::prepare (double sampleRateHz, int maxBlockSamples, Engine engineToSelect)
{
    for (const auto engine : { Engine::live, Engine::studio })
    {
        auto& shifter = engineFor (engine);
        shifter.configure (layoutOf (engine).frameLength);
        // One half step down: 2^(-1/12), from the single-precision exponent.
        shifter.setTransposeFactor ((float) std::pow (2.0, (double) (-1.0f / 12.0f)));
        shifter.setMultiplicativeLimit (1.0f);
        // The aligned dry path is delayed by latencyOf(), so a shifter with any other latency
        // would no longer line up with it.
        jassert (shifter.latencySamples() == latencyOf (engine));
    }

    // At least 1, because process() advances by this amount and would never finish with a step of
    // 0.
    maxPieceSamples = std::max (1, maxBlockSamples);
    // At 48000 Hz this is 480 samples. For the undelayed dry path it is 0, which makes every
    // change of route immediate.
    crossfadeSamples =
        dryPath == DryPath::alignedWithShifter ? std::max (1, (int) std::lround (crossfadeSeconds * sampleRateHz)) : 0;

    // The ring has to hold the newest piece plus the furthest look back from its start. The studio
    // catch-up, 8192 samples plus a hop, is longer than its 4096-sample latency and so decides the
    // size.
    const auto historyCapacity =
        maxPieceSamples + std::max (catchUpLength (Engine::studio), latencyOf (Engine::studio));
    history.assign ((size_t) historyCapacity, 0.0f);
    historyWritePosition = 0;
    samplesWritten = 0;
    // Consumed counts restart together with samplesWritten; a stale higher count would make an
    // engine believe it had missed nothing.
    consumedUpTo = {};

    for (auto& output : shifted)
        output.assign ((size_t) maxPieceSamples, 0.0f);
    scratch.assign ((size_t) maxPieceSamples, 0.0f);
    fadingOut.assign ((size_t) maxPieceSamples, 0.0f);
    catchUpInput.assign ((size_t) maxPieceSamples, 0.0f);

    selected = engineToSelect;
    current = previous = { engineToSelect, false };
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
    // A piece that crosses the end of the ring is split: with capacity 10, position 8 and 5
    // samples, 2 go to the end and 3 to the start. A piece never exceeds the capacity, so two
    // copies are enough.
    const auto firstPart = std::min (numSamples, capacity - historyWritePosition);
    std::copy (samples, samples + firstPart, history.begin() + historyWritePosition);
    std::copy (samples + firstPart, samples + numSamples, history.begin());
    historyWritePosition = (historyWritePosition + numSamples) % capacity;
    samplesWritten += numSamples;

    // A fresh start takes the route at once; afterwards a change of route starts a crossfade (of no
    // length for the undelayed dry path, whose two sides are not aligned in time).
    if (isFresh)
    {
        current = previous = wanted;
        isFresh = false;
    }
    else if (! (wanted == current))
    {
        // In the aligned mode this also covers a change of engine while dry, because the two dry
        // routes have different delays.
        previous = current;
        current = wanted;
        crossfadeRemaining = crossfadeSamples;
    }

    selected = current.engine;
    processedInPiece = {};

    if (crossfadeRemaining == 0)
    {
        // The samples already are the output here, and no engine runs; the history written above
        // is what lets one catch up later.
        if (! current.isShifted && dryPath == DryPath::undelayed)
            return;

        render (current, samples, numSamples, scratch.data());
        std::copy (scratch.begin(), scratch.begin() + numSamples, samples);
        return;
    }

    // Both routes are rendered before samples is overwritten, since each may read its input from
    // there.
    render (previous, samples, numSamples, fadingOut.data());
    render (current, samples, numSamples, scratch.data());

    for (int i = 0; i < numSamples; ++i)
    {
        if (crossfadeRemaining > 0)
        {
            // The weight runs from 1/480 on the first sample to 480/480 on the last for a
            // 480-sample fade, so the plain output that follows joins without a step.
            const auto toNew = (float) (crossfadeSamples - crossfadeRemaining + 1) / (float) crossfadeSamples;
            samples[i] = fadingOut[(size_t) i] + (scratch[(size_t) i] - fadingOut[(size_t) i]) * toNew;
            --crossfadeRemaining;
        }
        else
        {
            // The fade ended inside this piece, so the rest is the new route alone.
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

    auto& shifter = engineFor (engine);
    auto* output = shifted[index].data();
    // An engine that ran on the previous piece has consumed exactly up to here, so the loop below
    // does nothing. After a longer pause it resumes at most one catch-up length back and skips
    // anything older.
    const auto pieceStart = samplesWritten - numSamples;

    // Catch up on what the engine missed while it was idle; what it makes of it is not heard.
    for (auto from = std::max (consumedUpTo[index], pieceStart - catchUpLength (engine)); from < pieceStart;)
    {
        // Both catchUpInput and the output buffer hold one piece, so a long catch-up goes through
        // in several rounds. Each round overwrites the output, and the real piece replaces it
        // last.
        const auto count = (int) std::min<std::int64_t> (maxPieceSamples, pieceStart - from);
        readHistory (from, count, catchUpInput.data());
        const float* inputs[] = { catchUpInput.data() };
        float* outputs[] = { output };
        shifter.process (inputs, count, outputs, count);
        from += count;
    }

    const float* inputs[] = { input };
    float* outputs[] = { output };
    shifter.process (inputs, numSamples, outputs, numSamples);

    consumedUpTo[index] = samplesWritten;
    processedInPiece[index] = true;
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
