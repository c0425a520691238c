#include "processor/StripChain.h"

#include "processor/SignalPeak.h"

void StripChain::prepare (double sampleRateHz, int maxBlockSamples)
{
    tuner.prepare (sampleRateHz);
    downtune.prepare (sampleRateHz, maxBlockSamples, selectedEngine());
    gate.prepare (sampleRateHz);
    compressor.prepare (sampleRateHz, maxBlockSamples);
    distortion.prepare (sampleRateHz);
    equaliser.prepare (sampleRateHz);
    output.prepare (sampleRateHz);
    tunerMute.prepare (sampleRateHz);
}

DowntuneStage::Engine StripChain::selectedEngine() const noexcept
{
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
    readings.inputPeak = signalPeak (samples, numSamples);

    if (gateOn)
    {
        const auto& p = parameters.gate;
        gate.process (samples, numSamples, { p.thresholdDb.get(), p.releaseMs.get(), p.gainDb.get() });
    }
    else
    {
        gate.bypass();
    }

    readings.compressorInputPeak = signalPeak (samples, numSamples);

    if (compressorOn)
    {
        const auto& p = parameters.compressor;
        compressor.process (samples, numSamples, readings.compressorInputPeak,
                            { p.thresholdDb.get(), p.ratio.get(), p.gainDb.get() });
    }
    else
    {
        compressor.bypass();
    }
    readings.gainReductionDb = compressor.getGainReductionDb();

    if (distortionOn)
    {
        const auto& p = parameters.distortion;
        distortion.process (samples, numSamples, { p.driveDb.get(), p.mixPercent.get(), p.gainDb.get() });
    }

    if (equaliserOn)
    {
        const auto& p = parameters.equaliser;
        equaliser.design ({ p.bassDb.get(), p.lowMidDb.get(), p.middleDb.get(), p.trebleDb.get() });
        equaliser.process (samples, numSamples);
    }

    output.process (samples, numSamples, parameters.output.gainDb.get());
    readings.outputPeak = signalPeak (samples, numSamples);

    // Muting comes after every reading, so the meters and the tuner still follow the strip while the
    // player tunes in silence; what leaves the strip (and a take) is the silence.
    const auto isMuted = parameters.tuner.on.get() && parameters.tuner.mute.get();
    tunerMute.setTarget (isMuted ? 0.0f : 1.0f);
    tunerMute.applyTo (samples, numSamples);

    return readings;
}
