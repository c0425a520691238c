/*
 * Drives a RecordEngine through start, push and stop while the file system works against it, then
 * compares the error text and the files on disk with what was pushed. A fault is set up either
 * before the push, between push and stop, or in the temporary folder before the start. The engine
 * writes a take to a raw temporary file first and encodes it to Ogg afterwards, so a late failure
 * can still leave the raw audio to check. Hooks that strike after the push mostly wait for that
 * raw file to reach full size, because the engine writes it in the background.
 */
#include "RecordingTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace recording_test;

namespace
{
using RecordEngineFailureTest = RecordingTest;

// Builds the full message expected after a failed save, for example "Could not create Ogg file;
// take kept at <path> (32-bit float stereo, 48000 Hz)".
juce::String keptTakeText (const juce::String& error, const juce::File& tempFile, const juce::String& rate)
{
    return error + "; take kept at " + tempFile.getFullPathName() + " (32-bit float stereo, " + rate + " Hz)";
}

/** Expects the raw file to start with the take's first numFrames frames, interleaved, bit for bit. */
void expectRawHoldsFrames (const std::vector<float>& raw, const juce::AudioBuffer<float>& take, int numFrames)
{
    // Guards the indexing below: a file that is too short ends this helper here, though the
    // calling test carries on.
    ASSERT_GE (raw.size(), (size_t) numFrames * 2);

    for (int i = 0; i < numFrames; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = take.getSample (ch, i);
            // Left and right alternate, so frame 10 of channel 1 is float 21 of the file.
            const auto stored = raw[(size_t) (2 * i + ch)];

            // Non-finite input must have been stored as zero. It needs its own branch because NaN
            // compares unequal to everything, itself included.
            if (std::isfinite (expected) ? stored != expected : stored != 0.0f)
            {
                ADD_FAILURE() << "frame " << i << " channel " << ch << ": stored " << stored << ", pushed " << expected;
                // One mismatch is enough: a shifted file would otherwise report thousands of them.
                return;
            }
        }
    }
}

using Guard = std::shared_ptr<void>;
} // namespace

//==============================================================================
/** Every way a take with frames can end without a complete Ogg file; each fault binds root. */
struct KeptTakeCase
{
    const char* name;
    // Handed to startRecording, and expected again as a whole number in the error text.
    double rateHz;
    /** Runs before the block is pushed; the guard it returns is held until after the stop. */
    std::function<Guard()> beforePush;
    /** Runs after the push and before the stop; the guard it returns is held until after the stop. */
    std::function<Guard (const RecordEngine&)> beforeStop;
    // The part of the message before "; take kept at".
    const char* error;
    // Whole frames expected in the raw file. A frame takes 8 bytes: two channels of 4-byte floats.
    int keptFrames;
    // Bytes expected after the last whole frame, such as 4 when half a frame was appended.
    int keptExtraBytes;
};

// Gives a raw file of 16384 * 8 = 131072 bytes, twice the limit set by limitTempFileSize, so that
// case keeps exactly half the take.
constexpr int keptTakeFrames = 16384;

class RecordEngineKeptTake : public RecordEngineFailureTest,
                             public ::testing::WithParamInterface<KeptTakeCase>
{
};

