/*
 * Runs the render tool as a separate process and checks its audio, its printed text, its exit
 * codes and what it leaves on disk. Most audio tests write a signal to a scratch folder, let the
 * tool render it, and compare the decoded result bit for bit with the same input put through the
 * processor inside the test. That reference starts from the decoded input file, so both sides see
 * the same samples. The basic fixture makes the folder and its input before each test; the onset
 * and error suites build on it with tables of cases, while the input format suite writes its own
 * files.
 */
#include "CaseNames.h"
#include "RenderToolSupport.h"

#include "processor/QuorleBassStripAudioProcessor.h"
#include "render/ParameterSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace RenderToolSupport;

namespace
{
/** The fixture: a private folder holding a two-second bass DI file "di.wav" at 48 kHz. */
class RenderTool : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    // At 256 samples a block this is 375 full blocks and a last one of 123, so handling of a short
    // final block is tested as well.
    static constexpr int inputLength = 96000 + 123; // not a multiple of any block size used below

    // GoogleTest builds a new fixture object for each test, so the files written here and by the
    // test itself are not shared between tests.
    void SetUp() override
    {
        input = makeBassSignal (1, inputLength, sampleRate);
        writeAudioFile (scratch / "di.wav", input, sampleRate, 32);
        // The generated signal is replaced by what the file decodes to. In-process references then
        // start from the samples the tool will read, and no rounding on the way to disk can break
        // a bit-exact comparison.
        input = readAudioFile (scratch / "di.wav").audio;
    }

    // Relative file names in `args` resolve inside the scratch folder, because it is the child's
    // working folder.
    RunResult run (const juce::StringArray& args, bool stderrOnTerminal = false) const
    {
        return runRenderTool (args, scratch.getFolder(), stderrOnTerminal);
    }

    /** Renders di.wav with `options` into `name` and returns the decoded output; fails the test on errors. */
    juce::AudioBuffer<float> render (juce::StringArray options, const juce::String& name = "out.wav") const
    {
        // `options` is taken by value, so the two file names added here do not reach the caller's
        // list and it can be reused for the next render.
        options.add ("di.wav");
        options.add (name);
        const auto result = run (options);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions work only in functions
        // that return void. After a failed run the function still goes on and returns whatever
        // could be decoded.
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.err, "") << "nothing may be printed on success when stderr is not a terminal";
        return readAudioFile (scratch / name).audio;
    }

    ScratchFolder scratch;
    juce::AudioBuffer<float> input;
};

/** One input file format with its rate, channel count and bit depth. */
struct InputFormatCase
{
    // The extension selects the format the test file is written in, and the name also becomes the
    // name of the test case.
    const char* fileName;
    double sampleRate;
    int numChannels;
    // Passed to the writer of the input file only; the output is expected to be 32-bit whatever
    // stands here.
    int bitsPerSample;
};

// GoogleTest finds this through the argument's namespace and uses it in failure messages in place
// of a dump of the struct's bytes, so it must stay in the same namespace as the struct.
void PrintTo (const InputFormatCase& format, std::ostream* os)
{
    *os << format.fileName << " (" << format.numChannels << " channels, " << format.bitsPerSample << " bits, "
        << format.sampleRate << " Hz)";
}

std::string inputFormatName (const ::testing::TestParamInfo<InputFormatCase>& param)
{
    // GoogleTest accepts only letters, digits and underscores in these names, and a file name has
    // a dot in it.
    return CaseNames::identifier (param.param.fileName);
}

// Does not derive from the basic fixture, since each case writes an input of its own and has no
// use for "di.wav".
class RenderToolInputFormat : public ::testing::TestWithParam<InputFormatCase>
{
};

// Every format the tool reads, at several rates, with multi-channel input: the output is the processor's output
// for channel 0 alone, as stereo 32-bit float at the input's rate and length.
TEST_P (RenderToolInputFormat, rendersChannelZeroThroughTheProcessorAsStereoFloatWavAtTheInputRate)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.fileName);

    ScratchFolder scratch;
    // One second and 77 samples more. At 44100 Hz that is 44177 samples, or 172 blocks of 256 and
    // a last block of 145, so the render ends inside a block.
    const auto length = (int) param.sampleRate + 77;
    writeAudioFile (scratch / param.fileName, makeBassSignal (param.numChannels, length, param.sampleRate),
                    param.sampleRate, param.bitsPerSample);
    // The reference must come from the decoded file and not from the generated signal: rounding to
    // 16 bits and Vorbis coding both change the samples.
    const auto decodedInput = readAudioFile (scratch / param.fileName);
    // Confirms that the file really has the channels the case asks for; otherwise a stereo case
    // could pass on mono input.
    ASSERT_EQ (decodedInput.audio.getNumChannels(), param.numChannels);

    const auto result = runRenderTool ({ param.fileName, "out.wav" }, scratch.getFolder());
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");

    const auto output = readAudioFile (scratch / "out.wav");
    EXPECT_EQ (output.formatName, "WAV file");
    EXPECT_EQ (output.sampleRate, param.sampleRate);
    EXPECT_EQ (output.bitsPerSample, 32u);
    EXPECT_TRUE (output.usesFloatingPointData);
    ASSERT_EQ (output.audio.getNumChannels(), 2);
    ASSERT_EQ (output.audio.getNumSamples(), decodedInput.audio.getNumSamples());
    // Guards against an empty success: two silent buffers would also be bit-identical.
    EXPECT_GT (output.audio.getMagnitude (0, output.audio.getNumSamples()), 0.05f);

    // The reference gets channel 0 alone. If the tool mixed in another channel, its output would
    // differ wherever that channel holds other samples.
    juce::AudioBuffer<float> channelZero (1, decodedInput.audio.getNumSamples());
    channelZero.copyFrom (0, 0, decodedInput.audio, 0, 0, channelZero.getNumSamples());
    EXPECT_TRUE (isBitIdentical (output.audio, renderInProcess (channelZero, param.sampleRate, 256)));
}

