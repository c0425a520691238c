/*
 * Records synthetic bass takes with RecordEngine in a scratch home folder, decodes the exported
 * Ogg file and compares it with the input. Typically makeBassTake builds the signal, recordTake or
 * pushInBlocks feeds it to the engine, and decodeOnlyOgg or decodeOgg reads the result back. The
 * checks run straight after stopRecording without waiting, so they need the export to be complete
 * when it returns. The table-driven suites pair a case struct with a fixture and a list of values.
 * The normalisation rule alone is tested without an engine, through a static function of
 * TakeExporter.
 */
#include "RecordingTestSupport.h"

#include "recording/TakeExporter.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <regex>

using namespace recording_test;

namespace
{
class RecordEngineTest : public RecordingTest
{
protected:
    /** Decodes the one Ogg file of the strip folder. */
    DecodedOgg decodeOnlyOgg (bool readAudio = true) const
    {
        const auto files = oggFiles();
        // An ASSERT cannot be used in a function that returns a value, so a wrong count is only
        // recorded here. The test below then keeps files[0] from being read when the list is
        // empty.
        EXPECT_EQ (files.size(), 1);
        return files.isEmpty() ? DecodedOgg {} : decodeOgg (files[0], readAudio);
    }
};

/** Checks that the decoded file is the take scaled by expectedGain: peak and level within 0.3 dB and
    the waveform matching on each channel. */
void expectMatchesScaledTake (const DecodedOgg& decoded, const juce::AudioBuffer<float>& take, float expectedGain)
{
    // A failed ASSERT leaves this helper but not the test that called it, so checks after the call
    // still run.
    ASSERT_TRUE (decoded.opened);
    // The lengths must agree before anything else, because n taken from the input is used to read
    // the decoded buffer too.
    ASSERT_EQ (decoded.lengthFrames, take.getNumSamples());
    const auto n = take.getNumSamples();

    // One peak is taken over both channels, as one gain is expected for the whole take. A take
    // peaking at 0.5 with a gain of normalisedPeak / 0.5 must come out at normalisedPeak.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (decoded.audio.getMagnitude (0, n)),
                 juce::Decibels::gainToDecibels (take.getMagnitude (0, n) * expectedGain), 0.3f);

    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE ("channel " + std::to_string (ch));
        // Correlation ignores level, so it proves the shape alone and the RMS ratio below proves
        // the gain. makeBassTake gives each side its own fundamental, so swapped channels would
        // fail here.
        EXPECT_GT (correlation (decoded.audio.getReadPointer (ch), take.getReadPointer (ch), n), 0.99);
        // The input channel must not be silent, as its RMS is the divisor. Callers with silent
        // input check the peak instead of using this helper.
        const auto levelRatio = rms (decoded.audio.getReadPointer (ch), n) / rms (take.getReadPointer (ch), n);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (levelRatio),
                     juce::Decibels::gainToDecibels ((double) expectedGain), 0.3);
    }
}
} // namespace

//==============================================================================
struct TakeFormatCase
{
    const char* name;
    double rateHz;
    int blockFrames;
    // Takes that are no multiple of blockFrames end in a short block, which must be recorded as
    // well.
    int numFrames;
};

// The base is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base class.
class RecordEngineTakeFormat : public RecordEngineTest,
                               public ::testing::WithParamInterface<TakeFormatCase>
{
};

TEST_P (RecordEngineTakeFormat, decodesToEveryFrameAtTheTakeRateNormalisedToMinusOneDbfs)
{
    const auto param = GetParam();
    const auto take = makeBassTake (param.numFrames, param.rateHz, 0.5f);
    RecordEngine engine;

    recordTake (engine, take, param.blockFrames, param.rateHz);

    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_FALSE (engine.hasOverflowed());
    EXPECT_FALSE (engine.isRecording());
    // The count is in frames, not in samples summed over both channels, and it stays readable
    // after the stop.
    EXPECT_EQ (engine.getRecordedSamples(), param.numFrames);
    EXPECT_TRUE (rawFiles().isEmpty()) << "the temporary file is removed after a good export";

    const auto files = oggFiles();
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0], engine.getOutputFile());
    // The name carries date and time down to the second. A numbered name such as one ending in _2
    // would not match, so the strip folder must start out without a take of the same second.
    EXPECT_TRUE (std::regex_match (files[0].getFileName().toStdString(),
                                   std::regex (R"(QuorleBassStrip_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.ogg)")))
        << files[0].getFileName();

    const auto decoded = decodeOgg (files[0]);
    EXPECT_EQ (decoded.numChannels, 2);
    EXPECT_EQ (decoded.sampleRateHz, param.rateHz);
    // makeBassTake pins the peak at exactly 0.5, so the expected gain follows from the division
    // alone.
    expectMatchesScaledTake (decoded, take, normalisedPeak / 0.5f);
}

