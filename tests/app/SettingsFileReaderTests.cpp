/*
 * Checks the settings reader on text in memory and the settings file class on disk. Tables of
 * accepted and refused texts go through readText, which gives the outcome and a map of the
 * properties found. The hostile and special files are read under a watchdog, so that a reader that
 * blocks or runs on breaks a time limit. A round trip writes properties, reads them back with a
 * new object and then with JUCE's own reader. In the refused cases of all tables, no property may
 * be left behind.
 */
#include "HostileSettingsFiles.h"
#include "common/FileTraps.h"

#include "app/SettingsFile.h"
#include "app/SettingsFileReader.h"
#include "app/StandaloneSettings.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Properties = std::map<juce::String, juce::String>;

/** Reads the text's bytes as they stand (a juce::String of a literal would take them for Latin-1). */
juce::Result readText (const std::string& text, Properties& properties)
{
    // False makes the keys case-sensitive. With the default, a and A would count as one key and
    // namesDifferingInCase would lose a property.
    juce::StringPairArray read (false);
    // The length is passed along, so an empty text arrives as zero bytes and a zero byte would not
    // cut the text short.
    const auto result = SettingsFileReader::read (text.data(), text.size(), read);
    // The map is refilled after a failure too, so a refused case can check that the reader left
    // nothing in it.
    properties.clear();
    for (int i = 0; i < read.size(); ++i)
        properties[read.getAllKeys()[i]] = read.getAllValues()[i];
    return result;
}

std::string settingsText (const std::string& values)
{
    // The values are put in as raw markup, so the caller has to escape them where needed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n" + values + "</PROPERTIES>\n";
}

std::string repeated (const std::string& text, size_t count)
{
    std::string result;
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

// nested (16) is the root and 15 <a> elements, the deepest text accepted, and nested (17) is the
// first one refused. The VALUE beside them is at depth 2, so the accepted text yields one
// property.
std::string nested (size_t depth)
{
    // The root counts as one.
    return "<PROPERTIES><VALUE name=\"k\" val=\"v\"/>" + repeated ("<a>", depth - 1) + repeated ("</a>", depth - 1)
         + "</PROPERTIES>";
}

std::string valueOfBytes (size_t numBytes)
{
    // Each x is one byte in UTF-8, so the value's bytes and characters are equal in number and the
    // limit can be met exactly.
    return settingsText ("<VALUE name=\"k\" val=\"" + std::string (numBytes, 'x') + "\"/>");
}

std::string manyValues (int count)
{
    std::string values;
    // The names k0, k1 and so on are all different, since a repeated name would be refused for
    // that before the count reached its limit.
    for (int i = 0; i < count; ++i)
        values += "<VALUE name=\"k" + std::to_string (i) + "\" val=\"\"/>";
    return settingsText (values);
}

//==============================================================================
struct AcceptedCase
{
    const char* name;
    std::string text;
    Properties expected;
};

void PrintTo (const AcceptedCase& accepted, std::ostream* out)
{
    *out << accepted.name;
}

class SettingsFileAccepted : public ::testing::TestWithParam<AcceptedCase>
{
};

struct RefusedCase
{
    const char* name;
    std::string text;
    // Matched as a part of the message, so a row may leave out details such as the byte position.
    const char* reason;
};

void PrintTo (const RefusedCase& refused, std::ostream* out)
{
    *out << refused.name;
}

class SettingsFileRefused : public ::testing::TestWithParam<RefusedCase>
{
};

class SettingsFileHostile : public ::testing::TestWithParam<HostileSettingsFiles::Hostile>
{
};
} // namespace

