#include "processor/DowntuneStage.h"

#include <algorithm>
#include <cmath>

void DowntuneStage::prepare (int maxBlockSamples)
{
    shifter.configure();
    // One half step down: 2^(-1/12), from the single-precision exponent.
    shifter.setTransposeFactor ((float) std::pow (2.0, (double) (-1.0f / 12.0f)));
    shifter.setMultiplicativeLimit (1.0f);

    shifted.assign ((size_t) std::max (0, maxBlockSamples), 0.0f);
}

void DowntuneStage::process (float* samples, int numSamples, bool isOn) noexcept
{
    if (numSamples > (int) shifted.size())
        return;

    const float* inputs[] = { samples };
    float* outputs[] = { shifted.data() };
    shifter.process (inputs, numSamples, outputs, numSamples);

    if (isOn && numSamples > 0)
        std::copy (shifted.begin(), shifted.begin() + numSamples, samples);
}
