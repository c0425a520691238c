/*
 * Runs the render tool on generated WAV files in a scratch folder and checks the tuner log it
 * leaves there. The successful runs parse the CSV with readLog() and compare rows with the known
 * tone, leaving out those where the tuner may still be settling. The failing runs check the exit
 * code, the message and that the folder is unchanged. A last test calls the option parser
 * directly, without running the tool.
 */
#include "CaseNames.h"
#include "RenderToolSupport.h"

#include "processor/NoteNames.h"
#include "render/RenderOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace RenderToolSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double noteHz = 98.0;
constexpr double noteStartSeconds = 1.0;
constexpr double noteEndSeconds = 3.0;
constexpr double inputSeconds = 3.55;
// 3.55 s holds 35 complete spans of 0.1 s; the remaining 0.05 s gives no row.
constexpr int expectedRows = 35;

/** Silence, then a steady G string (98 Hz) from 1 s to 3 s, then silence again. */
juce::AudioBuffer<float> silenceNoteSilence()
{
    // Rounding keeps a product that lands just below a whole number from losing a sample; the
    // length is 170400.
    juce::AudioBuffer<float> audio (1, (int) std::lround (inputSeconds * sampleRate));
    audio.clear();
    // The phase counts from the start of the file, and 98 Hz completes 98 whole cycles in the
    // first second, so the note begins at a zero crossing and not with a jump.
    for (int i = (int) (noteStartSeconds * sampleRate); i < (int) (noteEndSeconds * sampleRate); ++i)
        audio.setSample (0, i, (float) (0.5 * std::sin (6.283185307179586 * noteHz * i / sampleRate)));
    return audio;
}

struct LogRow
{
    double timeSeconds;
    double frequencyHz;
    // Cents stay as text because a row without pitch has an empty field, which as a number could
    // not be told from 0.
    juce::String note, cents;
};

/** The rows of a tuner log; fails the test when the header or a row is malformed. */
std::vector<LogRow> readLog (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    lines.removeEmptyStrings();
    std::vector<LogRow> rows;

    if (lines.isEmpty())
    {
        // ADD_FAILURE is used because the fatal ASSERT macros only work in functions that return
        // void. The empty result then also fails the row checks of the callers.
        ADD_FAILURE() << "empty log " << file.getFullPathName();
        return rows;
    }

    EXPECT_EQ (lines[0], "time_s,frequency_hz,note,cents");
    for (int i = 1; i < lines.size(); ++i)
    {
        // A row without pitch ends in a comma, as in "0.1,0,--,", and the empty token after it
        // counts as the fourth field.
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", "");
        if (fields.size() != 4)
        {
            ADD_FAILURE() << "row " << i << " has " << fields.size() << " fields: " << lines[i];
            // Skipping a malformed row moves later rows up by one, so a caller that relates index
            // to time has to check the row count first.
            continue;
        }
        rows.push_back ({ fields[0].getDoubleValue(), fields[1].getDoubleValue(), fields[2], fields[3] });
    }

    return rows;
}

//==============================================================================
class RenderToolTunerLog : public ::testing::TestWithParam<std::vector<std::string>>
{
protected:
    // googletest builds a new fixture for each parameter, so the input is written again for every
    // run.
    void SetUp() override { writeAudioFile (scratch / "di.wav", silenceNoteSilence(), sampleRate, 32); }

    ScratchFolder scratch;
};

