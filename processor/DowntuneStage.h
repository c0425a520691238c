#pragma once

#include "pitchshift/SpectralPitchShifter.h"

#include <vector>

/** The downtune slot: the spectral pitch shifter set to lower its input by one half step, run on every
    block so that it is warm whenever it is switched on. While on, its output replaces the input.
    Mono; prepare() on the message or device-start thread, process() on the audio thread. */
class DowntuneStage
{
public:
    /** Configures and resets the shifter and sizes the scratch for blocks of up to maxBlockSamples. Allocates. */
    void prepare (int maxBlockSamples);

    /** The delay of the shifted signal behind its input, in samples; the same at every rate. */
    int latencySamples() const noexcept { return shifter.latencySamples(); }

    /** Runs the shifter on samples and, while isOn, puts its output in their place. A block longer than
        prepared passes unshifted. Audio thread. */
    void process (float* samples, int numSamples, bool isOn) noexcept;

private:
    SpectralPitchShifter shifter;
    std::vector<float> shifted;
};
