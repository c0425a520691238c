/*
 * Checks how RenderOptions::parse turns command-line arguments into options, taking an empty
 * returned string as success and any other text as an error. A table of accepted command lines
 * drives one parameterised test, which compares the parsed fields with the expected ones. The same
 * joined argument text serves as the printed description of a case and as the source of its test
 * name. A separate test covers the options that work without file names, and some rejected inputs.
 */
#include "CaseNames.h"
#include "render/RenderOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Cases fill this by position, so a new field belongs at the end with a default, or every row has
// to change.
struct CommandLineCase
{
    std::vector<const char*> args;
    const char* inputPath;
    const char* outputPath;
    int blockSize;
    // Joining keeps order and repeats visible: "drive=3 bass=-2 drive=4" shows that the later
    // drive setting neither replaces nor moves the earlier one.
    const char* settings; // the --set values joined with spaces
    bool alignLatency, isQuiet;
    // The value expected when a case gives no --bits.
    int bitsPerSample = 0;
    bool allowTruncated = false;
};

std::string joined (const std::vector<const char*>& args)
{
    std::string text;
    for (const auto* arg : args)
        text += (text.empty() ? "" : " ") + std::string (arg);
    return text;
}

void PrintTo (const CommandLineCase& commandLine, std::ostream* os)
{
    *os << "quorle-render " << joined (commandLine.args);
}

std::string commandLineName (const ::testing::TestParamInfo<CommandLineCase>& param)
{
    // The name comes from the arguments alone, so two cases with the same command line would
    // clash.
    return CaseNames::identifier (joined (param.param.args));
}

class RenderOptionsCommandLine : public ::testing::TestWithParam<CommandLineCase>
{
};

// The accepted spellings: options anywhere, "--name value" and "--name=value", "--" before file names that look
// like options, and every --set kept in order.
TEST_P (RenderOptionsCommandLine, parsesEveryAcceptedSpelling)
{
    const auto& param = GetParam();
    const juce::StringArray args (param.args.data(), (int) param.args.size());
    SCOPED_TRACE (args.joinIntoString (" "));

    // Fresh for each case, so fields the arguments don't mention show their defaults, such as a
    // block size of 256.
    RenderOptions options;
    ASSERT_EQ (RenderOptions::parse (args, options), "");
    EXPECT_EQ (options.inputPath, param.inputPath);
    EXPECT_EQ (options.outputPath, param.outputPath);
    EXPECT_EQ (options.blockSize, param.blockSize);
    EXPECT_EQ (options.parameterSettings.joinIntoString (" "), param.settings);
    EXPECT_EQ (options.alignLatency, param.alignLatency);
    EXPECT_EQ (options.isQuiet, param.isQuiet);
    EXPECT_EQ (options.bitsPerSample, param.bitsPerSample);
    EXPECT_EQ (options.allowTruncated, param.allowTruncated);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RenderOptionsCommandLine,
    ::testing::Values (
        CommandLineCase { { "in.wav", "out.wav" }, "in.wav", "out.wav", 256, "", false, false },
        CommandLineCase { { "--block", "1", "in.flac", "out.wav" }, "in.flac", "out.wav", 1, "", false, false },
        CommandLineCase {
            { "in.wav", "--block=65536", "out.wav", "--align" }, "in.wav", "out.wav", 65536, "", true, false },
        CommandLineCase { { "--set", "drive=3", "--set=bass=-2", "-q", "a.ogg", "b.wav", "--set", "drive=4" },
                          "a.ogg",
                          "b.wav",
                          256,
                          "drive=3 bass=-2 drive=4",
                          false,
                          true },
        CommandLineCase { { "--quiet", "--", "-in.wav", "--out.wav" }, "-in.wav", "--out.wav", 256, "", false, true },
        // "-" is standard input or output, never an option.
        CommandLineCase {
            { "--bits", "24", "-", "--allow-truncated", "-" }, "-", "-", 256, "", false, false, 24, true },
        CommandLineCase { { "--bits=16", "in.wav", "out.flac" }, "in.wav", "out.flac", 256, "", false, false, 16 }),
    commandLineName);

TEST (RenderOptions, helpAndListNeedNoFiles)
{
    RenderOptions options;
    EXPECT_EQ (RenderOptions::parse ({ "--list" }, options), "");
    EXPECT_TRUE (options.listParameters);
    EXPECT_EQ (RenderOptions::parse ({ "-h" }, options), "");
    EXPECT_TRUE (options.showHelp);
    // Unlike --list and -h, --align still needs file names, so on its own it is an error.
    EXPECT_NE (RenderOptions::parse ({ "--align" }, options), "");
    // Both files are given here, which leaves the value attached to a plain switch as the reason
    // for the error.
    EXPECT_NE (RenderOptions::parse ({ "--align=yes", "a.wav", "b.wav" }, options), "");
    EXPECT_EQ (RenderOptions::parse ({ "--version" }, options), "");
    EXPECT_TRUE (options.showVersion);
    EXPECT_NE (RenderOptions::parse ({ "--allow-truncated=yes", "a.wav", "b.wav" }, options), "");
}
} // namespace