// 96100 frames in blocks of 256 make 375 full blocks and a last one of 100. 88207 frames in blocks
// of 512 leave 143, while 96000 divides evenly by 64.
INSTANTIATE_TEST_SUITE_P (Rates, RecordEngineTakeFormat,
                          ::testing::Values (TakeFormatCase { "rate48000Blocks256", 48000.0, 256, 96000 + 100 },
                                             TakeFormatCase { "rate44100Blocks512", 44100.0, 512, 88200 + 7 },
                                             TakeFormatCase { "rate96000Blocks64", 96000.0, 64, 96000 }),
                          caseName<TakeFormatCase>);

// Has the ogginfo command line tool judge the file, as a check independent of the JUCE decoder
// used elsewhere. The tool must be installed: if it cannot be started, runOggInfo returns -1 and
// the test fails with that reason in the report.
TEST_F (RecordEngineTest, exportedTakePassesOggInfoWithoutErrors)
{
    RecordEngine engine;
    recordTake (engine, makeBassTake (48000 * 3, 48000.0, 0.7f));

    juce::String report;
    const auto exitCode = runOggInfo (engine.getOutputFile(), report);

    EXPECT_EQ (exitCode, 0) << report;
    EXPECT_FALSE (report.containsIgnoreCase ("error")) << report;
    EXPECT_FALSE (report.containsIgnoreCase ("warning")) << report;
    EXPECT_TRUE (report.contains ("Channels: 2")) << report;
    EXPECT_TRUE (report.contains ("Rate: 48000")) << report;
}

//==============================================================================
struct GainCase
{
    const char* name;
    float inputPeak;
    // A linear factor. A peak of 0.01 needs about 0.891 / 0.01 = 89, which is under the cap of
    // 100; a peak of 0.0001 would need about 8900 and so gets 100. The value for silence is not
    // used, since that case is checked by its peak only.
    float expectedGain;
};

class RecordEngineGain : public RecordEngineTest,
                         public ::testing::WithParamInterface<GainCase>
{
};

TEST_P (RecordEngineGain, scalesTheWholeTakeByOneGainToMinusOneDbfs)
{
    const auto param = GetParam();
    const auto take = makeBassTake (48000, defaultRateHz, param.inputPeak);
    RecordEngine engine;

    recordTake (engine, take);
    EXPECT_EQ (engine.getLastError(), "");

    const auto decoded = decodeOnlyOgg();
    // Both checks must be fatal, because the peak below is read from the decoded buffer over the
    // length of the input.
    ASSERT_TRUE (decoded.opened);
    ASSERT_EQ (decoded.lengthFrames, take.getNumSamples());

    const auto decodedPeak = decoded.audio.getMagnitude (0, take.getNumSamples());

    // The order matters: silence has to be caught before the comparison by level and shape, which
    // has no meaning for it. An input peak of 1e-7 raised by 100 reaches only 1e-5 and takes the
    // second branch, whereas 1e-4 reaches 0.01 and is compared in full.
    if (param.inputPeak == 0.0f)
        EXPECT_LT (decodedPeak, 1.0e-4f) << "silence stays silence";
    else if (param.inputPeak * param.expectedGain < 1.0e-4f)
        EXPECT_LT (decodedPeak, 1.0e-4f) << "a take this quiet is raised by 40 dB at most, never to full scale";
    else
        expectMatchesScaledTake (decoded, take, param.expectedGain);
}