// Both AIFF spellings are listed because the tool and the test's writer go by file names. Each
// compressed format appears in mono and in stereo.
INSTANTIATE_TEST_SUITE_P (Formats, RenderToolInputFormat,
                          ::testing::Values (InputFormatCase { "mono16.wav", 48000.0, 1, 16 },
                                             InputFormatCase { "stereo24.wav", 44100.0, 2, 24 },
                                             InputFormatCase { "mono.aif", 96000.0, 1, 24 },
                                             InputFormatCase { "stereo.aiff", 48000.0, 2, 16 },
                                             InputFormatCase { "mono.flac", 44100.0, 1, 24 },
                                             InputFormatCase { "stereo.flac", 88200.0, 2, 16 },
                                             InputFormatCase { "mono.ogg", 48000.0, 1, 16 },
                                             InputFormatCase { "stereo.ogg", 44100.0, 2, 16 }),
                          inputFormatName);

TEST_F (RenderTool, outputIsBitIdenticalForEveryBlockSize)
{
    // Settings that keep every stage busy, so any block-boundary fault in the chain or the tool shows.
    const juce::StringArray settings {
        "--set", "gateThreshold=-30", "--set", "gateRelease=40", "--set", "compThreshold=-40",
        "--set", "drive=14",          "--set", "mix=60",         "--set", "bass=6",
        "--set", "treble=-4"
    };
    // Rendered without --block, so the loop compares each explicit size with the tool's default as
    // well as with the other sizes.
    const auto reference = render (settings, "default.wav");
    ASSERT_EQ (reference.getNumSamples(), inputLength);

    // 1 and 65536 are the ends of the accepted range; 0 and 65537 are refused in the error cases.
    // The odd sizes put block edges at uneven places, and 65536 splits the input into one full
    // block and one of 30587 samples.
    for (const auto blockSize : { 1, 2, 7, 64, 255, 1000, 4096, 65535, 65536 })
    {
        SCOPED_TRACE ("block " + juce::String (blockSize));
        // A new copy each time round, so that only one --block option is on the command line.
        auto options = settings;
        options.add ("--block");
        options.add (juce::String (blockSize));
        EXPECT_TRUE (isBitIdentical (render (options), reference));
    }
}

TEST_F (RenderTool, settingsApplyInOwnUnitsAfterTheStateFile)
{
    // A state file as the app saves it: the processor's state blob and nothing else.
    {
        // The processor lives only in this inner scope. The renders below can get its settings
        // from the file alone.
        QuorleBassStripAudioProcessor saved;
        setParameter (saved, "drive", 20.0f);
        setParameter (saved, "output", -6.0f);
        setParameter (saved, "eqOn", 0.0f);
        juce::MemoryBlock blob;
        saved.getStateInformation (blob);
        ASSERT_TRUE ((scratch / "QuorleBassStrip.state").replaceWithData (blob.getData(), blob.getSize()));
    }

    // No --set is given, so the three stored values are the only difference from the defaults on
    // both sides.
    const auto fromState = render ({ "--state", "QuorleBassStrip.state" });
    EXPECT_TRUE (isBitIdentical (fromState, renderInProcess (input, sampleRate, 256,
                                                             [] (juce::AudioProcessor& processor)
                                                             {
                                                                 setParameter (processor, "drive", 20.0f);
                                                                 setParameter (processor, "output", -6.0f);
                                                                 setParameter (processor, "eqOn", 0.0f);
                                                             })));

    // The file says drive 20, output -6 and EQ off. The options change drive to 3.5 and turn the
    // EQ back on, while output has no option and must keep its -6 from the file.
    const auto overridden = render ({ "--state", "QuorleBassStrip.state", "--set", "drive=3.5", "--set", "eqOn=on" });
    EXPECT_TRUE (isBitIdentical (overridden, renderInProcess (input, sampleRate, 256,
                                                              [] (juce::AudioProcessor& processor)
                                                              {
                                                                  setParameter (processor, "drive", 3.5f);
                                                                  // The EQ is not set here because it is on by
                                                                  // default, which is the state the option has to
                                                                  // restore.
                                                                  setParameter (processor, "output", -6.0f);
                                                              })));
    // Shows that the options had an audible effect; without this the comparison above could not
    // tell an override from a file that was ignored.
    EXPECT_FALSE (isBitIdentical (overridden, fromState));

    // The range ends themselves are inside the range.
    EXPECT_TRUE (isBitIdentical (render ({ "--set", "output=-24", "--set", "gateThreshold=-10" }),
                                 renderInProcess (input, sampleRate, 256,
                                                  [] (juce::AudioProcessor& processor)
                                                  {
                                                      // The lowest output level, while the gate threshold
                                                      // below takes its highest value, so one lower and
                                                      // one upper end are tried.
                                                      setParameter (processor, "output", -24.0f);
                                                      setParameter (processor, "gateThreshold", -10.0f);
                                                  })));
}

