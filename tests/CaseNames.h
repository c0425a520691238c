#pragma once

#include <cstdio>
#include <string>

/** Pieces for readable names of value-parameterised test cases: gtest accepts only letters, digits and
    underscores there. */
namespace CaseNames
{
/** A number as a name piece: -24 gives "minus24", 3.5 gives "3p5", 48000 gives "48000". */
inline std::string number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", value < 0.0 ? -value : value);

    std::string name = value < 0.0 ? "minus" : "";
    for (const auto* c = text; *c != 0; ++c)
        if (*c == '.')
            name += 'p';
        else if (*c != '+')
            name += *c;

    return name;
}

/** Any text as a name piece: each run of characters other than letters and digits becomes one underscore,
    none at either end ("--block=64" gives "block_64"). */
inline std::string identifier (const std::string& text)
{
    std::string name;
    for (const auto c : text)
    {
        const auto isWordCharacter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (isWordCharacter)
            name += c;
        else if (! name.empty() && name.back() != '_')
            name += '_';
    }

    while (! name.empty() && name.back() == '_')
        name.pop_back();

    return name;
}
} // namespace CaseNames
