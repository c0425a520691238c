#pragma once

/** The downtune engine. Not built yet: it passes its input through unchanged, with no latency. */
class SpectralPitchShifter
{
public:
    void configure() {}
    void setTransposeFactor (float) {}
    void setMultiplicativeLimit (float) {}
    int latencySamples() const { return 0; }

    void process (const float* const* inputs, int inputSamples, float* const* outputs, int outputSamples) noexcept
    {
        for (int i = 0; i < outputSamples; ++i)
            outputs[0][i] = i < inputSamples ? inputs[0][i] : 0.0f;
    }
};
