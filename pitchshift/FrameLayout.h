#pragma once

/** The framing of one shifter configuration: how many samples a frame analyses and how many
    samples lie between two frames (the hop), with the sizes that follow from them.

    live() plays with the shortest delay; studio() resolves the partials of the lowest strings at
    four times that delay. */
struct FrameLayout
{
    /** Samples per analysed frame; also the transform length and the length of the output rings. */
    int frameLength;
    /** Samples between the starts of two frames. */
    int hopLength;

    static constexpr FrameLayout live() noexcept { return { 1024, 256 }; }
    static constexpr FrameLayout studio() noexcept { return { 4096, 1024 }; }

    /** The longest frame of any configuration, which fixes the capacity of every buffer. */
    static constexpr int maxFrameLength = 4096;
    static constexpr int maxHopLength = 1024;
    static constexpr int maxBinCount = maxFrameLength / 2;

    /** Complex bins of one spectrum; bin k is centred on (k + 0.5) sampleRate / frameLength. */
    constexpr int binCount() const noexcept { return frameLength / 2; }
    /** Frames a shifter that only listened runs again when it starts to shift again: the ones before
        the frame at its first output sample, whose input its ring still holds. The last three of them
        still overlap that sample; the older ones bring its carried state up to date. */
    static constexpr int catchUpFrames = 8;
    /** One frame plus the hops back to the previous frame of the first catch-up frame, plus one sample. */
    constexpr int inputRingLength() const noexcept { return frameLength + (catchUpFrames + 1) * hopLength + 1; }
    /** The most input samples that can reach the ring between two frame starts. */
    constexpr int maxInputWrite() const noexcept { return hopLength + frameLength; }

    constexpr bool operator== (FrameLayout other) const noexcept
    {
        return frameLength == other.frameLength && hopLength == other.hopLength;
    }

    /** True for the layouts above, the only ones the transforms are built for. */
    constexpr bool isSupported() const noexcept { return *this == live() || *this == studio(); }
};