// The cap is +40 dB, a gain of 100: a take peaking below -41 dBFS is raised by exactly that.
INSTANTIATE_TEST_SUITE_P (Peaks, RecordEngineGain,
                          ::testing::Values (GainCase { "silence", 0.0f, 1.0f },
                                             GainCase { "exactlyMinusOneDbfs", normalisedPeak, 1.0f },
                                             GainCase { "peakTwo", 2.0f, normalisedPeak / 2.0f },
                                             GainCase { "peakOne", 1.0f, normalisedPeak },
                                             GainCase { "peakOneHundredth", 0.01f, normalisedPeak / 0.01f },
                                             GainCase { "hissAtOneTenThousandthIsCapped", 1.0e-4f, 100.0f },
                                             GainCase { "hissAtOneTenMillionthIsCapped", 1.0e-7f, 100.0f }),
                          caseName<GainCase>);

//==============================================================================
struct GainRuleCase
{
    const char* name;
    float peakLinear;
    // In decibels, unlike expectedGain of GainCase, which is linear.
    float expectedGainDb;
};

// The rule is a plain function of the peak, so no scratch folders or engine are needed.
class NormalisationGain : public ::testing::TestWithParam<GainRuleCase>
{
};

TEST_P (NormalisationGain, bringsThePeakToMinusOneDbfsRaisingByFortyDbAtMost)
{
    const auto param = GetParam();
    const auto gain = TakeExporter::normalisationGain (param.peakLinear);

    // The floor of -200 dB stands in for a gain of zero, which therefore cannot pass for an
    // expected value in the table.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (gain, -200.0f), param.expectedGainDb, 1.0e-3f);
    // The tolerance above would let a gain of 100.01 through at the cap, as that is only 0.0009 dB
    // too much. This line holds the limit itself.
    EXPECT_LE (gain, 100.0f);
}

// 0.0089 is -41.01 dB and would need 40.01 dB to reach -1 dB, so it gets 40; 0.01 is -40 dB and
// gets 39. A peak of 2 is +6.02 dB and is lowered by 7.02. Silence and NaN have no usable peak and
// must give 0 dB, a gain of 1.
INSTANTIATE_TEST_SUITE_P (
    Peaks, NormalisationGain,
    ::testing::Values (GainRuleCase { "tenMillionth", 1.0e-7f, 40.0f },
                       GainRuleCase { "tenThousandth", 1.0e-4f, 40.0f },
                       GainRuleCase { "justBelowTheCap", 0.0089f, 40.0f }, GainRuleCase { "hundredth", 0.01f, 39.0f },
                       GainRuleCase { "fullScale", 1.0f, -1.0f }, GainRuleCase { "two", 2.0f, -1.0f - 6.0206f },
                       GainRuleCase { "silence", 0.0f, 0.0f },
                       GainRuleCase { "notANumber", std::numeric_limits<float>::quiet_NaN(), 0.0f }),
    caseName<GainRuleCase>);

//==============================================================================
TEST_F (RecordEngineTest, monoBlockIsRecordedToBothSides)
{
    const auto stereo = makeBassTake (48000, defaultRateHz, 0.5f);
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    // Only the left side is copied, so both decoded channels must match this one signal.
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    RecordEngine engine;

    recordTake (engine, mono);

    const auto decoded = decodeOnlyOgg();
    ASSERT_EQ (decoded.lengthFrames, mono.getNumSamples());
    const auto n = mono.getNumSamples();
    EXPECT_GT (correlation (decoded.audio.getReadPointer (0), mono.getReadPointer (0), n), 0.99);
    EXPECT_GT (correlation (decoded.audio.getReadPointer (1), mono.getReadPointer (0), n), 0.99);
    // Both sides hold the same signal after the same encoding, so they must agree more closely
    // than either does with the input, from which the lossy codec departs.
    EXPECT_GT (correlation (decoded.audio.getReadPointer (0), decoded.audio.getReadPointer (1), n), 0.9999);
}

struct RingFillCase
{
    const char* name;
    int capacityFrames;
    int blockFrames;
    // One frame less than the capacity is the most the ring takes in, whatever the length of the
    // block.
    int expectedStoredFrames;
    bool expectOverflow;
};

class RecordEngineRingFill : public RecordEngineTest,
                             public ::testing::WithParamInterface<RingFillCase>
{
};