TEST_F (RenderTool, switchesTakeEveryOnAndOffSpelling)
{
    const auto off =
        renderInProcess (input, sampleRate, 256,
                         [] (juce::AudioProcessor& processor) { setParameter (processor, "distortionOn", 0.0f); });
    const auto on = renderInProcess (input, sampleRate, 256);
    // The switch has to change the sound of this input. If it did not, the comparisons below would
    // pass for a word that was read the wrong way round.
    ASSERT_FALSE (isBitIdentical (on, off));

    for (const auto* word : { "off", "false", "0", "OFF", "False" })
    {
        SCOPED_TRACE (word);
        // The default is on, so a single option is enough here: a word that had no effect would
        // give the `on` render and fail.
        EXPECT_TRUE (isBitIdentical (render ({ "--set", juce::String ("distortionOn=") + word }), off));
    }

    for (const auto* word : { "on", "true", "1", "On", "TRUE" })
    {
        SCOPED_TRACE (word);
        // The switch is first turned off because on is the default, and an ignored word would
        // otherwise go unnoticed. This also relies on the later of two settings for the same ID
        // winning.
        EXPECT_TRUE (isBitIdentical (
            render ({ "--set", "distortionOn=off", "--set", juce::String ("distortionOn=") + word }), on));
    }
}

// With the downtune on, --align drops exactly the latency the selected engine reports, sample for sample.
TEST_F (RenderTool, alignDropsTheReportedLatencyAndKeepsTheInputLength)
{
    // Pairs the word the command line takes for an engine with the number the parameter stores for
    // it, so the tool and the in-process processor can be set alike.
    struct Engine
    {
        const char* name;
        float storedValue;
    };
    for (const auto& [name, storedValue] :
         { Engine { "live", 0.0f }, Engine { "studio", 1.0f }, Engine { "spectral", 2.0f } })
    {
        SCOPED_TRACE (name);
        // The init capture copies the value into the lambda. C++17 does not allow a structured
        // binding to be captured by its name alone.
        auto setUp = [storedValue = storedValue] (juce::AudioProcessor& processor)
        {
            setParameter (processor, "downTuneOn", 1.0f);
            setParameter (processor, "downTuneStudio", storedValue);
        };

        // A processor used only to ask for the latency. It gets its settings first and is then
        // prepared at the render's rate, so the number belongs to this engine at this rate.
        QuorleBassStripAudioProcessor probe;
        setUp (probe);
        probe.prepareToPlay (sampleRate, 256);
        const auto latency = probe.getLatencySamples();
        // With no latency the aligned and plain renders would be the same, and the test would
        // prove nothing about --align.
        ASSERT_GT (latency, 0);

        const juce::StringArray engine { "--set", "downTuneOn=on", "--set", juce::String ("downTuneStudio=") + name };
        const auto plain = render (engine, "plain.wav");
        auto alignArgs = engine;
        alignArgs.add ("--align");
        const auto aligned = render (alignArgs, "aligned.wav");
        ASSERT_EQ (plain.getNumSamples(), inputLength);
        // Dropping samples at the start must not shorten the file; the tool has to render past the
        // end of the input to fill it up again.
        ASSERT_EQ (aligned.getNumSamples(), inputLength);

        // Aligned output is the processor's output for the input followed by `latency` samples of silence, with
        // the first `latency` samples dropped.
        juce::AudioBuffer<float> padded (1, inputLength + latency);
        // The extra samples must be true silence, as a new AudioBuffer does not clear its memory.
        // They push the delayed end of the input out of the processor.
        padded.clear();
        padded.copyFrom (0, 0, input, 0, 0, inputLength);
        const auto full = renderInProcess (padded, sampleRate, 256, setUp);
        // With a latency of 100, for example, `full` has 96223 samples. Sample 0 here is its
        // sample 100, and the last one here, 96122, is its last, 96222.
        juce::AudioBuffer<float> expected (2, inputLength);
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, 0, full, ch, latency, inputLength);

        EXPECT_TRUE (isBitIdentical (aligned, expected));
        // Without --align the file begins with the delay and stops at the input's length, so the
        // last `latency` samples of `full` are cut off. One in-process render thus serves both
        // comparisons.
        juce::AudioBuffer<float> unaligned (2, inputLength);
        for (int ch = 0; ch < 2; ++ch)
            unaligned.copyFrom (ch, 0, full, ch, 0, inputLength);
        EXPECT_TRUE (isBitIdentical (plain, unaligned));
    }
}

//==============================================================================
/** One downtune setting for --align: the --set options, and whether the render is delayed at all. */
struct AlignCase
{
    // Used unchanged as the name of the test case, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Option and value in turn: "--set" at even indexes and ID=VALUE at odd ones. The test depends
    // on this order when it applies the values to its own processor.
    std::vector<const char*> settings;
    // States the expectation independently of the processor. When false, the onset must stay in
    // place with and without --align.
    bool isDelayed;
    /** How far the burst's edge may move: a spectral engine's window spreads an onset over a frame, so a
        64th of the studio engine's frame for it. */
    int toleranceSamples = 16;
};

void PrintTo (const AlignCase& align, std::ostream* os)
{
    *os << align.name;
}

// Takes the parameter through WithParamInterface because RenderTool already derives from Test;
// TestWithParam would add a second Test base.
class RenderToolAlign : public RenderTool,
                        public ::testing::WithParamInterface<AlignCase>
{
};

