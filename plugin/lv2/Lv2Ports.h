#pragma once

#include "plugin/PluginMeters.h"

#include <cstdint>

/** The LV2 plug-in's identity and port layout, shared by the plug-in and the Turtle writer. */
namespace Lv2Ports
{
inline constexpr const char* pluginUri = "https://quorle.audio/plugins/bass-strip";
/** The plug-in's panel, an X11 UI in the plug-in's own binary: it shares the plug-in's copy of JUCE. */
inline constexpr const char* uiUri = "https://quorle.audio/plugins/bass-strip#ui";
/** The project the plug-in belongs to, which carries its maintainer (a doap:Project's property). */
inline constexpr const char* projectUri = "https://quorle.audio/plugins/bass-strip#project";
/** Key of the state property that holds the processor's state blob as an atom:Chunk. */
inline constexpr const char* stateUri = "https://quorle.audio/plugins/bass-strip#state";
/** The plug-in's version; its major version is part of its URI. Even numbers mark releases (odd ones and a
    minor version of 0 mark development versions, which hosts may hide). The minor version goes up with every
    release that adds a port or moves one, the micro version with any other release. */
inline constexpr int minorVersion = 2;
inline constexpr int microVersion = 2;
/** Who hosts list the plug-in by. */
inline constexpr const char* maintainerName = "Quorle Audio";

inline constexpr uint32_t audioIn = 0;
inline constexpr uint32_t audioOutLeft = 1;
inline constexpr uint32_t audioOutRight = 2;
/** Output control: the processor's latency in samples. */
inline constexpr uint32_t latency = 3;
/** The latency port's stated upper bound, above every engine's latency. */
inline constexpr int maxLatencySamples = 16384;

/** Input controls follow, one per processor parameter in parameter index order, in the parameter's own units:
    first the parameters that existed before the meter ports, then the meter ports, then every parameter added
    after them. A new parameter so takes the next free index and no existing port ever moves: hosts keep ports
    by index in their saved sessions. */
inline constexpr uint32_t firstParameter = 4;
/** The parameters of the first release, those declared with version hint 1 (indices 0..22): their ports come
    before the meters. A fact of that release, never changed by a new parameter. */
inline constexpr int parametersBeforeMeters = 23;

/** Output controls for generic host views follow the first parameters, one per PluginMeters::Meter in order. */
using Meter = PluginMeters::Meter;
inline constexpr auto& meterPorts = PluginMeters::descriptions;

inline constexpr uint32_t firstMeter = firstParameter + (uint32_t) parametersBeforeMeters;

constexpr uint32_t meterPort (Meter meter) noexcept
{
    return firstMeter + (uint32_t) meter;
}

/** Where parameters added after the meters begin. */
inline constexpr uint32_t firstLaterParameter = firstMeter + (uint32_t) meterPorts.size();

/** The port of the parameter with this index. */
constexpr uint32_t parameterPort (int parameterIndex) noexcept
{
    return parameterIndex < parametersBeforeMeters
             ? firstParameter + (uint32_t) parameterIndex
             : firstLaterParameter + (uint32_t) (parameterIndex - parametersBeforeMeters);
}

/** The parameter index of a port, or -1 when it is no parameter's. */
constexpr int parameterIndexOfPort (uint32_t port, int numParameters) noexcept
{
    if (port >= firstParameter && port < firstMeter)
        return (int) (port - firstParameter) < numParameters ? (int) (port - firstParameter) : -1;

    if (port >= firstLaterParameter && (int) (port - firstLaterParameter) < numParameters - parametersBeforeMeters)
        return parametersBeforeMeters + (int) (port - firstLaterParameter);

    return -1;
}

/** Ports from this index on came after the first release, so hosts that know only that one may leave them
    unconnected: they are declared connection-optional, as LV2 asks of ports added to a released plug-in. */
inline constexpr uint32_t firstOptionalPort = 24;

/** The number of ports of a plug-in with this many parameters. */
constexpr uint32_t portCount (int numParameters) noexcept
{
    return numParameters <= parametersBeforeMeters ? firstLaterParameter : parameterPort (numParameters - 1) + 1;
}
} // namespace Lv2Ports