TEST_P (SettingsFileAccepted, givesEveryPropertyAsWritten)
{
    Properties properties;
    // The everyReference row mixes the forms: &#65; and &#x42; give A and B, while &#128512; is
    // code point 0x1F600 and takes four bytes in UTF-8.
    const auto result = readText (GetParam().text, properties);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // Comparing whole maps also catches a property too many, such as the VALUE inside a comment in
    // commentsAnywhere.
    EXPECT_EQ (properties, GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileAccepted, ::testing::Values (
    AcceptedCase { "asTheProgramWritesIt",
                   settingsText ("  <VALUE name=\"bassInput\" val=\"1\"/>\n  <VALUE name=\"midiInputs\" val=\"pedal-1&#10;pedal-2\"/>\n"),
                   { { "bassInput", "1" }, { "midiInputs", "pedal-1\npedal-2" } } },
    AcceptedCase { "noPropertiesAtAll",        "<PROPERTIES/>", Properties() },
    AcceptedCase { "noDeclaration",            "<PROPERTIES><VALUE name=\"a\" val=\"b\"/></PROPERTIES>", { { "a", "b" } } },
    AcceptedCase { "byteOrderMarkAndCrLf",     "\xef\xbb\xbf<?xml version='1.0'?>\r\n<PROPERTIES>\r\n<VALUE val='b' name='a' />\r\n</PROPERTIES>\r\n",
                   { { "a", "b" } } },
    AcceptedCase { "attributesOnSeveralLines", "<PROPERTIES><VALUE\n    name=\"a\"\n    val=\"b\"></VALUE></PROPERTIES>", { { "a", "b" } } },
    AcceptedCase { "commentsAnywhere",         "<!-- a -->\n<PROPERTIES><!-- <VALUE name=\"x\" val=\"y\"/> --><VALUE name=\"a\" val=\"b\"/></PROPERTIES>\n<!-- z -->",
                   { { "a", "b" } } },
    AcceptedCase { "everyReference",           "<PROPERTIES><VALUE name=\"a\" val=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x263A;&#128512;\"/></PROPERTIES>",
                   { { "a", juce::String (juce::CharPointer_UTF8 ("&<>\"'AB\xe2\x98\xba\xf0\x9f\x98\x80")) } } },
    AcceptedCase { "rawUtf8",                  "<PROPERTIES><VALUE name=\"d\xc3\xa4\" val=\"B\xc3\xa4ss \xe2\x99\xaf\"/></PROPERTIES>",
                   { { juce::String (juce::CharPointer_UTF8 ("d\xc3\xa4")), juce::String (juce::CharPointer_UTF8 ("B\xc3\xa4ss \xe2\x99\xaf")) } } },
    AcceptedCase { "unknownKeysAndElements",   "<PROPERTIES><zoom level=\"2\"><deeper/>text</zoom><VALUE name=\"zoomLevel\" val=\"1.25\"><note/></VALUE></PROPERTIES>",
                   { { "zoomLevel", "1.25" } } },
    AcceptedCase { "namesDifferingInCase",     "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"A\" val=\"2\"/></PROPERTIES>",
                   { { "a", "1" }, { "A", "2" } } },
    AcceptedCase { "depthOf16",                nested (16), { { "k", "v" } } },
    AcceptedCase { "valueOfTheLongestLength",  valueOfBytes (SettingsFileReader::maxStringBytes),
                   { { "k", juce::String::repeatedString ("x", (int) SettingsFileReader::maxStringBytes) } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

TEST_P (SettingsFileRefused, isRefusedWholeWithItsReason)
{
    Properties properties;
    // Rows for one rule sit close to its edge. In referenceTooLong the number is 65, a valid
    // character, and its leading zeros alone get it refused; referencePastUnicode is one above the
    // last code point, 0x10FFFF.
    const auto result = readText (GetParam().text, properties);
    EXPECT_TRUE (result.failed());
    // Byte positions count from zero: <PROPERTIES/> is 13 bytes long, so in twoRoots the second
    // root starts at byte 13.
    EXPECT_TRUE (result.getErrorMessage().contains (GetParam().reason)) << result.getErrorMessage();
    // Refusal is all or nothing. In nameStoredTwice the first VALUE is valid by itself, yet it
    // must not be handed out.
    EXPECT_TRUE (properties.empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileRefused, ::testing::Values (
    RefusedCase { "empty",                 std::string(),                                                          "expected <PROPERTIES> at byte 0" },
    RefusedCase { "otherRoot",             "<SETTINGS/>",                                               "the root element is not <PROPERTIES>" },
    RefusedCase { "twoRoots",              "<PROPERTIES/><PROPERTIES/>",                                "expected the end of the text at byte 13" },
    RefusedCase { "textAfterTheRoot",      "<PROPERTIES/>x",                                            "expected the end of the text" },
    RefusedCase { "unclosed",              "<PROPERTIES><VALUE name=\"a\" val=\"b\"/>",                 "the text ends inside <PROPERTIES>" },
    RefusedCase { "mismatchedEnd",         "<PROPERTIES><a></b></PROPERTIES>",                          "expected </a>" },
    RefusedCase { "unquotedValue",         "<PROPERTIES><VALUE name=a val=\"b\"/></PROPERTIES>",        "expected a quoted value" },
    RefusedCase { "unterminatedValue",     "<PROPERTIES><VALUE name=\"a",                               "the text ends inside a quoted value" },
    RefusedCase { "ltInValue",             "<PROPERTIES><VALUE name=\"a\" val=\"<\"/></PROPERTIES>",    "no '<' inside a value" },
    RefusedCase { "attributeTwice",        "<PROPERTIES><VALUE name=\"a\" name=\"b\" val=\"\"/></PROPERTIES>", "attribute name given twice" },
    RefusedCase { "noSpaceBetween",        "<PROPERTIES><VALUE name=\"a\"val=\"b\"/></PROPERTIES>",     "expected an attribute name" },
    RefusedCase { "valueWithoutVal",       "<PROPERTIES><VALUE name=\"a\"/></PROPERTIES>",              "a VALUE without a name and a val" },
    RefusedCase { "valueWithEmptyName",    "<PROPERTIES><VALUE name=\"\" val=\"b\"/></PROPERTIES>",     "a VALUE without a name and a val" },
    RefusedCase { "nameStoredTwice",       "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"a\" val=\"2\"/></PROPERTIES>", "setting a is stored twice" },
    RefusedCase { "unknownEntity",         "<PROPERTIES><VALUE name=\"a\" val=\"&x;\"/></PROPERTIES>",  "one of the five XML entities" },
    RefusedCase { "referenceToZero",       "<PROPERTIES><VALUE name=\"a\" val=\"&#0;\"/></PROPERTIES>", "one of the five XML entities" },
    RefusedCase { "referenceToSurrogate",  "<PROPERTIES><VALUE name=\"a\" val=\"&#xD800;\"/></PROPERTIES>", "one of the five XML entities" },
    RefusedCase { "referencePastUnicode",  "<PROPERTIES><VALUE name=\"a\" val=\"&#x110000;\"/></PROPERTIES>", "one of the five XML entities" },
    RefusedCase { "referenceTooLong",      "<PROPERTIES><VALUE name=\"a\" val=\"&#00000000065;\"/></PROPERTIES>", "one of the five XML entities" },
    RefusedCase { "entityInText",          "<PROPERTIES>&x;</PROPERTIES>",                              "one of the five XML entities" },
    RefusedCase { "rawControlInText",      "<PROPERTIES>\x1b</PROPERTIES>",                             "no control character in the text" },
    RefusedCase { "rawControlInValue",     "<PROPERTIES><VALUE name=\"a\" val=\"\x01\"/></PROPERTIES>", "no control character in the text" },
    RefusedCase { "notUtf8",               "<PROPERTIES><VALUE name=\"a\" val=\"B\xe4ss\"/></PROPERTIES>", "not UTF-8 text" },
    RefusedCase { "doctypeInside",         "<PROPERTIES><!DOCTYPE x></PROPERTIES>",                     "a DOCTYPE" },
    RefusedCase { "internalSubset",        "<!DOCTYPE PROPERTIES [<!ENTITY a \"b\">]><PROPERTIES/>",    "a DOCTYPE" },
    RefusedCase { "cdata",                 "<PROPERTIES><![CDATA[x]]></PROPERTIES>",                    "a CDATA section" },
    RefusedCase { "processingInstruction", "<?xml version=\"1.0\"?><?php x ?><PROPERTIES/>",            "a processing instruction" },
    RefusedCase { "otherEncoding",         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PROPERTIES/>", "other than version 1.0 in UTF-8" },
    RefusedCase { "unterminatedComment",   "<PROPERTIES><!-- ",                                         "the text ends inside a comment" },
    RefusedCase { "depthOf17",             nested (17),                                                 "elements nested deeper than 16" },
    RefusedCase { "valueOneByteTooLong",   valueOfBytes (SettingsFileReader::maxStringBytes + 1),       "a value longer than 65536 bytes" },
    RefusedCase { "tooManyProperties",     manyValues (SettingsFileReader::maxProperties + 1),          "more than 1024 settings" },
    RefusedCase { "tooManyAttributes",     "<PROPERTIES><a" + [] { std::string a; for (int i = 0; i < 33; ++i) a += " x" + std::to_string (i) + "=''"; return a; }()
                                               + "/></PROPERTIES>",                                     "more than 32 attributes" },
    RefusedCase { "nameTooLong",           "<PROPERTIES><" + std::string (257, 'a') + "/></PROPERTIES>", "expected an element name" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on

TEST (SettingsFileReader, acceptsTheLargestCountOfProperties)
{
    Properties properties;
    // The accepted side of the limit; the tooManyProperties row has one more and is refused.
    EXPECT_TRUE (readText (manyValues (SettingsFileReader::maxProperties), properties).wasOk());
    EXPECT_EQ (properties.size(), (size_t) SettingsFileReader::maxProperties);
}

// Files made to hang, crash or exhaust JUCE's readers are refused in bounded time, whatever they name.
TEST_P (SettingsFileHostile, isRefusedWithoutReadingAnythingElse)
{
    // createTempFile picks an unused name and creates nothing, so the folder is made in the next
    // step. The cases need it to exist, as some put files into it.
    const auto folder = juce::File::createTempFile ("hostile-settings");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // The bytes are built before the watchdog starts, so the time limit covers the reading alone
    // and not the making of a 3 MB file.
    const auto bytes = GetParam().make (folder);

    juce::StringPairArray properties (false);
    // Declared outside the block so that it outlives the watchdog. juce::Result cannot be
    // default-constructed, so it starts as ok, and the failure expected below has to come from
    // read.
    juce::Result result = juce::Result::ok();
    {
        FileTraps::Watchdog watchdog (FileTraps::timeLimit, GetParam().name);
        result = SettingsFileReader::read (bytes.getData(), bytes.getSize(), properties);
    }

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (GetParam().reason)) << result.getErrorMessage();
    EXPECT_EQ (properties.size(), 0);
    // Also removes what a case left beside its bytes, such as the FIFO or the DTD.
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileHostile, ::testing::ValuesIn (HostileSettingsFiles::all()),
                          HostileSettingsFiles::nameOf);

//==============================================================================
// Whatever the program stores, its writer's file reads back to the same properties: every character but zero.
TEST (SettingsFile, readsBackWhatItWrote)
{
    // The folder is only named here and never created by the test, so save must create it before
    // it can write the file.
    const auto folder = juce::File::createTempFile ("settings-file");
    const auto file = folder.getChildFile ("Quorle Bass Strip.settings");

    // The loop covers the code points that UTF-8 writes in one or two bytes, and the literal adds
    // one of three bytes and two of four. The control characters among them are refused when raw,
    // so the writer must store them as references.
    juce::String everyCharacter;
    for (juce::juce_wchar c = 1; c < 0x800; ++c)
        everyCharacter += c;
    everyCharacter += juce::String (juce::CharPointer_UTF8 ("\xef\xbf\xbd\xf0\x9f\x8e\xb8\xf4\x8f\xbf\xbf"));

    // The long value is 65536 newlines. Written as &#10; they fill 327680 bytes of the file, so
    // the limit on a value has to count decoded bytes. In midiInputs the text &amp; is meant
    // literally and must come back as those five characters, not as a single &.
    const std::vector<std::pair<juce::String, juce::String>> stored {
        { "bassInput", "3" },
        { "midiInputs", "pedal-1\npedal \"2\" <usb>\r\n&amp;" },
        { "midiLearn", "7=drive,11=mix" },
        { everyCharacter, everyCharacter },
        { "long", juce::String::repeatedString ("\n", (int) SettingsFileReader::maxStringBytes) },
        { "empty", "" },
    };

    {
        // The writer lives in a block of its own, and a second object does the reading, so the
        // values compared below come from the file and not from memory.
        SettingsFile settings (file);
        for (const auto& [key, value] : stored)
            settings.setValue (key, value);
        const auto saved = settings.save();
        ASSERT_TRUE (saved.wasOk()) << saved.getErrorMessage();
    }

    SettingsFile reread (file);
    const auto loaded = reread.load();
    ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    // Together with the lookups below, the count shows that nothing was added or merged.
    EXPECT_EQ (reread.getAllProperties().size(), (int) stored.size());
    for (const auto& [key, value] : stored)
    {
        // The key is cut to 20 characters because everyCharacter has 2050 of them and would flood
        // a failure message.
        SCOPED_TRACE (key.substring (0, 20));
        EXPECT_TRUE (reread.containsKey (key));
        EXPECT_EQ (reread.getValue (key), value);
    }

    // And JUCE's own reader of properties files reads it as the program's earlier versions did.
    juce::PropertiesFile juceReader (file, StandaloneSettings::getOptions());
    // Index 1 is the midiInputs row, so the order of stored matters here. Its line breaks, quotes
    // and markup characters test the escaping against an independent reader.
    EXPECT_EQ (juceReader.getValue ("midiInputs"), stored[1].second);
    folder.deleteRecursively();
}

namespace
{
class SettingsFileSpecial : public ::testing::TestWithParam<FileTraps::Trap>
{
};
} // namespace

TEST_P (SettingsFileSpecial, isNotReadAndSetsNoProperty)
{
    const auto folder = juce::File::createTempFile ("settings-special");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Quorle Bass Strip.settings");
    // The trap is planted at the very path the program would load, and it is given the file limit
    // so that it can depend on that size.
    GetParam().plant (file, SettingsFileReader::maxFileBytes);

    SettingsFile settings (file);
    // Put in memory before loading to show that a failed load also clears what was there; the
    // count below must be 0, not 1.
    settings.setValue ("before", "x");
    {
        // The watchdog covers the load alone, which has to fail within the limit instead of
        // waiting on the planted file.
        FileTraps::Watchdog watchdog (FileTraps::timeLimit, GetParam().name);
        EXPECT_TRUE (settings.load().failed());
    }
    EXPECT_EQ (settings.getAllProperties().size(), 0);
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Cases, SettingsFileSpecial, ::testing::ValuesIn (FileTraps::all()),
                          FileTraps::nameOf);
