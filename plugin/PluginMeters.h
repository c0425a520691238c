#pragma once

#include "processor/QuorleBassStripAudioProcessor.h"

#include <array>

/** What both plug-ins show a host's generic view besides the parameters: the panel's tuner reading and
    meters, read from the processor's published values after each block. The LV2 writes them to output
    control ports, the VST3 to read-only parameters.

    Contents: Meter, Description, descriptions (the table both formats declare them from), reset, update, get. */
class PluginMeters
{
public:
    enum class Meter
    {
        tunerFrequency, ///< Hz, 0 while there is no pitch (or the tuner is off)
        tunerCents,     ///< cents from the nearest note, -50..+50, 0 while there is no pitch
        inputLevel,     ///< peak of the last block in dB, floored at -80
        gainReduction,  ///< the compressor's gain reduction in dB, 0..24
        outputLevel,    ///< peak of the last block in dB, floored at -80
        outputClip,     ///< 1 while the output reached full scale within the last second
    };

    struct Description
    {
        Meter meter;
        /** LV2 port symbol and VST3 parameter ID. */
        const char* id;
        const char* name;
        float minimum, maximum;
        /** The unit's name in LV2's units extension, or nullptr. */
        const char* lv2Unit;
        /** The unit as the VST3 parameter's label. */
        const char* label;
        bool isToggle;
        juce::AudioProcessorParameter::Category category;
    };

    static constexpr int count = 6;

    using Category = juce::AudioProcessorParameter::Category;
    static constexpr std::array<Description, count> descriptions { {
        { Meter::tunerFrequency, "tunerFrequency", "Tuner Frequency", 0.0f, 2000.0f, "hz", "Hz", false,
          Category::analysisMeter },
        { Meter::tunerCents, "tunerCents", "Tuner Cents", -50.0f, 50.0f, "cent", "ct", false, Category::analysisMeter },
        { Meter::inputLevel, "inputLevel", "Input Level", -80.0f, 12.0f, "db", "dB", false, Category::inputMeter },
        { Meter::gainReduction, "gainReduction", "Gain Reduction", 0.0f, 24.0f, "db", "dB", false,
          Category::compressorLimiterGainReductionMeter },
        { Meter::outputLevel, "outputLevel", "Output Level", -80.0f, 12.0f, "db", "dB", false, Category::outputMeter },
        { Meter::outputClip, "outputClip", "Clip", 0.0f, 1.0f, nullptr, "", true, Category::otherMeter },
    } };

    /** Clears the readings and the clip hold for a new rate. */
    void reset (double sampleRateHz) noexcept;

    /** Takes the processor's published values after it processed numSamples. Audio thread, allocation-free. */
    void update (const QuorleBassStripAudioProcessor& processor, int numSamples) noexcept;

    float get (Meter meter) const noexcept { return values[(size_t) meter]; }

private:
    std::array<float, count> values {};
    int clipHoldLength = 48000;
    int clipHoldSamples = 0;
};