// A block that does not fit is cut, not dropped: its first frames are kept, the rest is lost, and
// the loss shows in the overflow flag.
TEST_P (RecordEngineRingFill, keepsTheFirstFramesThatFitAndCountsOnlyThose)
{
    const auto param = GetParam();
    const auto block = makeBassTake (param.blockFrames, defaultRateHz, 0.5f);
    RecordEngine engine (param.capacityFrames);

    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    // The whole block goes in with one call while the ring is still empty, so the capacity alone
    // decides how much fits. Several smaller blocks could be drained in between and would blur the
    // result.
    engine.pushBlock (block);
    EXPECT_EQ (engine.getRecordedSamples(), param.expectedStoredFrames);
    EXPECT_EQ (engine.hasOverflowed(), param.expectOverflow);
    engine.stopRecording();

    EXPECT_EQ (engine.getLastError(), "") << "a full ring loses audio but is no export error";
    const auto decoded = decodeOnlyOgg();
    ASSERT_EQ (decoded.lengthFrames, param.expectedStoredFrames);
    // The comparison starts at frame 0 of the block, so keeping its tail instead of its head would
    // fail even though the length is right.
    EXPECT_GT (correlation (decoded.audio.getReadPointer (0), block.getReadPointer (0), param.expectedStoredFrames),
               0.99);
}

// A ring of 4096 frames holds 4095: a block of 4095 fits exactly and raises no flag, and one more
// frame is lost and flagged. The block of 3000 shows the same limit with a ring of 1024, of which
// 1023 are stored.
INSTANTIATE_TEST_SUITE_P (Blocks, RecordEngineRingFill,
                          ::testing::Values (RingFillCase { "blockLargerThanRing", 1024, 3000, 1023, true },
                                             RingFillCase { "blockFillsRing", 4096, 4095, 4095, false },
                                             RingFillCase { "blockOneFrameTooLong", 4096, 4096, 4095, true }),
                          caseName<RingFillCase>);

//==============================================================================
struct NonFiniteCase
{
    const char* name;
    float value;
    int channel; // -1: every sample of both channels
    // Ignored when channel is -1.
    int frame;
};

class RecordEngineNonFinite : public RecordEngineTest,
                              public ::testing::WithParamInterface<NonFiniteCase>
{
};

TEST_P (RecordEngineNonFinite, isRecordedAsZeroAndFlagged)
{
    const auto param = GetParam();
    auto take = makeBassTake (48000, defaultRateHz, 0.5f);
    // The copy becomes the expected signal: it equals the take except for a zero where the bad
    // sample was planted.
    auto clean = take;

    if (param.channel < 0)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (take.getWritePointer (ch), param.value, take.getNumSamples());
    }
    else
    {
        take.setSample (param.channel, param.frame, param.value);
        clean.setSample (param.channel, param.frame, 0.0f);
    }

    RecordEngine engine;
    recordTake (engine, take);

    // The overflow flag reports replaced samples as well as a full ring, and neither counts as an
    // export error.
    EXPECT_TRUE (engine.hasOverflowed());
    EXPECT_EQ (engine.getLastError(), "");
    const auto decoded = decodeOnlyOgg();
    ASSERT_EQ (decoded.lengthFrames, take.getNumSamples());

    // With every sample replaced the result is silence, so only its peak can be checked. In the
    // other cases the gain must still follow from the peak of 0.5, which shows that the NaN or
    // infinity had no part in finding the peak. A new case should not hit the loudest sample, as
    // zeroing it could change the gain.
    if (param.channel < 0)
        EXPECT_LT (decoded.audio.getMagnitude (0, take.getNumSamples()), 1.0e-4f);
    else
        expectMatchesScaledTake (decoded, clean, normalisedPeak / 0.5f);
}

// Frame 47999 is the last one of the take, so the end of the signal is covered too.
INSTANTIATE_TEST_SUITE_P (
    Samples, RecordEngineNonFinite,
    ::testing::Values (NonFiniteCase { "nanLeft", std::numeric_limits<float>::quiet_NaN(), 0, 1000 },
                       NonFiniteCase { "infinityRight", std::numeric_limits<float>::infinity(), 1, 20000 },
                       NonFiniteCase { "negativeInfinityLeft", -std::numeric_limits<float>::infinity(), 0, 47999 },
                       NonFiniteCase { "everySampleNan", std::numeric_limits<float>::quiet_NaN(), -1, 0 }),
    caseName<NonFiniteCase>);

