/*
 * Parses a stored parameter blob into ID and number pairs, accepting only a narrow XML form.
 * read() checks the eight-byte header, bounds the text and screens its bytes, then hands a
 * TextCursor to readText(), which walks the root element and calls readParameter() for each child.
 * They all share that cursor's position, so each step starts where the last one stopped, and the
 * first mismatch ends the parse with a message. A failed read leaves the list empty.
 */
#include "processor/StateBlobReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace
{
bool isWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** The characters the framework's XML writer puts into an attribute value as they are; it writes
    every other character as an entity. */
bool isPlainAttributeCharacter (char c) noexcept
{
    // strchr also matches its string's own terminating zero, so a zero character would pass here;
    // read() ends the text before the first zero, so none arrives.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit (c)
        || std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", c) != nullptr;
}

/** A plain decimal number as the writer formats one: optional minus, digits, optional fraction,
    optional exponent. No signs of its own, hex, "inf", "nan" or spaces. */
bool isPlainNumber (const std::string& text) noexcept
{
    // Traced on "-12.5e-3": the minus moves i to 1, the digits to 3, the fraction to 5 and the
    // exponent to 8, which is the length. "1." and ".5" fail because every digit run needs at
    // least one digit.
    size_t i = 0;
    const auto digits = [&]
    {
        const auto start = i;
        while (i < text.size() && isDigit (text[i]))
            ++i;
        return i > start;
    };

    if (i < text.size() && text[i] == '-')
        ++i;
    if (! digits())
        return false;
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        if (! digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (! digits())
            return false;
    }
    return i == text.size();
}

/** Walks the blob's text; each operation either consumes what it expects or leaves the position alone. */
class TextCursor
{
public:
    TextCursor (const char* start, const char* finish) noexcept
        : begin (start),
          position (start),
          end (finish)
    {
    }

    bool isAtEnd() const noexcept { return position == end; }
    size_t offset() const noexcept { return (size_t) (position - begin); }

    void skipWhitespace() noexcept
    {
        while (position != end && isWhitespace (*position))
            ++position;
    }

    bool takeWhitespace() noexcept
    {
        const auto* before = position;
        skipWhitespace();
        return position != before;
    }

    bool take (const char* literal) noexcept
    {
        const auto length = std::strlen (literal);
        // Comparing with the remaining length first keeps memcmp inside the text, which need not
        // end in a zero.
        if ((size_t) (end - position) < length || std::memcmp (position, literal, length) != 0)
            return false;
        position += length;
        return true;
    }

    /** A tag name followed by whitespace or the end of the tag, so "PARAM" never matches "PARAMETERS". */
    bool takeTagName (const char* name) noexcept
    {
        const auto* before = position;
        if (! take (name))
            return false;
        // The character after the name is only looked at, not consumed: readParameter() still
        // needs the whitespace, and readText() the closing bracket.
        if (position != end && (isWhitespace (*position) || *position == '>' || *position == '/'))
            return true;
        position = before;
        return false;
    }

    /** A double-quoted attribute value with the writer's escapes decoded; false when it is anything else. */
    bool takeQuotedValue (juce::String& value)
    {
        if (! take ("\""))
            return false;

        value.clear();
        int length = 0;

        // A refusal inside the quotes leaves the position at the character that caused it, so the
        // byte offset in the caller's message points there.
        while (position != end && *position != '"')
        {
            // Counts decoded characters, so a five-byte ampersand entity adds one; a value of
            // exactly maxAttributeLength characters still passes.
            if (++length > StateBlobReader::maxAttributeLength)
                return false;

            if (*position == '&')
            {
                juce::juce_wchar decoded = 0;
                if (! takeEntity (decoded))
                    return false;
                value += decoded;
            }
            else if (isPlainAttributeCharacter (*position))
            {
                value += (juce::juce_wchar) *position++;
            }
            else
            {
                return false;
            }
        }

        return take ("\"");
    }

private:
    bool takeEntity (juce::juce_wchar& decoded) noexcept
    {
        if (take ("&amp;"))
            decoded = '&';
        else if (take ("&quot;"))
            decoded = '"';
        else if (take ("&gt;"))
            decoded = '>';
        else if (take ("&lt;"))
            decoded = '<';
        else
            return takeCharacterReference (decoded);

        return true;
    }

    /** "&#" decimal digits ";" naming a Unicode scalar value, as the writer emits for other characters. */
    bool takeCharacterReference (juce::juce_wchar& decoded) noexcept
    {
        const auto* before = position;
        if (! take ("&#"))
            return false;

        juce::uint32 code = 0;
        int numDigits = 0;
        // An eighth digit is read only to show that the number is too long. Eight digits reach at
        // most 99999999, so code cannot overflow, and the largest scalar value, 1114111, needs
        // seven.
        while (position != end && isDigit (*position) && numDigits < 8)
        {
            code = code * 10 + (juce::uint32) (*position++ - '0');
            ++numDigits;
        }

        const auto isScalarValue = code >= 1 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        if (numDigits == 0 || numDigits > 7 || ! isScalarValue || ! take (";"))
        {
            position = before;
            return false;
        }

        decoded = (juce::juce_wchar) code;
        return true;
    }

    const char* begin;
    const char* position;
    const char* end;
};

juce::Result refuse (const juce::String& reason)
{
    return juce::Result::fail (reason);
}

juce::Result refuseAt (const TextCursor& cursor, const char* expected)
{
    // The cursor counts from the start of the text, so 8 is added for the header: a mismatch at
    // the first text character is reported as byte 8.
    return refuse (juce::String ("expected ") + expected + " at byte "
                   + juce::String ((juce::int64) cursor.offset() + 8));
}

/** One PARAM element after its tag name: exactly one id and one value, in either order, then "/>". */
juce::Result readParameter (TextCursor& cursor, StateBlobReader::StoredValue& stored)
{
    bool hasId = false, hasValue = false;
    juce::String valueText;

    // Runs at most twice, since each pass either sets one of the two flags or returns.
    while (! (hasId && hasValue))
    {
        if (! cursor.takeWhitespace())
            return refuseAt (cursor, "an attribute");

        // Each flag is tested before its name, so a second id matches neither case and is refused
        // instead of overwriting the first.
        const auto isId = ! hasId && cursor.take ("id");
        const auto isValue = ! isId && ! hasValue && cursor.take ("value");
        if (! isId && ! isValue)
            return refuseAt (cursor, "one id and one value");

        cursor.skipWhitespace();
        if (! cursor.take ("="))
            return refuseAt (cursor, "=");
        cursor.skipWhitespace();

        if (! cursor.takeQuotedValue (isId ? stored.id : valueText))
            return refuseAt (cursor, "a quoted plain value");

        (isId ? hasId : hasValue) = true;
    }

    cursor.skipWhitespace();
    if (! cursor.take ("/>"))
        return refuseAt (cursor, "/>");

    if (stored.id.isEmpty())
        return refuse ("a parameter without an ID");

    const auto number = valueText.toStdString();
    // from_chars would also accept "inf" and "nan", so the shape is checked before the conversion.
    if (! isPlainNumber (number))
        return refuse ("the value of " + stored.id + " is not a plain number");

    // from_chars ignores the locale, so the decimal separator is a point whatever the host has
    // set. A well-formed 1e999 passes the shape check and is refused here.
    const auto parsed = std::from_chars (number.data(), number.data() + number.size(), stored.value);
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || ! std::isfinite (stored.value))
        return refuse ("the value of " + stored.id + " is out of range");

    return juce::Result::ok();
}