TEST_P (RecordEngineKeptTake, keepsTheRawTakeAndSaysWhereAndWhatItHolds)
{
    const auto& param = GetParam();

    // One block of whole worker chunks: the worker writes it straight through, nothing stays buffered.
    auto take = makeBassTake (keptTakeFrames, param.rateHz, 0.5f);
    // Both bad samples lie within the first 8192 frames, so the case that keeps only half the take
    // checks them too.
    take.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    take.setSample (1, 20, std::numeric_limits<float>::infinity());

    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (param.rateHz));
    const auto tempFile = engine.getTempFile();

    // A row without a hook holds an empty std::function, and calling that would throw.
    Guard pushGuard = param.beforePush ? param.beforePush() : nullptr;
    engine.pushBlock (take);
    Guard stopGuard = param.beforeStop ? param.beforeStop (engine) : nullptr;
    engine.stopRecording();
    // The faults are lifted before the checks, so reading the files back is not subject to them.
    // Guard is a shared_ptr<void>, yet it still runs the destructor of the type it was made with.
    pushGuard.reset();
    stopGuard.reset();

    // The integer cast makes the rate print as "48000", without a decimal part.
    EXPECT_EQ (engine.getLastError(), keptTakeText (param.error, tempFile, juce::String ((juce::int64) param.rateHz)));
    EXPECT_TRUE (oggFiles().isEmpty()) << "no partial Ogg file is left behind";
    EXPECT_TRUE (engine.hasOverflowed()) << "the non-finite samples are flagged in every case";

    ASSERT_TRUE (tempFile.existsAsFile());
    // For the partialFrame row this is 16384 * 8 + 4 = 131076 bytes; for temporaryWriteFails it is
    // 8192 * 8 = 65536.
    EXPECT_EQ (tempFile.getSize(), (juce::int64) param.keptFrames * 8 + param.keptExtraBytes);
    expectRawHoldsFrames (readRawFloats (tempFile), take, param.keptFrames);
}

namespace
{
// A folder holding the Ogg name makes creating a file there fail whatever the user's permissions.
// There is nothing to undo before the checks, hence the null guard.
Guard plantFolderAtOggName (const RecordEngine& engine)
{
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and so do not
    // compile in a function that returns a Guard.
    EXPECT_TRUE (engine.getOutputFile().createDirectory().wasOk());
    return nullptr;
}

// Polls until the whole take is in the raw file. This relies on the take being made of whole
// worker chunks; a buffered remainder would keep the size short until the stop.
void waitUntilSpooled (const RecordEngine& engine)
{
    EXPECT_TRUE (eventually ([&] { return engine.getTempFile().getSize() == (juce::int64) keptTakeFrames * 8; }));
}

Guard appendPartialFrame (const RecordEngine& engine)
{
    // Without the wait the extra bytes could land in the middle of the worker's own writes instead
    // of at the end.
    waitUntilSpooled (engine);
    // JUCE opens an existing file for appending, and the stream flushes when it goes out of scope,
    // before the engine is stopped.
    juce::FileOutputStream tail (engine.getTempFile());
    // Four bytes are one float, half a stereo frame. The length is passed explicitly because the
    // literal starts with a null character.
    tail.write ("\0\0\0\0", 4);
    return nullptr;
}

Guard limitOggFileSize (const RecordEngine& engine)
{
    // The limit is far below the size of the raw file, so setting it earlier would make the
    // temporary write fail and test the wrong stage.
    waitUntilSpooled (engine);
    return std::make_shared<FileSizeLimit> (1024);
}

Guard limitTempFileSize()
{
    // Room for exactly 8192 frames, so the write stops on a frame boundary and no extra bytes are
    // expected.
    return std::make_shared<FileSizeLimit> (8192 * 8);
}

} // namespace

// The rows break the save at different stages: creating the file, starting the encoder, reading
// the raw audio, writing the Ogg and writing the raw file. The 384000 Hz row needs no hook because
// the rate itself is the fault.
INSTANTIATE_TEST_SUITE_P (Faults, RecordEngineKeptTake,
                          ::testing::Values (KeptTakeCase { "folderAtOggName", 48000.0, nullptr, plantFolderAtOggName,
                                                            "Could not create Ogg file", keptTakeFrames, 0 },
                                             KeptTakeCase { "rateTheEncoderRefuses", 384000.0, nullptr, nullptr,
                                                            "Could not initialise Ogg Vorbis encoder", keptTakeFrames,
                                                            0 },
                                             KeptTakeCase { "partialFrame", 48000.0, nullptr, appendPartialFrame,
                                                            "Could not encode normalized Ogg", keptTakeFrames, 4 },
                                             KeptTakeCase { "oggWriteFails", 44100.0, nullptr, limitOggFileSize,
                                                            "Could not encode normalized Ogg", keptTakeFrames, 0 },
                                             KeptTakeCase { "temporaryWriteFails", 48000.0, limitTempFileSize, nullptr,
                                                            "Could not write temporary audio", 8192, 0 }),
                          caseName<KeptTakeCase>);

