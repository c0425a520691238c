/*
 * Turns a block of audio into its processed form in place and reports peak levels measured along
 * the way. The caller runs prepare first, which sizes the per-channel state, then takes a Settings
 * snapshot and hands it to process with each block. Samples pass through gate, compressor,
 * distortion, equaliser and output gain in that order, each stage overwriting the same buffer that
 * the next one reads. Gate envelopes, compressor state and filter histories carry over from block
 * to block, so blocks must arrive in sequence.
 */
#pragma once

#include "processor/StripParameters.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** The strip's gate, compressor, distortion, equaliser and output gain written plainly with the
    framework's stock parts, every channel processed alike: a per-channel gate loop, dsp::Compressor,
    a tanh blend, four IIR filters per channel through ProcessorDuplicator, designed every block, and
    AudioBuffer gains that jump at block boundaries. The tests hold the strip's own chain to it bit for
    bit; the benchmarks run it as the peer of that chain. */
class StockJuceChain
{
public:
    struct Settings
    {
        bool gateOn = true, compressorOn = true, distortionOn = true, eqOn = true;
        float gateThresholdDb = -55.0f, gateReleaseMs = 150.0f, gateGainDb = 0.0f;
        float compThresholdDb = -30.0f, compRatio = 3.0f, compGainDb = 2.0f;
        float driveDb = 5.0f, mixPercent = 25.0f, distGainDb = 0.0f;
        float bassDb = 0.0f, lowMidDb = 0.0f, middleDb = 0.0f, trebleDb = 0.0f;
        float outputDb = 0.0f;
    };

    /** The settings the parameters hold now. */
    static Settings settingsOf (const StripParameters& p)
    {
        /* Filled by position, so this order must match the field order in Settings; two swapped
           floats would still compile. */
        return { p.gate.on.get(),
                 p.compressor.on.get(),
                 p.distortion.on.get(),
                 p.equaliser.on.get(),
                 p.gate.thresholdDb.get(),
                 p.gate.releaseMs.get(),
                 p.gate.gainDb.get(),
                 p.compressor.thresholdDb.get(),
                 p.compressor.ratio.get(),
                 p.compressor.gainDb.get(),
                 p.distortion.driveDb.get(),
                 p.distortion.mixPercent.get(),
                 p.distortion.gainDb.get(),
                 p.equaliser.bassDb.get(),
                 p.equaliser.lowMidDb.get(),
                 p.equaliser.middleDb.get(),
                 p.equaliser.trebleDb.get(),
                 p.output.gainDb.get() };
    }

    /** Peaks of one block over all channels, linear. */
    struct Peaks
    {
        float input = 0.0f, compressorInput = 0.0f, output = 0.0f;
        /** The compressor's block-peak ratio in dB, 0 to 24; 0 while it is off. */
        float gainReductionDb = 0.0f;
    };

    /* Must run before process and cover at least as many channels as its buffers, because
       gateEnvelope is indexed by channel. Clears all history and starts the gate closed. */
    void prepare (double newSampleRateHz, int maxBlockSamples, int numChannels)
    {
        sampleRateHz = newSampleRateHz;
        const juce::dsp::ProcessSpec spec { sampleRateHz, (juce::uint32) maxBlockSamples, (juce::uint32) numChannels };
        compressor.prepare (spec);
        compressor.reset();
        for (auto* band : { &bass, &lowMid, &middle, &treble })
        {
            band->prepare (spec);
            band->reset();
        }
        gateEnvelope.assign ((size_t) numChannels, 0.0f);
    }