// However the render is run (block size, latency alignment, a --set that switches the tuner off), the log has
// one row per 0.1 s of input: no pitch in the silences, the note while it sounds.
TEST_P (RenderToolTunerLog, logsOneRowPerTenthOfASecondWithTheNoteWhileItSounds)
{
    juce::StringArray args;
    for (const auto& arg : GetParam())
        args.add (arg);
    args.addArray ({ "--tuner-log", "tuner.csv", "di.wav", "out.wav" });
    SCOPED_TRACE (args.joinIntoString (" "));

    // An older log is replaced, not appended to.
    ASSERT_TRUE ((scratch / "tuner.csv").replaceWithText ("stale\n"));

    const auto result = runRenderTool (args, scratch.getFolder());
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");
    EXPECT_EQ (readAudioFile (scratch / "out.wav").audio.getNumChannels(), 2) << "the audio is rendered as well";

    const auto rows = readLog (scratch / "tuner.csv");
    ASSERT_EQ ((int) rows.size(), expectedRows);

    // A reading needs a whole 4096-sample window of the note, and comes with the next analysis (0.1 s apart).
    const auto settleSeconds = 4096.0 / sampleRate + 0.1 + 0.1;
    auto numNoteRows = 0;

    for (int i = 0; i < expectedRows; ++i)
    {
        const auto& row = rows[(size_t) i];
        SCOPED_TRACE (testing::Message() << "row at " << row.timeSeconds << " s");
        EXPECT_NEAR (row.timeSeconds, (i + 1) * 0.1, 1.0e-9);

        // The settling time is about 0.285 s. Rows up to 1.0 s and from 3.3 s on must be silent
        // and rows 1.3 to 3.0 must show the note; rows 1.1, 1.2, 3.1 and 3.2 fall in neither range
        // and are not checked for pitch.
        const auto isSilent = row.timeSeconds <= noteStartSeconds || row.timeSeconds >= noteEndSeconds + settleSeconds;
        const auto isSounding =
            row.timeSeconds >= noteStartSeconds + settleSeconds && row.timeSeconds <= noteEndSeconds;

        if (isSilent)
        {
            EXPECT_EQ (row.frequencyHz, 0.0);
            EXPECT_EQ (row.note, "--");
            EXPECT_EQ (row.cents, "");
        }
        else if (isSounding)
        {
            ++numNoteRows;
            // The error is measured in cents, so 0.5 allows about 0.03 Hz at 98 Hz.
            EXPECT_NEAR (1200.0 * std::log2 (row.frequencyHz / noteHz), 0.0, 0.5) << row.frequencyHz << " Hz";
            EXPECT_EQ (row.note, "G");
            // An empty string would parse as 0, which is very near the right value for 98 Hz, so
            // it has to be ruled out before the comparison.
            ASSERT_TRUE (row.cents.isNotEmpty());
            // The tolerance covers rounding in the text: three decimals of frequency are worth up
            // to 0.009 cents at 98 Hz, and two decimals of cents add up to 0.005.
            EXPECT_NEAR (row.cents.getDoubleValue(), centsFromNearestNote ((float) row.frequencyHz), 0.02);
        }
    }

    // The sounding range holds 18 rows; this minimum fails the test if that branch is hardly ever
    // reached.
    EXPECT_GE (numNoteRows, 15);
}

INSTANTIATE_TEST_SUITE_P (Runs, RenderToolTunerLog,
                          ::testing::Values (std::vector<std::string> {},
                                             std::vector<std::string> { "--align", "--block", "1000" },
                                             std::vector<std::string> { "--block=64", "--set", "tunerOn=off" }),
                          [] (const ::testing::TestParamInfo<std::vector<std::string>>& param)
                          {
                              std::string args;
                              for (const auto& arg : param.param)
                                  args += arg + " ";
                              // The run without arguments needs a name of its own because
                              // googletest rejects empty parameter names.
                              return args.empty() ? std::string ("defaults") : CaseNames::identifier (args);
                          });

//==============================================================================
struct ReferenceLogCase
{
    const char* name;
    std::vector<const char*> args;
    const char* note;
    double cents;
};

// googletest finds this overload through the argument's namespace and prints the case name where
// it would otherwise dump the raw bytes.
void PrintTo (const ReferenceLogCase& reference, std::ostream* os)
{
    *os << reference.name;
}

class RenderToolTunerReference : public ::testing::TestWithParam<ReferenceLogCase>
{
};

