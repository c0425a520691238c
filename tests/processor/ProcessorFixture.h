#pragma once

#include "processor/ParameterIds.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

/** A prepared processor with helpers to set parameters in their own units and to run mono signals through it. */
class ProcessorFixture : public ::testing::Test
{
protected:
    static constexpr double defaultSampleRate = 48000.0;
    static constexpr int defaultBlockSize = 256;

    void SetUp() override { prepare (defaultSampleRate, defaultBlockSize); }

    void prepare (double newSampleRate, int newBlockSize)
    {
        sampleRate = newSampleRate;
        blockSize = newBlockSize;
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** Sets a parameter in its own units (dB, ms, %, 0/1 for switches), as the editor or a host would. */
    void set (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    float valueOf (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    /** Turns gate, compressor, distortion and equaliser off, so only the output gain acts. */
    void allSectionsOff()
    {
        for (auto* id :
             { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn })
            set (id, 0.0f);
    }

    /** Runs a mono signal through the processor in blocks of the prepared size; returns output channel 0. */
    std::vector<float> run (const std::vector<float>& input)
    {
        std::vector<float> output (input.size());
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
        {
            const auto n = (int) std::min ((size_t) blockSize, input.size() - start);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, n);
            processor.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + (long) start);
        }

        // What the message thread does between blocks: a latency the blocks changed reaches the framework.
        processor.handOverLatency();
        return output;
    }

    /** Runs one block of a constant value; returns output channel 0. */
    std::vector<float> runConstant (float value, int numSamples)
    {
        return run (std::vector<float> ((size_t) numSamples, value));
    }

    std::vector<float> sine (double frequencyHz, float amplitude, double seconds) const
    {
        std::vector<float> samples ((size_t) std::lround (seconds * sampleRate));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                amplitude
                * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * (double) i / sampleRate);
        return samples;
    }

    /** A plucked-string-like test tone: a decaying low E with harmonics over a little noise, fixed seed. */
    std::vector<float> pluck (double seconds) const
    {
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
        std::vector<float> samples ((size_t) std::lround (seconds * sampleRate));

        for (size_t i = 0; i < samples.size(); ++i)
        {
            const auto t = (double) i / sampleRate;
            auto x = 0.0;
            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                x += std::sin (2.0 * juce::MathConstants<double>::pi * 41.2 * harmonic * t) / harmonic;
            samples[i] = (float) (0.5 * x * std::exp (-2.0 * t)) + noise (random);
        }

        return samples;
    }

    /** Amplitude of the component at frequencyHz over samples [start, end), by projection onto sine and cosine. */
    double amplitudeAt (const std::vector<float>& samples, double frequencyHz, size_t start) const
    {
        double re = 0.0, im = 0.0;
        for (size_t i = start; i < samples.size(); ++i)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * frequencyHz * (double) i / sampleRate;
            re += samples[i] * std::cos (phase);
            im += samples[i] * std::sin (phase);
        }
        return 2.0 * std::hypot (re, im) / (double) (samples.size() - start);
    }

    QuorleBassStripAudioProcessor processor;
    double sampleRate = defaultSampleRate;
    int blockSize = defaultBlockSize;
};