// What --align is for: a re-amp lines up with the DI, so a note starts where it started in the input, whether the
// downtune (and so its latency) is on or off; without --align the note comes as late as the render delays it.
TEST_P (RenderToolAlign, aToneBurstStartsWhereTheInputStartsIt)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.name);

    QuorleBassStripAudioProcessor probe;
    // Starts at 1 and goes in steps of 2 to skip each "--set". With the studio settings it applies
    // index 1, "downTuneOn=on", and index 3, "downTuneStudio=studio".
    for (size_t i = 1; i < param.settings.size(); i += 2)
        ASSERT_TRUE (ParameterSettings::applySetting (probe.parameters, param.settings[i]).wasOk()) << param.settings[i];
    probe.prepareToPlay (sampleRate, 256);
    // For a case without delay the expected shift is fixed at 0, so the probe's own answer cannot
    // hide a shift that should not be there.
    const auto delay = param.isDelayed ? probe.getLatencySamples() : 0;
    if (param.isDelayed)
    {
        ASSERT_GT (delay, 0);
    }

    // The onset: the first sample above half the burst's steady level (its middle's peak), where a tone smeared by a
    // window symmetric in time crosses as the input does. A 440 Hz burst has a short period, so where in its cycle a
    // lowered tone starts moves this by a few samples only.
    constexpr int burstLength = 9600;
    // `burstStart` only says where to measure the steady level: for 4801 that is samples 8001 to
    // 11200, away from both edges. The search itself covers the whole buffer, so sound that comes
    // too early is found too.
    auto onsetOf = [] (const juce::AudioBuffer<float>& audio, int burstStart)
    {
        const auto steadyLevel = audio.getMagnitude (0, burstStart + burstLength / 3, burstLength / 3);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (0, i)) > 0.5f * steadyLevel)
                return i;
        // No sample passed the threshold, as with silence, where the level is 0 and nothing lies
        // above it. The value is far from the expected onsets, so the caller's check fails.
        return -1;
    };

    // Bursts starting at two places, the first one not on any block or frame boundary.
    for (const auto onsetSample : { 4801, 24000 })
    {
        SCOPED_TRACE ("onset at " + juce::String (onsetSample));
        // Mono, with silence on both sides of the burst, so the first loud sample can only belong
        // to its start.
        juce::AudioBuffer<float> burst (1, inputLength);
        burst.clear();
        // The phase counts from the onset, so the tone starts at zero. 9600 samples at 440 Hz are
        // 88 whole cycles, so it also ends at a zero crossing, without a click.
        for (int i = onsetSample; i < onsetSample + burstLength; ++i)
            burst.setSample (0, i,
                             0.5f
                                 * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) (i - onsetSample)
                                             / (float) sampleRate));
        writeAudioFile (scratch / "burst.wav", burst, sampleRate, 32);
        const auto inputOnset = onsetOf (burst, onsetSample);
        // A sine reaches half its peak after a twelfth of a cycle. The period is about 109
        // samples, so the crossing is expected some 10 samples after the onset, inside the limit
        // of 12.
        ASSERT_NEAR (inputOnset, onsetSample, 12);

        for (const auto align : { false, true })
        {
            SCOPED_TRACE (align ? "aligned" : "not aligned");
            // The other stages are turned off so that the measured edge is shaped by the downtune
            // alone, not by a gate opening or a compressor reacting.
            juce::StringArray args { "--set", "gateOn=off",       "--set", "compressorOn=off",
                                     "--set", "distortionOn=off", "--set", "eqOn=off" };
            for (const auto* setting : param.settings)
                args.add (setting);
            if (align)
                args.add ("--align");
            // The same output name is used for each render in this test, so it must be decoded
            // before the next one runs.
            args.addArray ({ "burst.wav", "burst-out.wav" });
            const auto result = run (args);
            ASSERT_EQ (result.exitCode, 0) << result.err;

            const auto rendered = readAudioFile (scratch / "burst-out.wav").audio;
            ASSERT_EQ (rendered.getNumSamples(), inputLength);
            // With a delay of 1000, an input onset at 4811 is expected at 5811 without --align and
            // at 4811 with it. The place where the steady level is measured moves by the same
            // amount, so it stays inside the delayed burst.
            EXPECT_NEAR (onsetOf (rendered, onsetSample + (align ? 0 : delay)), inputOnset + (align ? 0 : delay),
                         param.toleranceSamples);
        }
    }
}

