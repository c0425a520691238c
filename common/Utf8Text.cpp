#include "common/Utf8Text.h"

#include <string>

namespace
{
constexpr char32_t replacementCharacter = 0xfffd;

/** Decodes the well-formed sequence at bytes[i] and advances i past it; false (i unchanged) when the
    sequence there is ill-formed. */
bool decodeOne (const char* bytes, size_t numBytes, size_t& i, char32_t& decoded) noexcept
{
    const auto lead = (unsigned char) bytes[i];
    if (lead < 0x80)
    {
        decoded = lead;
        ++i;
        return true;
    }

    // The lead byte gives the length and the range of the second byte (Unicode's table 3-7), which
    // rules out overlong forms, surrogates and values past U+10FFFF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;
    char32_t value = 0;

    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2, value = lead & 0x1fu;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3, value = lead & 0x0fu, low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4, value = lead & 0x07u, low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
    else
        return false;

    if (numBytes - i < length)
        return false;

    for (size_t k = 1; k < length; ++k)
    {
        const auto next = (unsigned char) bytes[i + k];
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
            return false;
        value = (value << 6) | (next & 0x3fu);
    }

    decoded = value;
    i += length;
    return true;
}
} // namespace

namespace Utf8Text
{
bool isWellFormed (const char* bytes, size_t numBytes) noexcept
{
    char32_t decoded = 0;
    for (size_t i = 0; i < numBytes;)
        if (! decodeOne (bytes, numBytes, i, decoded))
            return false;

    return true;
}

juce::String decodeForDisplay (const char* bytes, size_t numBytes)
{
    std::u32string text;
    text.reserve (numBytes);

    for (size_t i = 0; i < numBytes;)
    {
        // A zero byte is well-formed but would end the string, so it is shown as U+FFFD too.
        char32_t decoded = 0;
        if (! decodeOne (bytes, numBytes, i, decoded))
            ++i;
        text.push_back (decoded != 0 ? decoded : replacementCharacter);
    }

    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::juce_wchar*> (text.c_str())));
}
} // namespace Utf8Text
