#pragma once

#include <array>

/** The four-band tone control: low shelf at 80 Hz, peaks at 300 and 900 Hz, high shelf at 3500 Hz, in
    series. All four filters run in one pass over the block with their states in registers; the result
    is sample for sample that of four framework IIR filters run one after another. Mono. */
class EqualiserStage
{
public:
    struct Settings
    {
        float bassDb;
        float lowMidDb;
        float middleDb;
        float trebleDb;
    };

    static constexpr int numBands = 4;

    /** Message or device-start thread. */
    void prepare (double sampleRateHz) noexcept;
    /** Clears the filter memories, as after prepare() and when the equaliser is switched on; the
        coefficients stay. */
    void reset() noexcept;

    /** Designs the bands for these gains, unless they are the ones already designed. Allocation-free. */
    void design (const Settings& settings) noexcept;
    /** Filters samples in place through the four bands. Audio thread. */
    void process (float* samples, int numSamples) noexcept;

    /** One band's normalised coefficients b0, b1, b2, a1, a2. */
    using Coefficients = std::array<float, 5>;

private:
    double sampleRateHz = 44100.0;
    bool isDesigned = false;
    Settings designed {};

    std::array<Coefficients, numBands> coefficients {};
    /** Each band's two transposed-direct-form-II memories. */
    std::array<std::array<float, 2>, numBands> memories {};
};
