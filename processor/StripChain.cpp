/*
 * Runs one channel of bass through the stages in place, so each stage works on what the one before
 * it left in the same buffer. prepare() has to come first, because it sizes the dry copies that
 * the section bypasses fade against in process(). process() measures peaks between the stages and
 * returns them by value; the compressor's input peak also feeds the compressor itself.
 * muteForTuner() is a separate pass over the samples, so a caller that makes it after process()
 * gets readings of the signal before the mute.
 */
#include "processor/StripChain.h"

#include "processor/SignalPeak.h"

void StripChain::prepare (double sampleRateHz, int maxBlockSamples)
{
    tuner.prepare (sampleRateHz);
    downtune.prepare (sampleRateHz, maxBlockSamples, selectedEngine(), parameters.downtune.on.get());
    gate.prepare (sampleRateHz);
    compressor.prepare (sampleRateHz, maxBlockSamples);
    distortion.prepare (sampleRateHz);
    equaliser.prepare (sampleRateHz);
    output.prepare (sampleRateHz);
    tunerMute.prepare (sampleRateHz);

    // Preparing a bypass also forgets its last state: the first block takes each switch without a
    // fade, and a stage that is on is reset once more before it runs.
    for (auto* bypass : { &gateBypass, &compressorBypass, &distortionBypass, &equaliserBypass })
        bypass->prepare (sampleRateHz, maxBlockSamples);
}

int StripChain::outputDelaySamples() const noexcept
{
    return downtune.outputDelaySamples();
}

DowntuneStage::Engine StripChain::selectedEngine() const noexcept
{
    // The cast below turns the parameter's index straight into an Engine, so renumbering either
    // side alone must stop the build.
    static_assert ((int) DowntuneStage::Engine::live == StripParameters::engineLive
                   && (int) DowntuneStage::Engine::studio == StripParameters::engineStudio
                   && (int) DowntuneStage::Engine::spectral == StripParameters::engineSpectral);
    return (DowntuneStage::Engine) juce::jlimit (0, DowntuneStage::numEngines - 1,
                                                 parameters.downtune.engine.getIndex());
}

StripChain::Readings StripChain::process (float* samples, int numSamples) noexcept
{
    // The section switches hold for the whole block.
    const auto gateOn = parameters.gate.on.get();
    const auto compressorOn = parameters.compressor.on.get();
    const auto distortionOn = parameters.distortion.on.get();
    const auto equaliserOn = parameters.equaliser.on.get();
    Readings readings;

    // The tuner always hears the raw input, before the downtune.
    if (parameters.tuner.on.get())
        tuner.push (samples, numSamples);
    else
        tuner.stop();

    downtune.process (samples, numSamples, parameters.downtune.on.get(), selectedEngine());
    // Measured after the downtune, so this is the level that reaches the gate, not the raw input
    // the tuner hears.
    readings.inputPeak = signalPeak (samples, numSamples);

    runSwitched (gateBypass, gateOn, gate, samples, numSamples,
                 [&]
                 {
                     const auto& p = parameters.gate;
                     gate.process (samples, numSamples, { p.thresholdDb.get(), p.releaseMs.get(), p.gainDb.get() });
                 });

    readings.compressorInputPeak = signalPeak (samples, numSamples);

    // Also true while the compressor fades out after being switched off, so its reduction is
    // reported until the first skipped block reads 0.
    const auto hasCompressed =
        runSwitched (compressorBypass, compressorOn, compressor, samples, numSamples,
                     [&]
                     {
                         const auto& p = parameters.compressor;
                         compressor.process (samples, numSamples, readings.compressorInputPeak,
                                             { p.thresholdDb.get(), p.ratio.get(), p.gainDb.get() });
                     });
    // Switched off, the compressor reads no reduction.
    readings.gainReductionDb = hasCompressed ? compressor.getGainReductionDb() : 0.0f;

    runSwitched (distortionBypass, distortionOn, distortion, samples, numSamples,
                 [&]
                 {
                     const auto& p = parameters.distortion;
                     distortion.process (samples, numSamples, { p.driveDb.get(), p.mixPercent.get(), p.gainDb.get() });
                 });

    runSwitched (equaliserBypass, equaliserOn, equaliser, samples, numSamples,
                 [&]
                 {
                     const auto& p = parameters.equaliser;
                     // Designed here so that it follows any reset by runSwitched and costs nothing
                     // while the equaliser is skipped.
                     equaliser.design ({ p.bassDb.get(), p.lowMidDb.get(), p.middleDb.get(), p.trebleDb.get() });
                     equaliser.process (samples, numSamples);
                 });

    output.process (samples, numSamples, parameters.output.gainDb.get());
    readings.outputPeak = signalPeak (samples, numSamples);

    return readings;
}

bool StripChain::muteForTuner (float* samples, int numSamples) noexcept
{
    const auto isMuted = parameters.tuner.on.get() && parameters.tuner.mute.get();
    tunerMute.setTarget (isMuted ? 0.0f : 1.0f);

    // On unmuting the target is 1 at once while the gain is still rising, so testing the target
    // alone would cut the fade short with a jump to full level.
    if (! tunerMute.isGliding() && tunerMute.target() == 1.0f)
        return false;

    tunerMute.applyTo (samples, numSamples);
    return true;
}