    Peaks process (juce::AudioBuffer<float>& buffer, const Settings& s)
    {
        const auto n = buffer.getNumSamples();
        Peaks peaks;
        peaks.input = buffer.getMagnitude (0, n);

        if (s.gateOn)
        {
            const auto thresholdGain = juce::Decibels::decibelsToGain (s.gateThresholdDb);
            /* Per-sample decay that brings the envelope to 1/e after the release time: 150 ms at
               48000 Hz is 7200 samples. */
            const auto releaseCoeff = std::exp (-1.0f / ((float) sampleRateHz * (s.gateReleaseMs * 0.001f)));
            const auto gateLevel = juce::Decibels::decibelsToGain (s.gateGainDb);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                auto* x = buffer.getWritePointer (ch);
                auto& envelope = gateEnvelope[(size_t) ch];
                for (int i = 0; i < n; ++i)
                {
                    const auto target = std::abs (x[i]) >= thresholdGain ? 1.0f : 0.0f;
                    /* Opens at once, closes exponentially: a sample at or above the threshold sets
                       the envelope to 1, any other shrinks it by releaseCoeff. */
                    envelope = target > envelope ? target : releaseCoeff * envelope;
                    x[i] = gateLevel * envelope * x[i];
                }
            }
        }
        else
        {
            /* Leaves the envelopes fully open, so switching the gate back on starts from unity and
               releases from there instead of from a stale value. */
            std::fill (gateEnvelope.begin(), gateEnvelope.end(), 1.0f);
        }

        /* Taken after the gate and even when the compressor is off, when it still feeds the level
           reading. */
        peaks.compressorInput = buffer.getMagnitude (0, n);
        juce::dsp::AudioBlock<float> block (buffer);
        juce::dsp::ProcessContextReplacing<float> context (block);

        if (s.compressorOn)
        {
            compressor.setThreshold (s.compThresholdDb);
            compressor.setRatio (s.compRatio);
            compressor.setAttack (15.0f);
            compressor.setRelease (100.0f);
            if (n > 0)
                compressor.process (context);
            /* Skips silent and empty blocks, which keep a reduction of 0. Measuring before the
               make-up gain keeps that gain out of the figure: a peak of 0.5 reduced to 0.25 gives
               a ratio of 2, about 6 dB. */
            if (peaks.compressorInput > 0.0f)
            {
                const auto ratio = peaks.compressorInput / juce::jmax (1.0e-9f, buffer.getMagnitude (0, n));
                peaks.gainReductionDb =
                    juce::jlimit (0.0f, 24.0f, juce::jmax (0.0f, juce::Decibels::gainToDecibels (ratio)));
            }
            buffer.applyGain (juce::Decibels::decibelsToGain (s.compGainDb));
        }

        if (s.distortionOn)
        {
            const auto drive = juce::Decibels::decibelsToGain (s.driveDb);
            const auto wet = s.mixPercent * 0.01f;
            const auto level = juce::Decibels::decibelsToGain (s.distGainDb);
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                auto* x = buffer.getWritePointer (ch);
                /* With the defaults, 0.5 becomes 0.75 * 0.5 + 0.25 * tanh (0.5 * 1.778), about
                   0.553. Regrouping the arithmetic can change the rounding, and the tests compare
                   exactly. */
                for (int i = 0; i < n; ++i)
                    x[i] = (x[i] * (1.0f - wet) + tanhf (x[i] * drive) * wet) * level;
            }
        }

        if (s.eqOn)
        {
            using Design = juce::dsp::IIR::ArrayCoefficients<float>;
            /* Assigning through state replaces the coefficients that a band's filters share across
               channels, while each filter keeps its own history. */
            const auto gain = [] (float db) { return juce::Decibels::decibelsToGain (db); };
            *bass.state = Design::makeLowShelf (sampleRateHz, 80.0f, 0.707f, gain (s.bassDb));
            *lowMid.state = Design::makePeakFilter (sampleRateHz, 300.0f, 0.8f, gain (s.lowMidDb));
            *middle.state = Design::makePeakFilter (sampleRateHz, 900.0f, 0.8f, gain (s.middleDb));
            *treble.state = Design::makeHighShelf (sampleRateHz, 3500.0f, 0.707f, gain (s.trebleDb));
            if (n > 0)
                for (auto* band : { &bass, &lowMid, &middle, &treble })
                    band->process (context);
        }

        /* Applied whatever the section switches say, and before the output peak is read. */
        buffer.applyGain (juce::Decibels::decibelsToGain (s.outputDb));
        peaks.output = buffer.getMagnitude (0, n);
        return peaks;
    }

private:
    using Band = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    double sampleRateHz = 48000.0;
    std::vector<float> gateEnvelope;
    juce::dsp::Compressor<float> compressor;
    Band bass, lowMid, middle, treble;
};