// The first and last cases keep the downtune off; the last also selects the studio engine, since
// choosing an engine must not add delay by itself. The studio engine alone gets a wider tolerance
// of 64 samples.
INSTANTIATE_TEST_SUITE_P (
    Downtune, RenderToolAlign,
    ::testing::Values (
        AlignCase { "off", { "--set", "downTuneOn=off" }, false },
        AlignCase { "on_live_by_default", { "--set", "downTuneOn=on" }, true },
        AlignCase { "on_spectral", { "--set", "downTuneOn=on", "--set", "downTuneStudio=spectral" }, true },
        AlignCase { "on_studio", { "--set", "downTuneOn=on", "--set", "downTuneStudio=studio" }, true, 64 },
        AlignCase { "studio_chosen_but_off", { "--set", "downTuneOn=off", "--set", "downTuneStudio=studio" }, false }),
    [] (const ::testing::TestParamInfo<AlignCase>& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (RenderTool, listPrintsEveryParameterWithRangeDefaultAndUnit)
{
    const auto result = run ({ "--list" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");

    // The trailing newline is trimmed so that it cannot add an empty line to the count.
    auto lines = juce::StringArray::fromLines (result.out.trimEnd());
    QuorleBassStripAudioProcessor processor;
    // One header line plus one row for each parameter. Adding a parameter to the processor needs
    // no change here.
    ASSERT_EQ (lines.size(), processor.getParameters().size() + 1);
    EXPECT_TRUE (lines[0].startsWith ("ID"));

    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        // The base parameter type has no ID, so the cast is needed to reach it.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        ASSERT_NE (parameter, nullptr);
        const auto& line = lines[i + 1];
        SCOPED_TRACE (line.toStdString());
        // The space after the ID makes sure that the whole ID was printed and not a longer one
        // that begins the same way.
        EXPECT_TRUE (line.startsWith (parameter->getParameterID() + " "));
        EXPECT_TRUE (line.contains (parameter->getName (100)));
        // Switches and choices may have no unit; their rows then end with the default value.
        if (parameter->getLabel().isNotEmpty())
        {
            EXPECT_TRUE (line.endsWith (" " + parameter->getLabel()));
        }
    }

    // Spot checks of whole rows, a skewed float, a signed one and a switch.
    EXPECT_TRUE (lines.contains ("gateRelease     Gate Release      20 to 500, step 1           150       ms"));
    // StringArray::contains compares whole strings, so these checks also fix the column widths and
    // the way numbers are written. A longer ID or name that widens a column means updating all
    // four rows.
    EXPECT_TRUE (lines.contains ("output          Output            -24 to 12, step 0.1         0         dB"));
    EXPECT_TRUE (lines.contains ("gateOn          Gate On           off | on                    on"));
    // The same three words are accepted by --set, as the latency test shows, so the list doubles
    // as a guide to valid values.
    EXPECT_TRUE (lines.contains ("downTuneStudio  Downtune Engine   live | studio | spectral    live"));
}

TEST_F (RenderTool, helpGoesToStdoutAndNamesEveryOption)
{
    const auto result = run ({ "--help" });
    ASSERT_EQ (result.exitCode, 0);
    // Help that was asked for is normal output, so it can be piped and leaves stderr empty.
    EXPECT_EQ (result.err, "");
    EXPECT_TRUE (result.out.startsWith ("Usage: quorle-render [options] INPUT OUTPUT"));
    for (const auto* option : { "--state", "--set", "--block", "--bits", "--align", "--tuner-log", "--allow-truncated",
                                "--quiet", "--list", "--version", "--help" })
        EXPECT_TRUE (result.out.contains (option)) << option;
}

TEST_F (RenderTool, drawsProgressOnlyOnATerminalUnlessQuiet)
{
    // The second argument makes the child's stderr a pseudo-terminal, which is what turns the
    // progress display on.
    const auto onTerminal = run ({ "di.wav", "out.wav" }, true);
    ASSERT_EQ (onTerminal.exitCode, 0) << onTerminal.err;
    EXPECT_TRUE (onTerminal.err.contains ("100%")) << onTerminal.err;
    EXPECT_TRUE (onTerminal.err.contains ("\r"));

    // Still on a terminal, so the silence here can only come from --quiet.
    const auto quiet = run ({ "--quiet", "di.wav", "quiet.wav" }, true);
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ (quiet.err, "");

    // Showing progress must not influence the audio.
    EXPECT_TRUE (
        isBitIdentical (readAudioFile (scratch / "out.wav").audio, readAudioFile (scratch / "quiet.wav").audio));
}

TEST_F (RenderTool, replacesAnExistingOutputAndWritesThroughALink)
{
    // Rendered to a name that does not exist yet, as the reference for the two renders that
    // replace something.
    const auto expected = render ({}, "fresh.wav");

    ASSERT_TRUE ((scratch / "old.wav").replaceWithText ("an earlier render"));
    // An unusual mode, so that it can be told from the 0644 that a newly created file commonly
    // gets.
    ASSERT_EQ (::chmod ((scratch / "old.wav").getFullPathName().toRawUTF8(), 0640), 0);
    EXPECT_TRUE (isBitIdentical (render ({}, "old.wav"), expected));
    struct stat replaced;
    ASSERT_EQ (::stat ((scratch / "old.wav").getFullPathName().toRawUTF8(), &replaced), 0);
    // The mask removes the file type bits from st_mode and keeps the permission bits to compare.
    EXPECT_EQ (replaced.st_mode & 07777, 0640u) << "a replaced file keeps its permissions";

    // A link as OUTPUT stays a link; the file it points to gets the render.
    ASSERT_TRUE ((scratch / "renders").createDirectory());
    ASSERT_TRUE ((scratch / "renders/take.wav").replaceWithText ("an earlier render"));
    // The file the call is made on is the target, and the argument is the link to create.
    ASSERT_TRUE ((scratch / "renders/take.wav").createSymbolicLink (scratch / "latest.wav", true));
    EXPECT_TRUE (isBitIdentical (render ({}, "latest.wav"), expected));
    // Renaming a finished file over the link's own name would turn it into a regular file and
    // leave the target with its old content.
    EXPECT_TRUE ((scratch / "latest.wav").isSymbolicLink());
    EXPECT_TRUE (isBitIdentical (readAudioFile (scratch / "renders/take.wav").audio, expected));

    juce::StringArray leftovers;
    // Searches subfolders too, because a temporary file for the linked output could have been made
    // next to its target in "renders".
    for (const auto& entry : juce::RangedDirectoryIterator (scratch.getFolder(), true, "*.tmp"))
        leftovers.add (entry.getFile().getFullPathName());
    EXPECT_TRUE (leftovers.isEmpty()) << leftovers.joinIntoString (" ");
}

TEST_F (RenderTool, interruptedRenderLeavesNoTemporaryFileAndTheOldOutput)
{
    // Thirty seconds in single-sample blocks renders for long enough to be caught while the temporary file exists.
    writeAudioFile (scratch / "long.wav", makeBassSignal (1, 30 * (int) sampleRate, sampleRate), sampleRate, 16);
    // Plain text stands in for earlier results, so a partial overwrite is easy to detect. All four
    // runs share these files, as each run must leave them unchanged.
    ASSERT_TRUE ((scratch / "old.wav").replaceWithText ("an earlier render"));
    ASSERT_TRUE ((scratch / "old.csv").replaceWithText ("an earlier log"));

    // With a tuner log there are two temporary files, and both must go.
    for (const auto withLog : { false, true })
        for (const auto signalNumber : { SIGINT, SIGTERM })
        {
            SCOPED_TRACE ("signal " + juce::String (signalNumber) + (withLog ? " with a tuner log" : ""));
            // Thirty seconds at 48 kHz are 1,440,000 blocks of one sample.
            juce::StringArray args { "--block", "1", "long.wav", "old.wav" };
            if (withLog)
                args.addArray ({ "--tuner-log", "old.csv" });
            // Started without waiting, so the test can watch the folder while the child is
            // rendering.
            const auto pid = startRenderTool (args, scratch.getFolder());
            ASSERT_GT (pid, 0);

            auto findTemporaryFiles = [this]
            { return scratch.getFolder().findChildFiles (juce::File::findFiles, false, "*.tmp"); };

            // waitid with WNOWAIT sees an exit without reaping the child, so its status is still there to check.
            auto hasExited = [pid]
            {
                // Zeroed first because WNOHANG also returns 0 while the child is still running.
                // si_pid is then 0, and only an exited child puts its own ID there. A failing
                // waitid counts as exited, which ends the loop below.
                siginfo_t info {};
                return ::waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
            };

            const auto numExpected = withLog ? 2 : 1;
            juce::Array<juce::File> temporaryFiles;
            // Polls until the expected files are there or the child has gone. The second condition
            // keeps the loop from waiting for files that can no longer appear.
            while (temporaryFiles.size() < numExpected && ! hasExited())
            {
                temporaryFiles = findTemporaryFiles();
                juce::Thread::sleep (1);
            }

            ASSERT_EQ (temporaryFiles.size(), numExpected) << "the render ended before it could be interrupted";
            ::kill (pid, signalNumber);
            // 130 for SIGINT (2) and 143 for SIGTERM (15). This wait also makes sure the child has
            // ended before the folder is checked.
            EXPECT_EQ (waitForRenderTool (pid), 128 + signalNumber);
            for (const auto& file : temporaryFiles)
                EXPECT_FALSE (file.exists()) << file.getFullPathName();
            // Besides the files seen earlier, this catches any temporary file made between the
            // last poll and the signal.
            EXPECT_TRUE (findTemporaryFiles().isEmpty());
            // The old content is still there because the output name gets the new render only once
            // it is complete.
            EXPECT_EQ ((scratch / "old.wav").loadFileAsString(), "an earlier render");
            EXPECT_EQ ((scratch / "old.csv").loadFileAsString(), "an earlier log");
        }
}

//==============================================================================
/** A command line that must fail. `prepare` plants the fault in the folder, which already holds "di.wav" and an
    existing "old.wav"; `expectedText` is part of the one error line. The cases are statics that outlive JUCE's
    leak detector, so they hold no JUCE objects. */
struct ErrorCase
{
    // Free text here; it is reduced to lowercase letters and underscores for the test name. Two
    // names that differ only in digits or punctuation would collide.
    const char* name;
    // Empty when the command line alone is at fault.
    std::function<void (const juce::File& folder)> prepare;
    std::vector<const char*> args;
    // Only a part of the message, so the rest of the wording can change without breaking the case.
    const char* expectedText;
};

void PrintTo (const ErrorCase& error, std::ostream* os)
{
    *os << error.name;
}

class RenderToolError : public RenderTool,
                        public ::testing::WithParamInterface<ErrorCase>
{
};

// Every refused command leaves one line on stderr, a non-zero exit, the folder exactly as it was (no output, no
// temporary file) and any existing output untouched.
TEST_P (RenderToolError, failsWithOneLineAndLeavesEveryFileAsItWas)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.name);

    const juce::String oldContent = "an earlier render that must survive";
    // Written before `prepare` runs, so a case can count on the file being there.
    ASSERT_TRUE ((scratch / "old.wav").replaceWithText (oldContent));
    // Calling an empty std::function throws, hence the check.
    if (param.prepare)
        param.prepare (scratch.getFolder());

    // Describes the folder as one string of relative paths with sizes, subfolders included. The
    // names are sorted because a directory is not read in any fixed order.
    auto listFolder = [this]
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator (scratch.getFolder(), true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (scratch.getFolder()) + ":"
                       + juce::String (entry.getFileSize()));
        names.sort (false);
        return names.joinIntoString (" ");
    };
    // Taken after `prepare`, so the planted files, links and nodes are part of the state that must
    // not change.
    const auto before = listFolder();
    // The listing holds sizes only, so the content is kept separately. It matters most where the
    // input is also named as the output.
    const auto inputBytes = (scratch / "di.wav").loadFileAsString();

    const auto result = run (juce::StringArray (param.args.data(), (int) param.args.size()));
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.err.startsWith ("quorle-render: ")) << result.err;
    EXPECT_TRUE (result.err.contains (param.expectedText)) << result.err;
    EXPECT_TRUE (result.err.endsWith ("\n"));
    // Together with the check for a final newline, this allows exactly one complete line.
    EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
    // The error must not end up on stdout, where a program reading a WAV stream would take it for
    // audio.
    EXPECT_EQ (result.out, "");

    EXPECT_EQ (listFolder(), before);
    EXPECT_EQ ((scratch / "old.wav").loadFileAsString(), oldContent);
    EXPECT_EQ ((scratch / "di.wav").loadFileAsString(), inputBytes);
}

