#pragma once

/** The string IDs of the processor's parameters, the keys of the saved state, in parameter index order; each
    parameter is declared with its ID in StripParameters. A new parameter is appended at the end: LV2 port
    numbers and hosts' saved sessions depend on the index of every existing one. */
namespace ParameterIds
{
inline constexpr const char* downTuneOn = "downTuneOn";
inline constexpr const char* tunerOn = "tunerOn";
inline constexpr const char* gateOn = "gateOn";
inline constexpr const char* compressorOn = "compressorOn";
inline constexpr const char* distortionOn = "distortionOn";
inline constexpr const char* eqOn = "eqOn";
inline constexpr const char* gateThreshold = "gateThreshold";
inline constexpr const char* gateRelease = "gateRelease";
inline constexpr const char* gateGain = "gateGain";
inline constexpr const char* compThreshold = "compThreshold";
inline constexpr const char* compRatio = "compRatio";
inline constexpr const char* compGain = "compGain";
inline constexpr const char* drive = "drive";
inline constexpr const char* mix = "mix";
inline constexpr const char* distGain = "distGain";
inline constexpr const char* bass = "bass";
inline constexpr const char* lowMid = "lowMid";
inline constexpr const char* middle = "middle";
inline constexpr const char* treble = "treble";
inline constexpr const char* output = "output";
inline constexpr const char* downTuneStudio = "downTuneStudio";
inline constexpr const char* tunerMute = "tunerMute";
inline constexpr const char* tunerReference = "tunerReference";
} // namespace ParameterIds