TEST_F (RecordEngineFailureTest, plantedFolderAtOggNameIsLeftAlone)
{
    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    const auto planted = engine.getOutputFile();
    ASSERT_TRUE (planted.createDirectory().wasOk());
    // With a file inside, the test also notices a folder that was emptied, or deleted and created
    // again.
    planted.getChildFile ("inside.txt").replaceWithText ("keep me");

    // 4800 frames are 18 blocks of 256 and a remainder of 192, so the take does not end on a block
    // boundary.
    pushInBlocks (engine, makeBassTake (4800, defaultRateHz, 0.5f), 256);
    engine.stopRecording();

    EXPECT_TRUE (engine.getLastError().startsWith ("Could not create Ogg file; take kept at "));
    EXPECT_TRUE (planted.isDirectory());
    EXPECT_EQ (planted.getChildFile ("inside.txt").loadFileAsString(), "keep me");
}

TEST_F (RecordEngineFailureTest, temporaryFileRemovedDuringTheTakeIsReportedNotSaved)
{
    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    pushInBlocks (engine, makeBassTake (4800, defaultRateHz, 0.5f), 256);
    // POSIX lets a file be deleted while it is still open, so the loss shows when the stop goes
    // back to read the take.
    ASSERT_TRUE (engine.getTempFile().deleteFile());
    engine.stopRecording();

    // The exact match also rules out a "take kept at" part, which would point to a file that is
    // gone.
    EXPECT_EQ (engine.getLastError(), "Could not read temporary audio");
    EXPECT_TRUE (oggFiles().isEmpty());
}

TEST_F (RecordEngineFailureTest, nextTakeAfterAKeptTakeStartsCleanAndLeavesTheKeptFile)
{
    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    const auto kept = engine.getTempFile();
    ASSERT_TRUE (engine.getOutputFile().createDirectory().wasOk());
    pushInBlocks (engine, makeBassTake (4800, defaultRateHz, 0.5f), 256);
    engine.stopRecording();
    ASSERT_TRUE (kept.existsAsFile());

    recordTake (engine, makeBassTake (4800, defaultRateHz, 0.5f));

    EXPECT_EQ (engine.getLastError(), "");
    // Even if both takes start within the same second, the second must not reuse the name the kept
    // file holds.
    EXPECT_NE (engine.getTempFile(), kept);
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_EQ (kept.getSize(), 4800 * 8);
    // The one file belongs to the second take; the folder planted at the first take's Ogg name
    // must not count.
    EXPECT_EQ (oggFiles().size(), 1);
}

//==============================================================================
/** What is planted in the temporary folder at the names a take about to start will predict. */
struct PlantedNameCase
{
    const char* name;
    // Per taken name: "dangling", "linkToFile", "file" or "folder". Plain strings: the table lives
    // past the end of main, where JUCE's leak check would count JUCE objects still alive.
    std::vector<std::string> planted;
    // What follows the time stamp in the name the engine should pick: "_2.raw" after one taken
    // name, "_3.raw" after two.
    const char* expectedSuffix;
};

class RecordEngineTempName : public RecordEngineFailureTest,
                             public ::testing::WithParamInterface<PlantedNameCase>
{
};