juce::Result readText (TextCursor& cursor, std::vector<StateBlobReader::StoredValue>& values)
{
    cursor.skipWhitespace();
    // The declaration may be absent, but once begun it must match the expected spelling byte for
    // byte.
    if (cursor.take ("<?xml"))
    {
        if (! cursor.take (" version=\"1.0\" encoding=\"UTF-8\"?>"))
            return refuseAt (cursor, "the XML declaration the processor writes");
        cursor.skipWhitespace();
    }

    if (! (cursor.take ("<") && cursor.takeTagName ("PARAMETERS")))
        return refuseAt (cursor, "<PARAMETERS>");

    cursor.skipWhitespace();
    // A self-closed root is valid and yields no values.
    if (! cursor.take ("/>"))
    {
        if (! cursor.take (">"))
            return refuseAt (cursor, ">");

        std::set<juce::String> ids;

        for (;;)
        {
            cursor.skipWhitespace();
            // The closing tag is tried first; when it does not match, the position stays put and
            // the opening bracket is still there for the next child.
            if (cursor.take ("</"))
                break;

            if (! (cursor.take ("<") && cursor.takeTagName ("PARAM")))
                return refuseAt (cursor, "<PARAM");

            // Tested before the next element is parsed, so a list of exactly maxStoredValues
            // passes and one more child is refused.
            if ((int) values.size() == StateBlobReader::maxStoredValues)
                return refuse ("more than " + juce::String (StateBlobReader::maxStoredValues) + " parameters");

            StateBlobReader::StoredValue stored;
            const auto result = readParameter (cursor, stored);
            if (result.failed())
                return result;

            // Must run before the move below, which gives the ID away.
            if (! ids.insert (stored.id).second)
                return refuse ("parameter " + stored.id + " is stored twice");

            values.push_back (std::move (stored));
        }

        if (! cursor.takeTagName ("PARAMETERS"))
            return refuseAt (cursor, "</PARAMETERS>");
        cursor.skipWhitespace();
        if (! cursor.take (">"))
            return refuseAt (cursor, ">");
    }

    cursor.skipWhitespace();
    if (! cursor.isAtEnd())
        return refuseAt (cursor, "the end of the text");

    return juce::Result::ok();
}
} // namespace