// Returns void so that ASSERT can be used. A failure is recorded but ends only this function, not
// its caller.
void writeText (const juce::File& file, const char* text)
{
    ASSERT_TRUE (file.replaceWithText (text));
}

/** A device node (the null device's numbers) or a FIFO; root may make both. */
void makeNode (const juce::File& folder, const char* name, mode_t type)
{
    // The device number matters only for a character device and is ignored for a FIFO. On Linux
    // making a device node needs privileges that a FIFO does not, so without them those cases fail
    // here.
    ASSERT_EQ (::mknod (folder.getChildFile (name).getFullPathName().toRawUTF8(), type | 0666,
                        type == S_IFCHR ? makedev (1, 3) : 0),
               0)
        << std::strerror (errno);
}

// Most cases name "old.wav" as the output, so a tool that opened its output before checking the
// arguments would destroy the content being watched. Range cases go just past the limit, such as
// 24.1 for a maximum of 24.
INSTANTIATE_TEST_SUITE_P (
    Cases, RenderToolError,
    ::testing::Values (
        ErrorCase { "missing input", {}, { "none.wav", "old.wav" }, "no such file" },
        ErrorCase { "text file as input",
                    [] (const juce::File& folder) { writeText (folder.getChildFile ("notes.wav"), "not audio"); },
                    { "notes.wav", "old.wav" },
                    "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        ErrorCase { "folder as input",
                    [] (const juce::File& folder) { folder.getChildFile ("takes.wav").createDirectory(); },
                    { "takes.wav", "old.wav" },
                    "cannot read input" },
        ErrorCase {
            "unknown parameter", {}, { "--set", "volume=3", "di.wav", "old.wav" }, "unknown parameter ID 'volume'" },
        ErrorCase { "unparsable value", {}, { "--set", "drive=loud", "di.wav", "old.wav" }, "not a number" },
        ErrorCase { "value with a unit", {}, { "--set", "drive=5dB", "di.wav", "old.wav" }, "not a number" },
        ErrorCase { "empty value", {}, { "--set", "drive=", "di.wav", "old.wav" }, "not a number" },
        ErrorCase { "not-a-number value", {}, { "--set", "drive=nan", "di.wav", "old.wav" }, "not a number" },
        ErrorCase { "value above range", {}, { "--set", "drive=24.1", "di.wav", "old.wav" }, "from 0 to 24" },
        ErrorCase {
            "value below range", {}, { "--set", "gateThreshold=-80.5", "di.wav", "old.wav" }, "from -80 to -10" },
        ErrorCase { "bad switch word", {}, { "--set", "gateOn=yes", "di.wav", "old.wav" }, "on/off" },
        ErrorCase { "switch given a level", {}, { "--set", "eqOn=0.7", "di.wav", "old.wav" }, "on/off" },
        ErrorCase { "setting without value", {}, { "--set", "drive", "di.wav", "old.wav" }, "ID=VALUE" },
        ErrorCase { "block size zero", {}, { "--block", "0", "di.wav", "old.wav" }, "block size" },
        ErrorCase { "block size above limit", {}, { "--block", "65537", "di.wav", "old.wav" }, "block size" },
        ErrorCase { "block size negative", {}, { "--block=-4", "di.wav", "old.wav" }, "block size" },
        ErrorCase { "block size not a number", {}, { "--block", "12k", "di.wav", "old.wav" }, "block size" },
        ErrorCase { "block size missing", {}, { "di.wav", "old.wav", "--block" }, "needs a value" },
        ErrorCase { "unknown option", {}, { "--fast", "di.wav", "old.wav" }, "unknown option '--fast'" },
        ErrorCase { "output missing", {}, { "di.wav" }, "expected INPUT and OUTPUT" },
        ErrorCase {
            "missing state file", {}, { "--state", "none.state", "di.wav", "old.wav" }, "cannot read state file" },
        ErrorCase { "foreign state file",
                    [] (const juce::File& folder) { writeText (folder.getChildFile ("x.state"), "<PARAMETERS/>"); },
                    { "--state", "x.state", "di.wav", "old.wav" },
                    "is not a state file" },
        ErrorCase { "output same path as input", {}, { "di.wav", "./di.wav" }, "same file as the input" },
        ErrorCase { "output a link to the input",
                    [] (const juce::File& folder) {
                        // Here the output is the link; writing through it would overwrite the
                        // input while it is being read.
                        ASSERT_TRUE (
                            folder.getChildFile ("di.wav").createSymbolicLink (folder.getChildFile ("link.wav"), true));
                    },
                    { "di.wav", "link.wav" },
                    "same file as the input" },
        ErrorCase { "input a link to the output",
                    [] (const juce::File& folder) {
                        // The same link with the roles exchanged: the input is the link and the
                        // output is the real file, so both names have to be resolved before they
                        // are compared.
                        ASSERT_TRUE (
                            folder.getChildFile ("di.wav").createSymbolicLink (folder.getChildFile ("link.wav"), true));
                    },
                    { "link.wav", "di.wav" },
                    "same file as the input" },
        ErrorCase { "output a hard link to the input",
                    [] (const juce::File& folder)
                    {
                        // A hard link is a second name for the same file and has nothing to
                        // resolve, so comparing paths cannot reveal it; the identity of the file
                        // itself has to be compared.
                        ASSERT_EQ (::link (folder.getChildFile ("di.wav").getFullPathName().toRawUTF8(),
                                           folder.getChildFile ("hard.wav").getFullPathName().toRawUTF8()),
                                   0);
                    },
                    { "di.wav", "hard.wav" },
                    "same file as the input" },
        ErrorCase { "output a folder",
                    [] (const juce::File& folder) { folder.getChildFile ("out.wav").createDirectory(); },
                    { "di.wav", "out.wav" },
                    "is a directory" },
        ErrorCase { "output inside a regular file",
                    [] (const juce::File& folder)
                    { writeText (folder.getChildFile ("plain"), "a file, not a folder"); },
                    { "di.wav", "plain/out.wav" },
                    "cannot write output" },
        ErrorCase { "output in a missing folder", {}, { "di.wav", "missing/out.wav" }, "its folder does not exist" },
        // Outputs that are not regular files are refused before rendering, and stay what they are.
        ErrorCase { "output a character device",
                    [] (const juce::File& folder) { makeNode (folder, "mynull.wav", S_IFCHR); },
                    { "di.wav", "mynull.wav" },
                    "it is a character device, not a regular file" },
        ErrorCase { "output a character device without extension",
                    [] (const juce::File& folder) { makeNode (folder, "mynull", S_IFCHR); },
                    { "di.wav", "mynull" },
                    "cannot tell the output format of 'mynull'" },
        ErrorCase { "output a named pipe",
                    [] (const juce::File& folder) { makeNode (folder, "pipe.wav", S_IFIFO); },
                    { "di.wav", "pipe.wav" },
                    "it is a named pipe, not a regular file" },
        ErrorCase { "output a link to a device",
                    [] (const juce::File& folder) {
                        // The name ends in a supported extension, so the format check passes and
                        // the refusal has to come from following the link to the device.
                        ASSERT_TRUE (
                            juce::File ("/dev/null").createSymbolicLink (folder.getChildFile ("null.flac"), true));
                    },
                    { "di.wav", "null.flac" },
                    "it is a character device, not a regular file" },
        ErrorCase { "tuner log a character device",
                    [] (const juce::File& folder) { makeNode (folder, "mynull.csv", S_IFCHR); },
                    { "--tuner-log", "mynull.csv", "di.wav", "old.wav" },
                    "tuner log: cannot write output" },
        ErrorCase { "tuner log a named pipe",
                    [] (const juce::File& folder) { makeNode (folder, "log", S_IFIFO); },
                    { "--tuner-log", "log", "di.wav", "old.wav" },
                    "it is a named pipe, not a regular file" },
        // The output's format comes from its name, and a name that names none is refused.
        ErrorCase { "output as mp3",
                    {},
                    { "di.wav", "old.mp3" },
                    "(.mp3 is not supported); use .wav, .flac, .aiff, .aif, .ogg, or - for a WAV stream" },
        ErrorCase {
            "output without extension", {}, { "di.wav", "reamped" }, "cannot tell the output format of 'reamped'" },
        ErrorCase { "output with a trailing dot", {}, { "di.wav", "out." }, "cannot tell the output format" },
        ErrorCase {
            "bits for ogg", {}, { "--bits", "16", "di.wav", "out.ogg" }, "not available for Ogg Vorbis output" },
        ErrorCase { "bits 32 for flac",
                    {},
                    { "--bits", "32", "di.wav", "out.flac" },
                    "not available for FLAC output (16, 24)" },
        ErrorCase { "bits 20", {}, { "--bits", "20", "di.wav", "out.wav" }, "bit depth must be 16, 24 or 32" },
        ErrorCase { "bits missing", {}, { "di.wav", "out.wav", "--bits" }, "needs a value" },
        ErrorCase { "empty standard input", {}, { "-", "out.wav" }, "cannot read input 'standard input'" }),
    [] (const ::testing::TestParamInfo<ErrorCase>& testInfo)
    {
        // Digits and hyphens are dropped and spaces become underscores: "not-a-number value" turns
        // into "notanumber_value" and "bits 32 for flac" into "bits__for_flac". The results must
        // differ from each other, as GoogleTest rejects duplicate names.
        return juce::String (testInfo.param.name)
            .retainCharacters ("abcdefghijklmnopqrstuvwxyz ")
            .replace (" ", "_")
            .toStdString();
    });
} // namespace
