/*
 * Turns the bytes of a settings file into name and value pairs, or into one reason for refusing
 * them. The public read checks size and encoding, then passes a single XmlCursor through the
 * declaration, the miscellany, the root element and the miscellany after it. The cursor is the
 * only record of progress: each helper starts where the one before stopped, and the first failed
 * result ends the reading. Tags and attribute names are views into the caller's bytes, which must
 * therefore stay in place until read returns, while decoded values are copies.
 */
#include "app/SettingsFileReader.h"

#include "common/Utf8Text.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{
constexpr std::string_view rootTag = "PROPERTIES";
constexpr std::string_view valueTag = "VALUE";
constexpr std::string_view nameAttribute = "name";
constexpr std::string_view valueAttribute = "val";

bool isWhitespace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart (char c) noexcept
{
    // Names are ASCII only here, so a tag or attribute name that starts with any other letter is
    // refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameCharacter (char c) noexcept
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isDigit (char c, bool isHex) noexcept
{
    return (c >= '0' && c <= '9') || (isHex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

/** A control character other than a tab or a line end: XML has no place for it in raw text. */
bool isForbiddenControl (char c) noexcept
{
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative there and count as below 0x20.
    return (unsigned char) c < 0x20 && ! isWhitespace (c);
}

// Encodes one code point; the caller has already ruled out surrogates and values past U+10FFFF.
// For U+20AC there are two continuations: the lead is 0xe0 | (0x20ac >> 12) = 0xe2, then shifts 6
// and 0 give 0x82 and 0xac.
void appendUtf8 (std::string& text, juce::uint32 code)
{
    if (code < 0x80)
    {
        text.push_back ((char) code);
        return;
    }

    const auto numContinuations = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    const juce::uint32 leads[] = { 0, 0xc0, 0xe0, 0xf0 };
    text.push_back ((char) (leads[numContinuations] | (code >> (6 * numContinuations))));
    for (int shift = 6 * (numContinuations - 1); shift >= 0; shift -= 6)
        text.push_back ((char) (0x80 | ((code >> shift) & 0x3f)));
}

juce::String toJuceString (std::string_view text)
{
    // A view has no terminating null, so the length must be passed along. The limits on file and
    // string size keep it well within an int.
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::Result refuse (const juce::String& reason)
{
    return juce::Result::fail (reason);
}

// The name can point into the text because names hold no references; the value needs its own
// storage because decoding changes its bytes.
struct Attribute
{
    std::string_view name;
    std::string value;
};

/** Walks the text once; each operation consumes what it expects or says what it found instead. */
class XmlCursor
{
public:
    XmlCursor (const char* start, const char* finish) noexcept
        : begin (start),
          position (start),
          end (finish)
    {
    }

    bool isAtEnd() const noexcept { return position == end; }

    bool startsWith (std::string_view literal) const noexcept
    {
        // The length is compared first, so the view never reaches past the end of the text.
        return (size_t) (end - position) >= literal.size() && std::string_view (position, literal.size()) == literal;
    }

    bool take (std::string_view literal) noexcept
    {
        if (! startsWith (literal))
            return false;
        position += literal.size();
        return true;
    }

    /** True when there was any whitespace to skip. */
    bool takeWhitespace() noexcept
    {
        const auto* before = position;
        while (position != end && isWhitespace (*position))
            ++position;
        return position != before;
    }

    /** A tag or attribute name; false when none starts here or it is too long. */
    bool takeName (std::string_view& name) noexcept
    {
        const auto* start = position;
        if (position == end || ! isNameStart (*position))
            return false;
        while (position != end && isNameCharacter (*position))
            ++position;

        // On a name that is too long the cursor has already moved past it, so callers must give up
        // on false and not try something else at the same place.
        name = std::string_view (start, (size_t) (position - start));
        return name.size() <= SettingsFileReader::maxNameBytes;
    }

    /** An attribute's = and its quoted value, with references decoded. */
    juce::Result takeAssignedValue (std::string& value)
    {
        takeWhitespace();
        if (! take ("="))
            return expected ("=");
        takeWhitespace();

        // The null stands for the end of the text and fails the quote test below like any other
        // wrong character.
        const auto quote = position != end ? *position : '\0';
        if (quote != '"' && quote != '\'')
            return expected ("a quoted value");
        ++position;

        value.clear();
        for (;;)
        {
            if (position == end)
                return refuse ("the text ends inside a quoted value");
            // Only a raw quote of the kind that opened the value closes it. A quote written as
            // &quot; is decoded by takeCharacter and never reaches this test.
            if (*position == quote)
                break;
            if (*position == '<')
                return expected ("no '<' inside a value");
            if (const auto result = takeCharacter (&value); result.failed())
                return result;

            // Checked after each character, so the value outgrows the limit by a few bytes at most
            // before it is refused. Exactly maxStringBytes is still accepted.
            if (value.size() > SettingsFileReader::maxStringBytes)
                return refuse ("a value longer than " + juce::String ((juce::int64) SettingsFileReader::maxStringBytes)
                               + " bytes");
        }

        ++position;
        return juce::Result::ok();
    }

    /** Text up to the next '<', checked and passed over. */
    juce::Result skipCharacterData()
    {
        while (position != end && *position != '<')
            if (const auto result = takeCharacter (nullptr); result.failed())
                return result;

        return juce::Result::ok();
    }

    /** A comment whose "<!--" is taken, up to and including its "-->". */
    juce::Result skipComment()
    {
        constexpr std::string_view close = "-->";
        // The content is not examined, so control characters and '<' may stand in a comment. The
        // search starts after the opening dashes, which therefore cannot serve as part of the
        // close.
        const auto found = std::string_view (position, (size_t) (end - position)).find (close);
        if (found == std::string_view::npos)
            return refuse ("the text ends inside a comment");

        position += found + close.size();
        return juce::Result::ok();
    }

    juce::Result expected (const juce::String& what) const
    {
        // The offset counts from the first byte of the data, including a byte order mark if there
        // is one.
        return refuse ("expected " + what + " at byte " + juce::String ((juce::int64) (position - begin)));
    }

private:
    /** One character of text or a value, or the reference standing for one; appended to text unless that
        is null. */
    juce::Result takeCharacter (std::string* text)
    {
        // The position must not be at the end; both callers check that before each call.
        // Multi-byte characters pass through one byte per call, which is enough because the whole
        // text was checked as UTF-8 beforehand.
        if (isForbiddenControl (*position))
            return expected ("no control character in the text");

        if (*position != '&')
        {
            if (text != nullptr)
                text->push_back (*position);
            ++position;
            return juce::Result::ok();
        }

        juce::uint32 code = 0;
        if (! takeReference (code))
            return expected ("one of the five XML entities or a character reference");
        if (text != nullptr)
            appendUtf8 (*text, code);
        return juce::Result::ok();
    }

    /** A reference at '&': one of the five entities XML defines without a DTD, or a character reference
        to a Unicode scalar value other than zero. */
    bool takeReference (juce::uint32& code) noexcept
    {
        constexpr std::pair<std::string_view, char> entities[] = {
            { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' }
        };

        for (const auto& [entity, character] : entities)
            if (take (entity))
            {
                code = (juce::uint32) character;
                return true;
            }

        // The hex form has to be tried first, since "&#" also matches its beginning. An upper-case
        // "&#X" falls to the decimal form and fails there for want of a digit.
        const auto isHex = take ("&#x");
        if (! isHex && ! take ("&#"))
            return false;

        // Seven decimal or six hex digits reach past U+10FFFF, so longer runs are never needed.
        const auto maxDigits = isHex ? 6 : 7;
        // The digit limit also keeps code from overflowing: seven decimal digits give at most
        // 9999999. Leading zeros count, so "&#00000065;" stops after seven digits with the 5
        // unread and is refused for the missing semicolon.
        int numDigits = 0;
        code = 0;
        while (position != end && isDigit (*position, isHex) && numDigits < maxDigits)
        {
            const auto c = *position++;
            // Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', and 'f' - 'a' + 10 is
            // 15.
            const auto digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
            code = code * (isHex ? 16u : 10u) + (juce::uint32) digit;
            ++numDigits;
        }

        // Surrogates (0xd800 to 0xdfff) have no UTF-8 form, and a zero would cut short a
        // null-terminated string.
        const auto isScalarValue = code >= 1 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
        return numDigits > 0 && isScalarValue && take (";");
    }

    // Position stays between begin and end; begin is kept only to work out the offsets in
    // messages.
    const char* begin;
    const char* position;
    const char* end;
};

/** What may follow "<" but is neither an element nor a comment: refused, with its name. */
juce::Result refuseOtherMarkup (XmlCursor& cursor)
{
    // Takes nothing from the cursor, so after ok the caller still stands at the same "<". The two
    // longer forms must come before the general "<!". A comment would match that too, so callers
    // try "<!--" first.
    if (cursor.startsWith ("<!DOCTYPE"))
        return refuse ("a DOCTYPE, which the settings file never has");
    if (cursor.startsWith ("<![CDATA["))
        return refuse ("a CDATA section, which the settings file never has");
    if (cursor.startsWith ("<!"))
        return refuse ("a markup declaration, which the settings file never has");
    if (cursor.startsWith ("<?"))
        return refuse ("a processing instruction, which the settings file never has");

    return juce::Result::ok();
}

/** Whitespace and comments, as may stand before and after the root element. */
juce::Result skipMiscellany (XmlCursor& cursor)
{
    for (;;)
    {
        cursor.takeWhitespace();
        if (! cursor.take ("<!--"))
            return juce::Result::ok();
        if (const auto result = cursor.skipComment(); result.failed())
            return result;
    }
}

/** The rest of "<?xml ... ?>": version 1.0, encoding UTF-8 (either may be left out), standalone. */
juce::Result readDeclaration (XmlCursor& cursor)
{
    std::set<std::string_view> seen;

    for (;;)
    {
        // Whitespace is required before each name but not before "?>". This also refuses
        // "<?xml-stylesheet", whose first five characters the caller has already taken as a
        // declaration.
        const auto hadSpace = cursor.takeWhitespace();
        if (cursor.take ("?>"))
            return juce::Result::ok();

        std::string_view name;
        std::string value;
        if (! hadSpace || ! cursor.takeName (name))
            return cursor.expected ("the XML declaration's end");
        if (const auto result = cursor.takeAssignedValue (value); result.failed())
            return result;

        const auto isKnown = (name == "version" && value == "1.0")
                          || (name == "encoding" && juce::String (value).equalsIgnoreCase ("UTF-8"))
                          || (name == "standalone" && (value == "yes" || value == "no"));
        // Each name may appear once, in any order; insert reports a repeat through its second
        // member.
        if (! isKnown || ! seen.insert (name).second)
            return refuse ("an XML declaration other than version 1.0 in UTF-8");
    }
}

/** The attributes of a start tag, up to its "/>" or ">" (not taken). */
juce::Result readAttributes (XmlCursor& cursor, std::vector<Attribute>& attributes)
{
    attributes.clear();

    for (;;)
    {
        // Attributes must be set apart by whitespace, so a="1"b="2" is refused, while whitespace
        // before the closing bracket is optional.
        const auto hadSpace = cursor.takeWhitespace();
        if (cursor.startsWith ("/>") || cursor.startsWith (">"))
            return juce::Result::ok();

        Attribute attribute;
        if (! hadSpace || ! cursor.takeName (attribute.name))
            return cursor.expected ("an attribute name, /> or >");
        if (const auto result = cursor.takeAssignedValue (attribute.value); result.failed())
            return result;

        // Tested before adding, so 32 attributes are accepted and the 33rd is refused. That also
        // keeps the search for duplicates below short.
        if ((int) attributes.size() == SettingsFileReader::maxAttributes)
            return refuse ("more than " + juce::String (SettingsFileReader::maxAttributes)
                           + " attributes on one element");
        for (const auto& other : attributes)
            if (other.name == attribute.name)
                return refuse ("attribute " + toJuceString (attribute.name) + " given twice");

        attributes.push_back (std::move (attribute));
    }
}

/** One property from a VALUE element's attributes. */
juce::Result addProperty (const std::vector<Attribute>& attributes, std::set<std::string>& names,
                          juce::StringPairArray& properties)
{
    const Attribute* name = nullptr;
    const Attribute* value = nullptr;
    // Attributes with other names are ignored. None can overwrite an earlier match, because
    // readAttributes refuses repeated names.
    for (const auto& attribute : attributes)
    {
        if (attribute.name == nameAttribute)
            name = &attribute;
        else if (attribute.name == valueAttribute)
            value = &attribute;
    }

    // An empty val is a valid setting; an empty name is not.
    if (name == nullptr || name->value.empty() || value == nullptr)
        return refuse ("a VALUE without a name and a val");
    if ((int) names.size() == SettingsFileReader::maxProperties)
        return refuse ("more than " + juce::String (SettingsFileReader::maxProperties) + " settings");
    // Names are compared byte for byte after decoding, so "A" and "&#65;" are the same setting.
    // Without this test, set would silently replace the earlier value.
    if (! names.insert (name->value).second)
        return refuse ("setting " + toJuceString (name->value) + " is stored twice");

    properties.set (toJuceString (name->value), toJuceString (value->value));
    return juce::Result::ok();
}

/** The root element and everything in it, without recursion: open holds the tags not yet closed. */
juce::Result readElements (XmlCursor& cursor, juce::StringPairArray& properties)
{
    // Its size is the current depth: 0 before the root's start tag is read, 1 directly inside the
    // root. Names holds the settings found so far.
    std::vector<std::string_view> open;
    std::vector<Attribute> attributes;
    std::set<std::string> names;

    // After its "<".
    const auto readStartTag = [&]
    {
        std::string_view tag;
        if (! cursor.takeName (tag))
            return cursor.expected ("an element name");
        if (open.empty() && tag != rootTag)
            return refuse ("the root element is not <PROPERTIES>");
        // Checked before the tag's end is known, so with 16 elements open a 17th is refused even
        // if it closes itself.
        if ((int) open.size() == SettingsFileReader::maxDepth)
            return refuse ("elements nested deeper than " + juce::String (SettingsFileReader::maxDepth));

        if (const auto result = readAttributes (cursor, attributes); result.failed())
            return result;
        // Only direct children of the root are settings. A VALUE inside another element is parsed
        // and passed over like any unknown element.
        if (open.size() == 1 && tag == valueTag)
            if (const auto result = addProperty (attributes, names, properties); result.failed())
                return result;

        // readAttributes succeeds only in front of "/>" or ">", so if the first is not there the
        // second must be. A self-closing element is never pushed, as no end tag will follow; for
        // <PROPERTIES/> the loop below then does not run at all.
        if (! cursor.take ("/>"))
        {
            cursor.take (">");
            open.push_back (tag);
        }
        return juce::Result::ok();
    };

    // Comes before taking "<" so that a DOCTYPE or similar is reported by name rather than as a
    // bad element name.
    if (const auto result = refuseOtherMarkup (cursor); result.failed())
        return result;
    if (! cursor.take ("<"))
        return cursor.expected ("<PROPERTIES>");
    if (const auto result = readStartTag(); result.failed())
        return result;

    // Ends when the root's end tag empties the stack, so a second root element is left for the
    // caller to refuse.
    while (! open.empty())
    {
        if (const auto result = cursor.skipCharacterData(); result.failed())
            return result;
        // Character data stops at '<' or at the end, so past this check the cursor stands at a
        // '<'. The branches below rely on that and go from the special forms to the plain start
        // tag.
        if (cursor.isAtEnd())
            return refuse ("the text ends inside <" + toJuceString (open.back()) + ">");

        if (cursor.take ("</"))
        {
            std::string_view tag;
            // An end tag must match the innermost open element, so <a><b></a></b> fails at </a>.
            if (! cursor.takeName (tag) || tag != open.back())
                return cursor.expected ("</" + toJuceString (open.back()) + ">");
            cursor.takeWhitespace();
            if (! cursor.take (">"))
                return cursor.expected (">");
            open.pop_back();
        }
        else if (cursor.take ("<!--"))
        {
            if (const auto result = cursor.skipComment(); result.failed())
                return result;
        }
        else if (const auto result = refuseOtherMarkup (cursor); result.failed())
        {
            return result;
        }
        else
        {
            // This cannot fail: every other form that starts with '<' was dealt with above.
            cursor.take ("<");
            if (const auto startResult = readStartTag(); startResult.failed())
                return startResult;
        }
    }

    return juce::Result::ok();
}
} // namespace

//==============================================================================
juce::Result SettingsFileReader::read (const void* data, size_t numBytes, juce::StringPairArray& properties)
{
    // Done first, so that the early refusals below also leave nothing from a previous call.
    properties.clear();

    if (numBytes > maxFileBytes)
        return refuse ("larger than " + juce::String ((juce::int64) maxFileBytes) + " bytes");

    const auto* text = static_cast<const char*> (data);
    // Empty data skips the check and may come with a null pointer; it is refused later, when
    // readElements finds no root.
    if (numBytes > 0 && ! Utf8Text::isWellFormed (text, numBytes))
        return refuse ("not UTF-8 text");

    XmlCursor cursor (text, text + numBytes);
    // The UTF-8 byte order mark is optional, so the result does not matter.
    cursor.take ("\xef\xbb\xbf");

    auto result = juce::Result::ok();
    // A declaration counts only at the very start. After a space or a comment it is refused by
    // readElements as a processing instruction.
    if (cursor.take ("<?xml"))
        result = readDeclaration (cursor);
    if (result.wasOk())
        result = skipMiscellany (cursor);
    if (result.wasOk())
        result = readElements (cursor, properties);
    if (result.wasOk())
        result = skipMiscellany (cursor);
    // Comments and whitespace may follow the root element; anything else is refused here.
    if (result.wasOk() && ! cursor.isAtEnd())
        result = cursor.expected ("the end of the text");

    // Properties are added as their elements are read, so a fault further on, even after the root,
    // would otherwise leave some of them behind.
    if (result.failed())
        properties.clear();
    return result;
}