// The log names notes and cents from the tuner's reference: a G 20 cents flat with A4 at 440 Hz is an F#
// 41 cents sharp with A4 at 450 Hz.
TEST_P (RenderToolTunerReference, namesNotesAndCentsFromTheReference)
{
    const auto& param = GetParam();
    ScratchFolder scratch;
    // 20 cents below 98 Hz is about 96.87 Hz.
    const auto toneHz = noteHz * std::pow (2.0, -20.0 / 1200.0);
    juce::AudioBuffer<float> audio (1, (int) (2.0 * sampleRate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, (float) (0.5 * std::sin (6.283185307179586 * toneHz * i / sampleRate)));
    writeAudioFile (scratch / "di.wav", audio, sampleRate, 32);

    juce::StringArray args;
    for (const auto* arg : param.args)
        args.add (arg);
    args.addArray ({ "--tuner-log", "tuner.csv", "di.wav", "out.wav" });
    const auto result = runRenderTool (args, scratch.getFolder());
    ASSERT_EQ (result.exitCode, 0) << result.err;

    auto numNoteRows = 0;
    for (const auto& row : readLog (scratch / "tuner.csv"))
    {
        // The tone starts at time zero, so the first rows fall in the settling time. Rows 0.4 to
        // 2.0 remain, 17 in all, which meets the minimum of 15 below.
        if (row.timeSeconds < 0.4)
            continue;

        SCOPED_TRACE (testing::Message() << "row at " << row.timeSeconds << " s");
        ++numNoteRows;
        EXPECT_EQ (row.note, param.note);
        EXPECT_NEAR (row.cents.getDoubleValue(), param.cents, 0.5);
    }

    EXPECT_GE (numNoteRows, 15);
}

// Raising A4 from 440 to 450 Hz moves every note up 38.9 cents, so the tone lies 58.9 below G,
// which is 41.1 above F#. Lowering it to 430 Hz moves the notes down 39.8 cents and turns -20 into
// 19.8.
INSTANTIATE_TEST_SUITE_P (
    References, RenderToolTunerReference,
    ::testing::Values (ReferenceLogCase { "Standard", {}, "G", -20.0 },
                       ReferenceLogCase { "A4At450", { "--set", "tunerReference=450" }, "F#", 41.1 },
                       ReferenceLogCase { "A4At430", { "--set", "tunerReference=430" }, "G", 19.8 }),
    [] (const ::testing::TestParamInfo<ReferenceLogCase>& caseInfo) { return std::string (caseInfo.param.name); });

//==============================================================================
struct BadLogCase
{
    const char* name;
    std::vector<const char*> args;
    const char* errorPart;
};

void PrintTo (const BadLogCase& badLog, std::ostream* os)
{
    *os << badLog.name;
}

class RenderToolBadTunerLog : public ::testing::TestWithParam<BadLogCase>
{
};

// A log that cannot be written fails before the render, leaving an existing output as it was and no files behind.
TEST_P (RenderToolBadTunerLog, failsBeforeRenderingAndTouchesNothing)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.name);

    ScratchFolder scratch;
    writeAudioFile (scratch / "di.wav", silenceNoteSilence(), sampleRate, 32);
    ASSERT_TRUE ((scratch / "out.wav").replaceWithText ("previous output"));
    ASSERT_TRUE ((scratch / "logdir").createDirectory());
    // Counted after the setup and through subfolders, so a partial log or temporary file left by
    // the tool would change the number.
    const auto filesBefore = scratch.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size();

    const auto result =
        runRenderTool (juce::StringArray (param.args.data(), (int) param.args.size()), scratch.getFolder());
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains (param.errorPart)) << result.err;

    EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), "previous output");
    EXPECT_EQ (scratch.getFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), filesBefore);
}

// NoFileName gives an empty value after the equals sign, while NoValue puts the option last so
// that no argument follows to be taken as its value. The two expect different messages.
INSTANTIATE_TEST_SUITE_P (
    Targets, RenderToolBadTunerLog,
    ::testing::Values (
        BadLogCase { "Directory", { "--tuner-log", "logdir", "di.wav", "out.wav" }, "it is a directory" },
        BadLogCase { "MissingFolder", { "--tuner-log", "nowhere/tuner.csv", "di.wav", "out.wav" }, "does not exist" },
        BadLogCase { "SameAsOutput", { "--tuner-log", "out.wav", "di.wav", "out.wav" }, "same file as the output" },
        BadLogCase { "SameAsInput", { "--tuner-log=di.wav", "di.wav", "out.wav" }, "same file as the input" },
        BadLogCase { "NoFileName", { "--tuner-log=", "di.wav", "out.wav" }, "needs a file name" },
        BadLogCase { "NoValue", { "di.wav", "out.wav", "--tuner-log" }, "needs a value" }),
    [] (const ::testing::TestParamInfo<BadLogCase>& caseInfo) { return std::string (caseInfo.param.name); });

// An empty string from parse() means success. The same options object passes through all three
// calls, so the last check also requires parse() to clear the path set by the call before.
TEST (RenderOptions, tunerLogTakesAFileNameInBothSpellings)
{
    RenderOptions options;
    ASSERT_EQ (RenderOptions::parse ({ "--tuner-log", "a.csv", "in.wav", "out.wav" }, options), "");
    EXPECT_EQ (options.tunerLogPath, "a.csv");
    ASSERT_EQ (RenderOptions::parse ({ "in.wav", "--tuner-log=b.csv", "out.wav" }, options), "");
    EXPECT_EQ (options.tunerLogPath, "b.csv");
    EXPECT_EQ (options.inputPath, "in.wav");
    ASSERT_EQ (RenderOptions::parse ({ "in.wav", "out.wav" }, options), "");
    EXPECT_EQ (options.tunerLogPath, "");
}
} // namespace