//==============================================================================
struct RefusalCase
{
    const char* name;
    // Runs after the scratch folders are made and before the engine exists. It can be given a
    // const ScratchHome because it changes only the disk and the environment.
    std::function<void (const ScratchHome&)> plantFault;
    // Compared as the whole text, so a change of wording in the engine must be made here too.
    const char* expectedError;
};

class RecordEngineRefusal : public RecordEngineTest,
                            public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P (RecordEngineRefusal, refusesTheTakeWithItsReasonAndLeavesNoFiles)
{
    // Taken by reference, which avoids copying the std::function.
    const auto& param = GetParam();
    param.plantFault (scratch);
    RecordEngine engine;

    EXPECT_FALSE (engine.startRecording (defaultRateHz));
    EXPECT_EQ (engine.getLastError(), param.expectedError);
    EXPECT_FALSE (engine.isRecording());

    // Blocks may still arrive after a refused start; they must be ignored and not counted.
    engine.pushBlock (makeBassTake (256, defaultRateHz, 0.5f));
    EXPECT_EQ (engine.getRecordedSamples(), 0);

    engine.stopRecording();
    EXPECT_EQ (engine.getLastError(), param.expectedError) << "stop after a refused start changes nothing";
    EXPECT_TRUE (oggFiles().isEmpty());
    EXPECT_TRUE (rawFiles().isEmpty());
}

// The first two faults block the folder for finished takes and the last two block the temporary
// file. Both kinds must be found at the start, before any audio is accepted. A missing temporary
// folder is expected to be refused, not created.
INSTANTIATE_TEST_SUITE_P (Faults, RecordEngineRefusal,
                          ::testing::Values (RefusalCase { "musicFolderIsAFile",
                                                           [] (const ScratchHome& s) {
                                                               s.home.getChildFile ("Music").replaceWithText (
                                                                   "not a folder");
                                                           },
                                                           "Could not create Music/Quorle Bass Strip" },
                                             RefusalCase { "stripFolderIsAFile",
                                                           [] (const ScratchHome& s)
                                                           {
                                                               // Music has to exist first, or the file that takes
                                                               // the place of the strip folder could not be
                                                               // written.
                                                               s.stripFolder().getParentDirectory().createDirectory();
                                                               s.stripFolder().replaceWithText ("not a folder");
                                                           },
                                                           "Could not create Music/Quorle Bass Strip" },
                                             RefusalCase { "tempFolderIsAFile",
                                                           [] (const ScratchHome& s)
                                                           {
                                                               const auto notAFolder =
                                                                   s.root.getChildFile ("notAFolder");
                                                               notAFolder.replaceWithText ("not a folder");
                                                               // Replaces the TMPDIR set by ScratchHome, whose
                                                               // destructor later puts back the value from before
                                                               // the test.
                                                               s.setTempDirectory (notAFolder);
                                                           },
                                                           "Could not create temporary recording file" },
                                             RefusalCase { "tempFolderIsMissing",
                                                           [] (const ScratchHome& s)
                                                           { s.setTempDirectory (s.root.getChildFile ("missing")); },
                                                           "Could not create temporary recording file" }),
                          caseName<RefusalCase>);

TEST_F (RecordEngineTest, startDuringATakeIsRefusedAndTheTakeGoesOn)
{
    const auto take = makeBassTake (48000, defaultRateHz, 0.5f);
    RecordEngine engine;

    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    pushInBlocks (engine, take, 256);
    // Asks for 44100 Hz, yet the decoded file must have the rate of the first start. This refusal
    // leaves the error empty, unlike one caused by a fault on disk, since the running take is in
    // order.
    EXPECT_FALSE (engine.startRecording (44100.0));
    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_TRUE (engine.isRecording());
    EXPECT_EQ (rawFiles().size(), 1);
    engine.stopRecording();

    const auto decoded = decodeOnlyOgg();
    EXPECT_EQ (decoded.sampleRateHz, defaultRateHz);
    EXPECT_EQ (decoded.lengthFrames, take.getNumSamples());
}

