/*
 * Runs a table of byte strings through both Utf8Text functions: the check for well-formed UTF-8
 * and the decoding for display. Each row states the two results separately, because text can be
 * well formed and still be shown changed, as the zero byte is.
 */
#include "common/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Utf8Case
{
    // Becomes part of the test's name, so it must be unique and hold only characters that
    // GoogleTest allows there.
    const char* name;
    // A std::string keeps its length, so the zeroByte row really passes three bytes and does not
    // end at the zero.
    std::string bytes;
    bool isWellFormed;
    /** The text shown for the bytes, in UTF-8. */
    std::string shown;
};

// GoogleTest finds this by argument type and prints the row's name in place of its raw bytes.
void PrintTo (const Utf8Case& utf8Case, std::ostream* out)
{
    *out << utf8Case.name;
}

class Utf8TextCase : public ::testing::TestWithParam<Utf8Case>
{
};

// U+FFFD in UTF-8. The rows expect one for each byte that can't be decoded, not one per sequence:
// the cut-off e2 99 after "ab" gives two.
const std::string replacement = "\xef\xbf\xbd";
} // namespace

TEST_P (Utf8TextCase, isCheckedAndShownByTheStandardsRules)
{
    const auto& utf8Case = GetParam();
    EXPECT_EQ (Utf8Text::isWellFormed (utf8Case.bytes.data(), utf8Case.bytes.size()), utf8Case.isWellFormed);
    EXPECT_EQ (Utf8Text::decodeForDisplay (utf8Case.bytes.data(), utf8Case.bytes.size()).toStdString(), utf8Case.shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Cases, Utf8TextCase, ::testing::Values (
    Utf8Case { "ascii",                 "Clean DI",                 true,  "Clean DI" },
    Utf8Case { "twoThreeAndFourBytes",  "\xc3\xa4\xe2\x99\xaf\xf0\x9f\x8e\xb8", true, "\xc3\xa4\xe2\x99\xaf\xf0\x9f\x8e\xb8" },
    Utf8Case { "highestScalarValue",    "\xf4\x8f\xbf\xbf",         true,  "\xf4\x8f\xbf\xbf" },
    Utf8Case { "zeroByte",              std::string ("a\0b", 3),    true,  "a" + replacement + "b" },
    Utf8Case { "strayContinuation",     "a\x80z",                   false, "a" + replacement + "z" },
    Utf8Case { "latin1Byte",            "B\xe4ss",                  false, "B" + replacement + "ss" },
    Utf8Case { "overlongSlash",         "\xc0\xaf",                 false, replacement + replacement },
    Utf8Case { "overlongThreeBytes",    "\xe0\x80\xaf",             false, replacement + replacement + replacement },
    Utf8Case { "surrogate",             "\xed\xa0\x80",             false, replacement + replacement + replacement },
    Utf8Case { "pastU10FFFF",           "\xf4\x90\x80\x80",         false, replacement + replacement + replacement + replacement },
    Utf8Case { "cutShort",              "ab\xe2\x99",               false, "ab" + replacement + replacement },
    Utf8Case { "byteFF",                "\xff",                     false, replacement }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
// clang-format on
