#pragma once

#include <juce_core/juce_core.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

/** Number parsing for command-line values: the whole text must be the number, so "5dB", " 5", "" and overflow
    all fail instead of being read as something the user did not write. */
namespace StrictNumberParsing
{
namespace detail
{
template <typename Value, typename Parse>
bool parseWhole (const juce::String& text, Value& result, Parse parse)
{
    const auto digits = text.toStdString();
    if (digits.empty() || std::isspace ((unsigned char) digits.front()))
        return false;

    errno = 0;
    char* end = nullptr;
    const auto value = parse (digits.c_str(), &end);
    if (errno != 0 || end != digits.c_str() + digits.size())
        return false;

    result = value;
    return true;
}
} // namespace detail

/** A decimal integer within int's range. */
inline bool parseInteger (const juce::String& text, int& result)
{
    long value = 0;
    if (! detail::parseWhole (text, value, [] (const char* s, char** end) { return std::strtol (s, end, 10); })
        || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;

    result = (int) value;
    return true;
}

/** A finite decimal number; "nan" and "inf" fail. */
inline bool parseFiniteNumber (const juce::String& text, double& result)
{
    double value = 0.0;
    if (! detail::parseWhole (text, value, [] (const char* s, char** end) { return std::strtod (s, end); })
        || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}
} // namespace StrictNumberParsing
