#pragma once

#include <cstdint>

/** The LV2 plug-in's identity and port layout, shared by the plug-in and the Turtle writer. */
namespace Lv2Ports
{
inline constexpr const char* pluginUri = "https://quorle.audio/plugins/bass-strip";
/** Key of the state property that holds the processor's state blob as an atom:Chunk. */
inline constexpr const char* stateUri = "https://quorle.audio/plugins/bass-strip#state";

inline constexpr uint32_t audioIn = 0;
inline constexpr uint32_t audioOutLeft = 1;
inline constexpr uint32_t audioOutRight = 2;
/** Output control: the processor's latency in samples. */
inline constexpr uint32_t latency = 3;
/** Input controls follow, one per processor parameter in parameter index order, in the parameter's own units. */
inline constexpr uint32_t firstParameter = 4;
} // namespace Lv2Ports