//==============================================================================
juce::Result StateBlobReader::read (const void* data, size_t sizeInBytes, std::vector<StoredValue>& values)
{
    values.clear();

    // Demands at least one text byte after the header, which also keeps the subtraction of 8
    // further down from wrapping.
    if (data == nullptr || sizeInBytes <= 8)
        return refuse ("shorter than its header");

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magicNumber)
        return refuse ("no state header");

    // The length field counts the text without its terminating zero. It may promise more than the
    // blob holds (the text then ends with the blob) but must be positive as a signed number.
    const auto declaredLength = juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declaredLength == 0 || declaredLength > (juce::uint32) std::numeric_limits<int>::max())
        return refuse ("no text length");

    const auto* text = bytes + 8;
    // A declared length of 500 in a blob of 108 bytes gives 100.
    auto textLength = std::min ((size_t) declaredLength, sizeInBytes - 8);
    // Bytes behind the first zero are neither screened nor parsed. A zero right at the start
    // leaves an empty text, which readText() refuses because the root element is absent.
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, textLength)))
        textLength = (size_t) (zero - text);

    // The writer emits printable ASCII only (every other character as an entity), so any other byte
    // means the text was not written by it.
    for (size_t i = 0; i < textLength; ++i)
    {
        const auto c = (unsigned char) text[i];
        if ((c < 0x20 || c > 0x7e) && ! isWhitespace ((char) c))
            return refuse ("byte " + juce::String ((juce::int64) i + 8) + " is not text the processor writes");
    }

    TextCursor cursor (text, text + textLength);
    const auto result = readText (cursor, values);
    // readText() appends values as it goes, so a mismatch late in the text would otherwise hand
    // the caller a partial list.
    if (result.failed())
        values.clear();

    return result;
}
