#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Turns a take's raw spool file (headerless native 32-bit float frames) into the files a player
    keeps: the processed pair as a peak-normalised Ogg Vorbis file, the DI as a 24-bit mono FLAC file.
    Runs on the recorder's worker thread; streams the spool once in 4096-frame chunks. */
class TakeExporter
{
public:
    /** How far one pass over a spool has come, 0..1; called between chunks. Returning false abandons
        the pass: an export then fails and leaves no file. */
    using Progress = std::function<bool (double fraction)>;

    /** Lowest and highest sample rates both encoders take, in Hz. */
    static constexpr double lowestRateHz = 8000.0;
    static constexpr double highestRateHz = 192000.0;

    /** True for a rate within both encoders' range; false for NaN and infinities too. */
    static bool takesRate (double rateHz) noexcept { return rateHz >= lowestRateHz && rateHz <= highestRateHz; }

    /** Peak of every exported take: -1 dBFS. */
    static float targetPeak() noexcept;

    /** Largest gain normalisation applies: +40 dB, so hiss is never blown up to full scale. */
    static constexpr float maxGainLinear = 100.0f;

    /** The one gain for a take of the given peak: up or down to -1 dBFS, at most +40 dB, 1 for silence. */
    static float normalisationGain (float peakLinear) noexcept;

    //==============================================================================
    /** Largest absolute finite sample among the first numBytes of the spool; false when it cannot be
        read or progress abandoned the pass. */
    static bool measurePeak (const juce::File& spool, juce::int64 numBytes, float& peakLinear,
                             const Progress& progress = nullptr);

    /** Encodes the first numBytes of a stereo spool, scaled by the normalisation gain of peakLinear, as
        an Ogg Vorbis file ("192 kbps"); a NaN or infinite sample is encoded as silence. A byte count that is not whole frames fails at the partial frame.
        On failure error holds the reason and no Ogg file is left. */
    static bool writeNormalisedOgg (const juce::File& spool, juce::int64 numBytes, double sampleRateHz,
                                    float peakLinear, const juce::File& oggFile, const Progress& progress,
                                    juce::String& error);

    /** Writes the first numBytes of a mono spool, unscaled, as a 24-bit FLAC file; a sample that is
        a multiple of 2^-23 within full scale is stored exactly. On failure error holds the reason and
        no FLAC file is left. */
    static bool writeDiFlac (const juce::File& spool, juce::int64 numBytes, double sampleRateHz,
                             const juce::File& flacFile, const Progress& progress, juce::String& error);

    /** The 24-bit code of a sample: rounded to the nearest step of 2^-23, clamped to full scale. */
    static int toInt24 (float sample) noexcept;
};
