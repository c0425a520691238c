#pragma once

#include "pitchshift/FrameLayout.h"
#include "pitchshift/HalfBinRealFft.h"

#include <array>
#include <complex>

/** Windowed short-time analysis and overlap-add synthesis for the pitch shifter.

    Keeps the newest input in a ring, cuts frames out of it and turns them into zero-phase half-bin
    spectra; takes spectra back to the time domain and overlap-adds them into an output ring, while a
    second ring collects the window products that reached each output position, so that every
    output sample can be divided by its total window weight. With an unchanged spectrum between
    analyse() and synthesise() the input comes back exactly, one frame length later.

    Every buffer has the capacity of the longest frame, so nothing here ever allocates. The caller
    decides when frames are analysed and synthesised; offsets and counts outside the stated ranges
    are not supported. */
class StftEngine
{
public:
    /** Sets the framing and builds the transform tables of its frame length. Message thread. */
    void prepare (FrameLayout newLayout) noexcept;

    /** Designs both windows (Kaiser, power-complementary for the hop) and finds their peaks. */
    void setWindow() noexcept;

    /** Clears the rings and spectra, prefills the window sums with prefillWeight times the products
        of the frames that would have preceded the first one, and leaves the output position one hop
        on. */
    void reset (float prefillWeight) noexcept;

    //==============================================================================
    /** Copies count samples (below inputRingLength) into the input ring at the write position;
        advanceInput() then moves the position. */
    void pushInput (const float* samples, int count) noexcept;
    void advanceInput (int count) noexcept;

    /** Fills getSpectrum() from the frame whose last sample lies offsetSamples (0 to
        FrameLayout::catchUpFrames + 1 hops) before the newest pushed sample. */
    void analyse (int offsetSamples) noexcept;
    /** analyse() into spectrum (binCount() bins) instead of the engine's own. */
    void analyse (int offsetSamples, std::complex<float>* spectrum) noexcept;

    /** Inverse-transforms getSpectrum() and overlap-adds it, and its window products, from the output
        position on. With startedSamplesAgo, the frame is one that started that many samples before the
        output position: only its part from the output position on is added. */
    void synthesise (int startedSamplesAgo = 0) noexcept;
    /** synthesise() from spectrum (binCount() bins) instead of the engine's own. */
    void synthesise (int startedSamplesAgo, const std::complex<float>* spectrum) noexcept;

    /** The output ring at the output position divided by the window sum there. */
    float readOutput() const noexcept;

    /** Frees the output position (ring to 0, window sum to 1e-30) and steps it on by one. */
    void advanceOutput() noexcept;

    /** Reads, frees and steps over count output positions, writing their values to output[0 .. count - 1];
        the same as count readOutput() / advanceOutput() pairs. */
    void readAndAdvanceOutput (float* output, int count) noexcept;

    /** Frees and steps over count output positions without reading them. */
    void skipOutput (int count) noexcept;

    /** Frees every output position (rings to 0, window sums to 1e-30); the position stays. */
    void clearOutput() noexcept;

    //==============================================================================
    FrameLayout getLayout() const noexcept { return layout; }
    int frameLength() const noexcept { return layout.frameLength; }
    int binCount() const noexcept { return layout.binCount(); }

    std::complex<float>* getSpectrum() noexcept { return frameSpectrum.data(); }
    const std::complex<float>* getSpectrum() const noexcept { return frameSpectrum.data(); }

    /** Samples from the newest input to the analysis window peak: frameLength - analysisWindowPeak. */
    int inputLatency() const noexcept { return layout.frameLength - analysisWindowPeak; }
    /** Samples from the output position to the synthesis window peak. */
    int outputLatency() const noexcept { return synthesisWindowPeak; }

    /** The windows, frameLength() values each. */
    const float* getAnalysisWindow() const noexcept { return analysisWindow.data(); }
    const float* getSynthesisWindow() const noexcept { return synthesisWindow.data(); }
    int getAnalysisWindowPeak() const noexcept { return analysisWindowPeak; }
    int getSynthesisWindowPeak() const noexcept { return synthesisWindowPeak; }
    int getInputWritePos() const noexcept { return inputWritePos; }
    int getOutputPos() const noexcept { return outputPos; }
    float getWindowSum (int position) const noexcept { return windowSumRing[(size_t) position]; }

private:
    //==============================================================================
    static constexpr int maxFrameLength = FrameLayout::maxFrameLength;
    static constexpr int maxInputRingLength = FrameLayout::studio().inputRingLength();
    using FrameBuffer = std::array<float, (size_t) maxFrameLength>;

    void forwardTransform (const float* frame, std::complex<float>* spectrum) noexcept;
    void inverseTransform (const std::complex<float>* spectrum, float* frame) noexcept;
    void addWindowProducts (int skip = 0) noexcept;
    /** ring[(outputPos + k - skip) mod frameLength] += values[k] for every k from skip below frameLength. */
    void addFromOutputPos (float* ring, const float* values, int skip = 0) const noexcept;

    FrameLayout layout = FrameLayout::live();
    int inputRingLength = layout.inputRingLength();

    std::array<float, (size_t) maxInputRingLength> inputRing {};
    int inputWritePos = 0;
    FrameBuffer outputRing {};
    FrameBuffer windowSumRing {};
    int outputPos = 0;

    FrameBuffer analysisWindow {}, synthesisWindow {};
    /** synthesisWindow[k] x analysisWindow[k - d] x frameLength, the weight one frame adds at k. */
    FrameBuffer windowProducts {};
    int analysisWindowPeak = 0;
    int synthesisWindowPeak = 0;

    /** One frame in transform order. */
    FrameBuffer timeBuffer {};
    std::array<std::complex<float>, (size_t) FrameLayout::maxBinCount> frameSpectrum {};

    HalfBinRealFft<FrameLayout::live().frameLength> liveFft;
    HalfBinRealFft<FrameLayout::studio().frameLength> studioFft;
};