//==============================================================================
TEST_F (RecordEngineTest, takeWithoutBlocksLeavesNoFiles)
{
    RecordEngine engine;

    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    // The temporary file exists from the start on, before the first block, so the stop has to
    // remove it even when there is nothing to export.
    EXPECT_EQ (rawFiles().size(), 1);
    engine.stopRecording();

    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_EQ (engine.getRecordedSamples(), 0);
    EXPECT_TRUE (oggFiles().isEmpty());
    EXPECT_TRUE (rawFiles().isEmpty());
}

TEST_F (RecordEngineTest, stopWithoutATakeDoesNothing)
{
    RecordEngine engine;
    engine.stopRecording();

    EXPECT_EQ (engine.getLastError(), "");
    // Neither constructing the engine nor an idle stop may create the folder.
    EXPECT_FALSE (scratch.stripFolder().exists());
    EXPECT_TRUE (rawFiles().isEmpty());
}

TEST_F (RecordEngineTest, secondStopChangesNothing)
{
    RecordEngine engine;
    recordTake (engine, makeBassTake (4800, defaultRateHz, 0.5f));
    const auto ogg = engine.getOutputFile();
    // Path and size are noted before the second stop, so a new file or one of another length would
    // show.
    const auto oggSize = ogg.getSize();

    engine.stopRecording();

    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_EQ (engine.getRecordedSamples(), 4800);
    EXPECT_EQ (oggFiles().size(), 1);
    EXPECT_EQ (ogg.getSize(), oggSize);
    EXPECT_TRUE (rawFiles().isEmpty());
}

TEST_F (RecordEngineTest, takesInTheSameSecondGetNumberedOggNamesAndTheirOwnTemporaryName)
{
    const auto take = makeBassTake (4800, defaultRateHz, 0.5f);

    // The three takes must fall in one second; a run that straddles a second boundary starts over.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        // Files left by an attempt that was given up could shift the numbering of the next one.
        scratch.stripFolder().deleteRecursively();
        RecordEngine engine;
        juce::StringArray oggNames, tempNames;

        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE (engine.startRecording (defaultRateHz));
            // Read while the take is running, since the file itself is gone once the export is
            // done.
            tempNames.add (engine.getTempFile().getFileName());
            pushInBlocks (engine, take, 256);
            engine.stopRecording();
            ASSERT_EQ (engine.getLastError(), "");
            oggNames.add (engine.getOutputFile().getFileName());
        }

        const auto stamp = oggNames[0].upToLastOccurrenceOf (".ogg", false, false);

        // Checking the third name is enough: if it shares the second of the first take, the take
        // between them does too.
        if (! oggNames[2].startsWith (stamp))
            continue;

        EXPECT_EQ (oggNames[1], stamp + "_2.ogg");
        EXPECT_EQ (oggNames[2], stamp + "_3.ogg");

        for (const auto& name : tempNames)
            EXPECT_EQ (name, stamp + ".raw") << "the earlier take's temporary file is already gone";

        for (const auto& name : oggNames)
            EXPECT_EQ (decodeOgg (scratch.stripFolder().getChildFile (name), false).lengthFrames, 4800) << name;

        return;
    }

    FAIL() << "no three takes fell within one second";
}

TEST_F (RecordEngineTest, destructionDuringATakeExportsIt)
{
    const auto take = makeBassTake (48000, defaultRateHz, 0.5f);
    // The optional lets the engine be destroyed at a chosen point, so that the file can be checked
    // afterwards within the same test.
    std::optional<RecordEngine> engine;
    engine.emplace();

    ASSERT_TRUE (engine->startRecording (defaultRateHz));
    pushInBlocks (*engine, take, 256);
    // No stopRecording comes before this, so the destructor itself must end the take, export it
    // and remove the temporary file.
    engine.reset();

    const auto decoded = decodeOnlyOgg();
    EXPECT_EQ (decoded.lengthFrames, take.getNumSamples());
    EXPECT_TRUE (rawFiles().isEmpty());
}