TEST_P (RecordEngineTempName, neverFollowsOrReusesAPlantedNameAndTakesTheNextFree)
{
    const auto& param = GetParam();
    // The target of the linkToFile case: writing through that link would overwrite this text.
    const auto victim = scratch.root.getChildFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("precious"));

    // Plant for a few seconds around now, so the start finds its predicted names taken whatever
    // second it falls in.
    const auto now = juce::Time::getCurrentTime();
    juce::StringArray stamps;

    for (int second = -1; second <= 3; ++second)
    {
        const auto stamp = (now + juce::RelativeTime::seconds (second)).formatted ("%Y-%m-%d_%H-%M-%S");
        stamps.add (stamp);

        for (size_t i = 0; i < param.planted.size(); ++i)
        {
            // The first name has no number and the next is "_2", so { "file", "dangling" } takes
            // X.raw and X_2.raw and leaves X_3.raw free.
            const auto name = "QuorleBassStrip_" + stamp + (i == 0 ? juce::String() : "_" + juce::String ((int) i + 1));
            const auto at = scratch.temp.getChildFile (name + ".raw").getFullPathName();
            const auto target = scratch.root.getChildFile ("target_" + name).getFullPathName();
            const auto& kind = param.planted[i];

            // The target does not exist, so an open that follows the link would create it, and the
            // search for "target_*" below would find it.
            if (kind == "dangling")
                ASSERT_EQ (symlink (target.toRawUTF8(), at.toRawUTF8()), 0);
            else if (kind == "linkToFile")
                ASSERT_EQ (symlink (victim.getFullPathName().toRawUTF8(), at.toRawUTF8()), 0);
            else if (kind == "file")
                ASSERT_TRUE (juce::File (at).replaceWithText ("someone else's"));
            else
                ASSERT_TRUE (juce::File (at).createDirectory().wasOk());
        }
    }

    RecordEngine engine;
    ASSERT_TRUE (engine.startRecording (defaultRateHz));
    const auto tempFile = engine.getTempFile();
    // The stamp is read back from the Ogg name, which shows the second the engine really used. The
    // temporary file must carry the same one.
    const auto stamp = engine.getOutputFile().getFileNameWithoutExtension().fromFirstOccurrenceOf ("_", false, false);

    EXPECT_TRUE (stamps.contains (stamp)) << stamp;
    EXPECT_EQ (tempFile.getFileName(), "QuorleBassStrip_" + stamp + param.expectedSuffix);

    struct stat info
    {
    };
    // lstat describes the entry itself, where stat would follow a link and report its target.
    ASSERT_EQ (lstat (tempFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode)) << "a fresh regular file, not a link";
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "readable and writable by the owner only";

    pushInBlocks (engine, makeBassTake (4800, defaultRateHz, 0.5f), 256);
    engine.stopRecording();

    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_EQ (decodeOgg (engine.getOutputFile(), false).lengthFrames, 4800);
    EXPECT_FALSE (tempFile.exists());
    EXPECT_EQ (victim.loadFileAsString(), "precious");

    for (const auto& entry : juce::RangedDirectoryIterator (scratch.root, false, "target_*"))
        ADD_FAILURE() << "a link was followed: " << entry.getFile().getFullPathName();

    for (const auto& s : stamps)
    {
        const auto first = scratch.temp.getChildFile ("QuorleBassStrip_" + s + ".raw");
        // exists() follows links and is false for a dangling one, so the link itself has to be
        // asked about as well.
        EXPECT_TRUE (first.exists() || first.isSymbolicLink()) << "planted names stay as they were";
    }
}

INSTANTIATE_TEST_SUITE_P (Planted, RecordEngineTempName,
                          ::testing::Values (PlantedNameCase { "danglingLink", { "dangling" }, "_2.raw" },
                                             PlantedNameCase { "linkToAFile", { "linkToFile" }, "_2.raw" },
                                             PlantedNameCase { "folder", { "folder" }, "_2.raw" },
                                             PlantedNameCase { "fileThenLink", { "file", "dangling" }, "_3.raw" }),
                          caseName<PlantedNameCase>);
