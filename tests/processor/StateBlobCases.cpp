/*
 * Builds the table of state blobs, each with a name and the outcome a restore must have, for
 * parameterised tests to run through the processor. Its helpers nest: one writes a parameter
 * element, the next wraps elements in the document, and the last frames text with magic, length
 * and terminating zero. Most cases use a correct frame, so that the text alone decides, while
 * cases about the frame itself supply their own header values or raw bytes. The table is put
 * together once, at the first call.
 */
#include "StateBlobCases.h"

#include <random>

namespace StateBlobCases
{
// Belongs in the namespace of BlobCase, where GoogleTest looks it up from the argument's type. The
// name is enough to find the row, and the blob's bytes would flood the log.
void PrintTo (const BlobCase& blobCase, std::ostream* out)
{
    *out << blobCase.name;
}

// Writes the header as given and checks nothing, so a case can declare a length that disagrees
// with its text. Three characters of text with the zero make 4 + 4 + 3 + 1 = 12 bytes.
juce::MemoryBlock makeBlob (juce::uint32 magic, juce::uint32 declaredLength, const std::string& text, bool withZero)
{
    juce::MemoryOutputStream out;
    // writeInt puts out little-endian bytes on every platform, so blobMagic becomes 56 43 32 21 in
    // hex. The cast to int keeps the bits, and a length of 0xffffffff goes out as four ff bytes.
    out.writeInt ((int) magic);
    out.writeInt ((int) declaredLength);
    // Goes by the string's size and not by its first zero, so text with a zero inside reaches the
    // blob whole.
    out.write (text.data(), text.size());
    if (withZero)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock makeBlob (const std::string& text)
{
    // The declared length counts the text without its terminating zero, as in the blobs that the
    // processor writes.
    return makeBlob (blobMagic, (juce::uint32) text.size(), text);
}

std::string stateXml (const std::string& params)
{
    // Inserts the elements as raw XML, neither escaped nor checked, which lets cases place stray
    // text, comments or broken markup inside the root.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>" + params + "</PARAMETERS>";
}

std::string param (const std::string& id, const std::string& value)
{
    // Joins the strings without escaping, so a value such as &#x37; reaches the reader as a
    // character reference. A caller who wants a valid document has to pass text that is already
    // legal inside an attribute.
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

namespace
{
// The common document that cases cut, extend or frame wrongly. blobCases() reads it, so the first
// call to that function must come after this file's statics are initialised; GoogleTest runs its
// parameter generators from InitGoogleTest, which is late enough.
const std::string bassAtSeven = stateXml (param ("bass", "7"));

BlobCase accepted (const char* name, const std::string& text)
{
    return { name, makeBlob (text), true };
}

BlobCase refused (const char* name, const std::string& text)
{
    return { name, makeBlob (text), false };
}

// Changes just the value inside an otherwise good document, so that a refusal comes from the
// number's form.
BlobCase refusedValue (const char* name, const std::string& value)
{
    return refused (name, stateXml (param ("bass", value)));
}

// The count includes bass: 1024 gives bass and unknown1 to unknown1023, the largest document
// accepted, and 1025 is refused. The IDs all differ, so the number of elements decides and not a
// repeated ID.
std::string manyParameters (int count)
{
    std::string params = param ("bass", "7");
    for (int i = 1; i < count; ++i)
        params += param ("unknown" + std::to_string (i), "1");
    return stateXml (params);
}

juce::MemoryBlock textNoise()
{
    // A fixed seed, and a generator whose sequence the C++ standard defines, give the same bytes
    // on every run and platform.
    std::mt19937 random (99);
    juce::MemoryOutputStream out;
    // Magic and length are right, so the frame gives no reason to refuse and the text has to.
    out.writeInt ((int) blobMagic);
    out.writeInt (200);
    // Each byte lies in 1 to 127, so no zero ends the text early and none falls outside ASCII.
    for (int i = 0; i < 200; ++i)
        out.writeByte ((char) (1 + random() % 127));
    return out.getMemoryBlock();
}
} // namespace

// The reference stays valid because the table is a static. Names become GoogleTest suffixes, so
// they must be unique and made of letters, digits or underscores. On lengths, 100000 reaches past
// the data and is accepted, while 0 and 0xffffffff are refused. The case textEndsAtItsZero
// declares six bytes more than its XML, which covers the five of "\0junk" and the final zero; the
// s suffix keeps that literal from ending at its own zero.
const std::vector<BlobCase>& blobCases()
{
    using namespace std::string_literals;

    // clang-format off
    static const std::vector<BlobCase> cases {
        // What the processor writes, and the same document in the layouts the framework's writer also produces.
        accepted ("wellFormed",               bassAtSeven),
        { "lengthBeyondTheBlob",              makeBlob (blobMagic, 100000, bassAtSeven), true },
        { "withoutTerminatingZero",           makeBlob (blobMagic, (juce::uint32) bassAtSeven.size(), bassAtSeven, false), true },
        { "textEndsAtItsZero",                makeBlob (blobMagic, (juce::uint32) bassAtSeven.size() + 6, bassAtSeven + "\0junk"s), true },
        accepted ("withoutDeclaration",       "<PARAMETERS>" + param ("bass", "7") + "</PARAMETERS>"),
        accepted ("indentedOverLines",        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMETERS>\r\n  "
                                              "<PARAM id=\"bass\" value=\"7.0\"/>\r\n</PARAMETERS>\r\n"),
        accepted ("valueBeforeId",            stateXml ("<PARAM value=\"7\" id=\"bass\"/>")),
        accepted ("spacesAroundAttributes",   stateXml ("<PARAM  id = \"bass\"\tvalue=\"7\" />")),
        accepted ("exponentForm",             stateXml (param ("bass", "7.0e0"))),
        accepted ("tenDigitExponent",         stateXml (param ("bass", "7e0000000000"))),
        accepted ("unknownIdIsSkipped",       stateXml (param ("bass", "7") + param ("volume", "3"))),
        accepted ("mostParametersAllowed",    manyParameters (1024)),
        accepted ("escapedUnknownId",         stateXml (param ("bass", "7") + param ("a&amp;b&lt;&gt;&quot;&#233;", "1"))),

        // Frames that are not a state blob.
        { "empty",                            juce::MemoryBlock(), false },
        { "headerOnly",                       makeBlob (blobMagic, 10, "", false), false },
        { "shorterThanHeader",                juce::MemoryBlock ("VC2!", 4), false },
        { "wrongMagic",                       makeBlob (0x21324357, (juce::uint32) bassAtSeven.size(), bassAtSeven), false },
        { "plainXmlWithoutHeader",            juce::MemoryBlock (bassAtSeven.data(), bassAtSeven.size()), false },
        { "zeroLength",                       makeBlob (blobMagic, 0, bassAtSeven), false },
        { "negativeLength",                   makeBlob (blobMagic, 0xffffffffu, bassAtSeven), false },
        { "textNoise",                        textNoise(), false },
        refused ("notXml",                    "bass=7, treble=3"),
        refused ("truncatedXml",              bassAtSeven.substr (0, bassAtSeven.size() / 2)),
        refused ("otherRootElement",          "<STATE>" + param ("bass", "7") + "</STATE>"),
        refused ("byteOrderMark",             "\xef\xbb\xbf" + bassAtSeven),

        // Hostile documents: each once hung, crashed, over-allocated or poisoned the framework's parser.
        refused ("processingInstructionInRoot", "<PARAMETERS>a<?x?>b</PARAMETERS>"),
        refused ("encodedAttributeOnRoot",    "<PARAMETERS base64:x=\"-10.A\"/>"),
        refused ("hugeEncodedAttribute",      "<PARAMETERS base64:x=\"2000000000.A\"/>"),
        refused ("encodedAttributeOnParam",   stateXml ("<PARAM id=\"bass\" value=\"7\" base64:x=\"-10.A\"/>")),
        refused ("valueTwiceNotANumber",      stateXml ("<PARAM id=\"mix\" value=\"nan\" value=\"nan\"/>")),
        refused ("valueTwice",                stateXml ("<PARAM id=\"bass\" value=\"7\" value=\"7\"/>")),
        refused ("idTwice",                   stateXml ("<PARAM id=\"bass\" id=\"mix\" value=\"7\"/>")),
        refused ("cutInsideNonAsciiId",       "<PARAMETERS><PARAM id=\"\xff"),
        refused ("cutInsideCharacterReference", "<PARAMETERS>&#x"),
        refused ("nonAsciiId",                stateXml ("<PARAM id=\"b\xc3\xa4ss\" value=\"7\"/>")),

        // Values that are not plain finite numbers.
        refusedValue ("notANumber",           "nan"),
        refusedValue ("infinity",             "inf"),
        refusedValue ("minusInfinity",        "-inf"),
        refusedValue ("infinityWord",         "Infinity"),
        refusedValue ("overflowingExponent",  "1e9999999999"),
        refusedValue ("beyondDoubleRange",    "1e309"),
        refusedValue ("emptyValue",           ""),
        refusedValue ("word",                 "garbage"),
        refusedValue ("hexNumber",            "0x7f"),
        refusedValue ("withUnit",             "7dB"),
        refusedValue ("paddedWithSpaces",     "  7  "),
        refusedValue ("plusSign",             "+7"),
        refusedValue ("leadingPoint",         ".7"),
        refusedValue ("trailingPoint",        "7."),
        refusedValue ("exponentWithoutDigits", "7e"),
        refusedValue ("hexCharacterReference", "&#x37;"),
        refusedValue ("namedEntityOfItsOwn",  "&seven;"),
        refusedValue ("overlongNumber",       std::string (200, '7')),

        // Other XML the processor never writes.
        refused ("parameterWithoutValue",     stateXml ("<PARAM id=\"bass\"/>")),
        refused ("parameterWithoutId",        stateXml ("<PARAM value=\"7\"/>")),
        refused ("emptyId",                   stateXml (param ("", "7"))),
        refused ("sameParameterTwice",        stateXml (param ("bass", "7") + param ("bass", "3"))),
        refused ("otherChildElement",         stateXml (param ("bass", "7") + "<OTHER/>")),
        refused ("textInRoot",                stateXml (param ("bass", "7") + "seven")),
        refused ("commentInRoot",             stateXml ("<!-- bass -->" + param ("bass", "7"))),
        refused ("characterDataInRoot",       stateXml ("<![CDATA[x]]>" + param ("bass", "7"))),
        refused ("singleQuotes",              stateXml ("<PARAM id='bass' value='7'/>")),
        refused ("unquotedValue",             stateXml ("<PARAM id=\"bass\" value=7/>")),
        refused ("elementInsideParam",        stateXml ("<PARAM id=\"bass\" value=\"7\"><X/></PARAM>")),
        refused ("closedParam",               stateXml ("<PARAM id=\"bass\" value=\"7\"></PARAM>")),
        refused ("attributeOnRoot",           "<PARAMETERS version=\"2\">" + param ("bass", "7") + "</PARAMETERS>"),
        refused ("otherDeclaration",          "<?xml version=\"1.1\"?><PARAMETERS>" + param ("bass", "7") + "</PARAMETERS>"),
        refused ("documentType",              "<!DOCTYPE PARAMETERS [<!ENTITY s \"7\">]><PARAMETERS>"
                                              "<PARAM id=\"bass\" value=\"&s;\"/></PARAMETERS>"),
        refused ("textAfterRoot",             bassAtSeven + "junk"),
        refused ("secondRoot",                bassAtSeven + "<PARAMETERS/>"),
        refused ("unclosedRoot",              "<PARAMETERS>" + param ("bass", "7")),
        refused ("mismatchedClose",           "<PARAMETERS>" + param ("bass", "7") + "</PARAMETERSX>"),
        refused ("tooManyParameters",         manyParameters (1025)),
    };
    // clang-format on

    return cases;
}
} // namespace StateBlobCases
