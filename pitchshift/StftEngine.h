#pragma once

#include "pitchshift/HalfBinRealFft.h"

#include <complex>
#include <vector>

/** Windowed short-time analysis and overlap-add synthesis for the pitch shifter.

    Keeps the newest input in a ring, cuts 1024-sample frames out of it and turns them into zero-phase
    half-bin spectra; takes spectra back to the time domain and overlap-adds them into an output ring,
    while a second ring collects the window products that reached each output position, so that every
    output sample can be divided by its total window weight. With an unchanged spectrum between
    analyse() and synthesise() the input comes back exactly, 1024 samples later.

    All operations after prepare() are real-time safe; the caller decides when frames are analysed
    and synthesised. Offsets and counts outside the stated ranges are not supported. */
class StftEngine
{
public:
    static constexpr int blockLength = 1024;
    static constexpr int fftSize = HalfBinRealFft::size;
    static constexpr int binCount = HalfBinRealFft::binCount;
    static constexpr int maxInterval = 256;
    /** One frame plus the largest hop plus one. */
    static constexpr int inputRingLength = blockLength + maxInterval + 1;

    /** Allocates the rings, spectra and transform tables for this many channels. */
    void prepare (int numChannels);

    /** Designs both windows (Kaiser, power-complementary for this hop) and finds their peaks. */
    void setWindow (int intervalSamples);

    /** Clears the rings and spectra, prefills the window sums with prefillWeight times the products
        of the frames that would have preceded the first one, and leaves the output position one
        interval on (256). */
    void reset (float prefillWeight);

    //==============================================================================
    /** Copies count samples (at most inputRingLength - 1) into the channel's input ring at the write
        position; advanceInput() then moves the position once for all channels. */
    void pushInput (int channel, const float* samples, int count) noexcept;
    void advanceInput (int count) noexcept;

    /** Fills spectrum (channel) from the 1024 samples whose last one lies offsetSamples (0 or the
        interval) before the newest pushed sample. */
    void analyse (int channel, int offsetSamples) noexcept;

    /** Inverse-transforms spectrum (channel) and overlap-adds it from the output position on; channel 0
        also adds the window products. */
    void synthesise (int channel) noexcept;

    /** The output ring at the output position divided by the window sum there. */
    float readOutput (int channel) const noexcept;

    /** Frees the output position (ring to 0, window sum to 1e-30) and steps it on by one. */
    void advanceOutput() noexcept;

    /** Reads, frees and steps over count output positions, writing each channel's values to
        outputs[channel][0 .. count - 1]; the same as count readOutput() / advanceOutput() pairs. */
    void readAndAdvanceOutput (float* const* outputs, int count) noexcept;

    //==============================================================================
    std::complex<float>* getSpectrum (int channel) noexcept { return spectra[(size_t) channel].data(); }
    const std::complex<float>* getSpectrum (int channel) const noexcept { return spectra[(size_t) channel].data(); }

    /** Samples from the newest input to the analysis window peak: blockLength - analysisWindowPeak. */
    int inputLatency() const noexcept { return blockLength - analysisWindowPeak; }
    /** Samples from the output position to the synthesis window peak. */
    int outputLatency() const noexcept { return synthesisWindowPeak; }

    const std::vector<float>& getAnalysisWindow() const noexcept { return analysisWindow; }
    const std::vector<float>& getSynthesisWindow() const noexcept { return synthesisWindow; }
    int getAnalysisWindowPeak() const noexcept { return analysisWindowPeak; }
    int getSynthesisWindowPeak() const noexcept { return synthesisWindowPeak; }
    int getInputWritePos() const noexcept { return inputWritePos; }
    int getOutputPos() const noexcept { return outputPos; }
    float getWindowSum (int position) const noexcept { return windowSumRing[(size_t) position]; }

private:
    //==============================================================================
    void addWindowProducts() noexcept;
    /** ring[(outputPos + k) mod blockLength] += values[k] for every k below blockLength. */
    void addFromOutputPos (float* ring, const float* values) const noexcept;

    int channelCount = 0;
    int interval = maxInterval;

    std::vector<std::vector<float>> inputRing;
    int inputWritePos = 0;
    std::vector<std::vector<float>> outputRing;
    std::vector<float> windowSumRing;
    int outputPos = 0;

    std::vector<float> analysisWindow, synthesisWindow;
    /** synthesisWindow[k] x analysisWindow[k - d] x fftSize, the weight one frame adds at k. */
    std::vector<float> windowProducts;
    int analysisWindowPeak = blockLength / 2;
    int synthesisWindowPeak = blockLength / 2;

    std::vector<float> timeBuffer;
    /** One frame in time order: the unwrapped input, or the windowed output. */
    std::vector<float> frameScratch;
    std::vector<std::vector<std::complex<float>>> spectra;
    HalfBinRealFft fft;
};
