#pragma once

#include <juce_core/juce_core.h>

/** Checks and decodes UTF-8 by the standard's rules, which JUCE's own decoder does not enforce. */
namespace Utf8Text
{
/** True when the bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong
    forms, no surrogates, nothing past U+10FFFF. A zero byte counts as U+0000. */
bool isWellFormed (const char* bytes, size_t numBytes) noexcept;

/** The bytes as text, each ill-formed sequence shown as U+FFFD, for naming a file whose name is not
    UTF-8. */
juce::String decodeForDisplay (const char* bytes, size_t numBytes);
} // namespace Utf8Text
