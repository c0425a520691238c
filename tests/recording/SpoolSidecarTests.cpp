#include "RecordingTestSupport.h"
#include "common/FileTraps.h"

#include "recording/SpoolSidecar.h"

#include <gtest/gtest.h>

using namespace recording_test;

namespace
{
constexpr const char* spoolName = "QuorleBassStrip_2026-01-02_03-04-05.raw";
constexpr size_t sidecarLimitBytes = 4096;

using SpoolSidecarTest = RecordingTest;

class SpoolSidecarSpecial : public RecordingTest,
                            public ::testing::WithParamInterface<FileTraps::Trap>
{
};

SpoolSidecar takeSidecar()
{
    SpoolSidecar sidecar;
    sidecar.sampleRateHz = 44100.0;
    sidecar.startTime = juce::Time (2026, 0, 2, 3, 4, 5);
    return sidecar;
}
} // namespace

TEST_F (SpoolSidecarTest, readsBackWhatWasWritten)
{
    const auto file = SpoolSidecar::fileFor (scratch.temp.getChildFile (spoolName));

    // A rate that is no whole number is written with all its digits, and read back exactly.
    auto oddRate = takeSidecar();
    oddRate.sampleRateHz = 44100.3;
    ASSERT_TRUE (oddRate.write (file));
    const auto oddRead = SpoolSidecar::read (file);
    ASSERT_TRUE (oddRead.has_value());
    EXPECT_EQ (oddRead->sampleRateHz, 44100.3);
    ASSERT_TRUE (file.deleteFile());

    ASSERT_TRUE (takeSidecar().write (file));

    const auto read = SpoolSidecar::read (file);
    ASSERT_TRUE (read.has_value());
    EXPECT_EQ (read->content, SpoolSidecar::Content::processed);
    EXPECT_EQ (read->sampleRateHz, 44100.0);
    EXPECT_EQ (read->numChannels, 2);
    EXPECT_EQ (read->startTime, takeSidecar().startTime);

    // The same bytes with one that is not UTF-8 are no sidecar of ours.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_TRUE (SpoolSidecar::parse (bytes.getData(), bytes.getSize()).has_value());
    bytes.append ("\xff", 1);
    EXPECT_FALSE (SpoolSidecar::parse (bytes.getData(), bytes.getSize()).has_value());

    // Nor are numbers longer than any it writes: JUCE's JSON reader gathers them in 64 bits, where 2^64 + 2
    // would come out as 2 channels.
    const auto text =
        bytes.toString().dropLastCharacters (1).replace ("\"channels\": 2", "\"channels\": 18446744073709551618");
    ASSERT_TRUE (text.contains ("18446744073709551618"));
    EXPECT_FALSE (SpoolSidecar::parse (text.toRawUTF8(), text.getNumBytesAsUTF8()).has_value());

    // Nor is a fraction without its integer part, whose digits the reader gathers as an integer's.
    const auto bare = bytes.toString().replace ("\"channels\": 2", "\"channels\": 2, \"x\": -.0123456789012345678901");
    ASSERT_TRUE (bare.contains ("-.0123"));
    EXPECT_FALSE (SpoolSidecar::parse (bare.toRawUTF8(), bare.getNumBytesAsUTF8()).has_value());

    // An exponent of ten digits would overflow the reader's 32 bits.
    const auto huge = bytes.toString().replace ("44100.0", "4.41e0000000004");
    ASSERT_TRUE (huge.contains ("e0000000004"));
    EXPECT_FALSE (SpoolSidecar::parse (huge.toRawUTF8(), huge.getNumBytesAsUTF8()).has_value());

    // A channel count that is no whole number is none (converting 1e309 to int is undefined), while
    // the same count written as a whole number is read.
    for (const auto* channels : { "1e309", "2.0", "2" })
    {
        const auto changed = bytes.toString().dropLastCharacters (1).replace (
            "\"channels\": 2", "\"channels\": " + juce::String (channels));
        EXPECT_EQ (SpoolSidecar::parse (changed.toRawUTF8(), changed.getNumBytesAsUTF8()).has_value(),
                   juce::String (channels) == "2")
            << channels;
    }
}

// Whatever stands in a sidecar's place is no sidecar: the spool is saved as one without, at the rate the
// program runs at, and neither the read nor the recovery blocks.
TEST_P (SpoolSidecarSpecial, isNoSidecarAndTheTakeIsSavedWithoutIt)
{
    const auto spool = scratch.temp.getChildFile (spoolName);
    const auto sidecarFile = SpoolSidecar::fileFor (spool);
    GetParam().plant (sidecarFile, sidecarLimitBytes);

    juce::MemoryBlock frames (2 * sizeof (float) * 4800, true);
    static_cast<float*> (frames.getData())[100] = 0.5f;
    ASSERT_TRUE (spool.replaceWithData (frames.getData(), frames.getSize()));

    FileTraps::Watchdog watchdog (FileTraps::timeLimit, GetParam().name);
    EXPECT_FALSE (SpoolSidecar::read (sidecarFile).has_value());

    RecordEngine engine;
    ASSERT_TRUE (engine.recoverUnfinishedTakes (defaultRateHz));
    ASSERT_TRUE (eventually ([&] { return ! engine.isBusy(); }));
    EXPECT_EQ (engine.getOutcome().numRecoveredTakes, 1) << engine.getLastError();
    EXPECT_TRUE (scratch.stripFolder()
                     .getChildFile ("QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg")
                     .existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Cases, SpoolSidecarSpecial, ::testing::ValuesIn (FileTraps::all()),
                          FileTraps::nameOf);
