/*
 * Plants leftover spool files in a private temporary folder, has a RecordEngine recover them as at
 * program start, and checks which takes appear in the Music folder and which spools survive. The
 * table-driven test calls a case's leave function first, since the files must exist before
 * recovery begins, then compares the exported audio with the signal that function returned. The
 * later tests leave spools through a real engine, running or stopped by a full disk, or block the
 * export folder. Recovery runs in the background, so results are read only once isBusy() turns
 * false.
 */
#include "RecordingTestSupport.h"

#include "recording/SpoolSidecar.h"
#include "recording/TakeRecovery.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace recording_test;

namespace
{
constexpr const char* stem = "QuorleBassStrip_2026-01-02_03-04-05";
constexpr double fallbackRateHz = 48000.0;
constexpr int spoolFrames = 30000;

/** Interleaved frames of a take as the recorder spools them. */
juce::MemoryBlock spoolBytes (const juce::AudioBuffer<float>& take, int numChannels)
{
    // Size in bytes: 30000 stereo frames take 30000 * 2 * 4 = 240000, and the same frames in mono
    // take 120000.
    juce::MemoryBlock bytes ((size_t) take.getNumSamples() * (size_t) numChannels * sizeof (float));
    auto* out = static_cast<float*> (bytes.getData());

    // Frame by frame, so the channels alternate in the output. With numChannels 1 only channel 0
    // is written, even when the take is stereo.
    for (int i = 0; i < take.getNumSamples(); ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            *out++ = take.getSample (ch, i);

    return bytes;
}

/** A DI signal whose every sample is a whole number of 24-bit steps. */
juce::AudioBuffer<float> makeDiSignal (int numFrames)
{
    auto signal = makeBassTake (numFrames, 44100.0, 0.7f, 7);

    // A 24-bit sample has 2^23 = 8388608 steps per unit: 0.1 becomes 838860.8, is rounded to
    // 838861 and divided back. A float holds such a value exactly, which lets the test compare the
    // FLAC with the signal sample for sample. Channel 1 stays unrounded because a DI spool holds
    // channel 0 only.
    for (int i = 0; i < numFrames; ++i)
        signal.setSample (0, i, (float) std::lround (signal.getSample (0, i) * 8388608.0) / 8388608.0f);

    return signal;
}

// Must stay a void function, because ASSERT_TRUE returns without a value. A failed write ends this
// helper only; the caller carries on with the failure recorded.
void writeSidecar (const juce::File& spool, SpoolSidecar::Content content, double rateHz)
{
    SpoolSidecar sidecar;
    sidecar.content = content;
    // Has to agree with the channel count given to spoolBytes, since the raw spool has no header
    // to tell its layout.
    sidecar.numChannels = content == SpoolSidecar::Content::di ? 1 : 2;
    sidecar.sampleRateHz = rateHz;
    // juce::Time counts months from 0, so this is 2 January 2026, 03:04:05, the same moment as in
    // stem.
    sidecar.startTime = juce::Time (2026, 0, 2, 3, 4, 5);
    ASSERT_TRUE (sidecar.write (SpoolSidecar::fileFor (spool)));
}

/** What a case leaves in the temporary folder before the start that recovers it. */
struct Orphan
{
    juce::File spool;
    /** The signal the spool holds, channel by channel. */
    juce::AudioBuffer<float> signal;
};

// Leaves a stereo spool with a peak of 0.25, about -12 dBFS, far enough below the -1 dBFS of an
// export for missing normalisation to show. Without the sidecar nothing on disk gives the 44100 Hz
// rate.
Orphan processedSpool (const ScratchHome& scratch, bool withSidecar, int extraBytes)
{
    Orphan orphan { scratch.temp.getChildFile (juce::String (stem) + ".raw"),
                    makeBassTake (spoolFrames, 44100.0, 0.25f, 3) };
    auto bytes = spoolBytes (orphan.signal, 2);
    // extraBytes may be 0 to 4, the length of the literal. With 4, the file is 240004 bytes: 30000
    // whole frames of 8 bytes and half of another.
    bytes.append ("\x01\x02\x03\x04", (size_t) extraBytes);
    EXPECT_TRUE (orphan.spool.replaceWithData (bytes.getData(), bytes.getSize()));

    if (withSidecar)
        writeSidecar (orphan.spool, SpoolSidecar::Content::processed, 44100.0);

    return orphan;
}

// The mono counterpart of processedSpool, marked by "_DI" before the extension and by the
// sidecar's content.
Orphan diSpool (const ScratchHome& scratch)
{
    Orphan orphan { scratch.temp.getChildFile (juce::String (stem) + "_DI.raw"), makeDiSignal (spoolFrames) };
    const auto bytes = spoolBytes (orphan.signal, 1);
    EXPECT_TRUE (orphan.spool.replaceWithData (bytes.getData(), bytes.getSize()));
    writeSidecar (orphan.spool, SpoolSidecar::Content::di, 44100.0);
    return orphan;
}

} // namespace

// Being in the global namespace lets argument-dependent lookup find the operator<< of the support
// header, so a case is printed by name.
struct RecoveryCase
{
    const char* name;
    // Writes the files and returns what the test compares with. Its spool must be the path to
    // check after recovery.
    std::function<Orphan (const ScratchHome&)> leave;
    /** Path of the file made, relative to the takes folder; empty when nothing may be made. */
    const char* made;
    // Rate the made file must declare; not looked at when made is empty.
    double madeRateHz;
    /** The spool and its sidecar are still there afterwards. */
    bool isLeftAlone;
};

namespace
{
class TakeRecoveryAtStart : public RecordingTest,
                            public ::testing::WithParamInterface<RecoveryCase>
{
protected:
    /** Runs a recovery as the program's start does and waits for it. */
    RecordEngine::Outcome recover (RecordEngine& engine)
    {
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        EXPECT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
        EXPECT_TRUE (eventually ([&] { return ! engine.isBusy(); }));
        return engine.getOutcome();
    }
};
} // namespace

TEST_P (TakeRecoveryAtStart, exportsWhatIsOursAndLeavesEverythingElse)
{
    const auto& param = GetParam();
    const auto orphan = param.leave (scratch);
    const auto sidecar = SpoolSidecar::fileFor (orphan.spool);
    // Noted before recovery, which may delete the sidecar. A case without one, such as
    // linkNamedLikeASpool, must not be expected to have one afterwards.
    const auto hadSidecar = sidecar.existsAsFile();

    RecordEngine engine;
    const auto outcome = recover (engine);

    EXPECT_TRUE (outcome.isRecovery);
    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_EQ (orphan.spool.existsAsFile(), param.isLeftAlone);
    EXPECT_EQ (sidecar.existsAsFile(), param.isLeftAlone && hadSidecar);

    const auto madePath = juce::String (param.made);

    if (madePath.isEmpty())
    {
        EXPECT_EQ (outcome.numRecoveredTakes, 0);
        EXPECT_TRUE (outcome.files.isEmpty());
        // An empty takes folder is acceptable; a file at any depth in it is not.
        EXPECT_FALSE (scratch.stripFolder().exists()
                      && ! scratch.stripFolder().findChildFiles (juce::File::findFiles, true).isEmpty());
        return;
    }

    const auto made = scratch.stripFolder().getChildFile (madePath);
    // Stops here on a wrong count, before files[0] is used.
    ASSERT_EQ (outcome.files.size(), 1);
    EXPECT_EQ (outcome.files[0], made);
    EXPECT_EQ (outcome.numRecoveredTakes, 1);
    ASSERT_TRUE (made.existsAsFile());

    // Frames of the intended signal, so the half frame of tornLastFrame is not counted.
    const auto n = orphan.signal.getNumSamples();

    if (made.hasFileExtension (".ogg"))
    {
        const auto decoded = decodeOgg (made);
        ASSERT_TRUE (decoded.opened);
        EXPECT_EQ (decoded.sampleRateHz, param.madeRateHz);
        EXPECT_EQ (decoded.lengthFrames, n) << "every whole frame, and no torn one";
        EXPECT_NEAR (juce::Decibels::gainToDecibels (decoded.audio.getMagnitude (0, (int) decoded.lengthFrames)), -1.0f,
                     0.3f)
            << "normalised like any take";

        // Correlation ignores gain, so the normalised export can be compared with the quieter
        // spool. Vorbis is lossy, hence a threshold instead of equality.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT (correlation (decoded.audio.getReadPointer (ch), orphan.signal.getReadPointer (ch), n), 0.99);
    }
    else
    {
        // The reader owns the stream, and the true argument has the stream deleted if no reader
        // can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (made), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, param.madeRateHz);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        ASSERT_EQ (reader->lengthInSamples, n);

        juce::AudioBuffer<float> decoded (1, n);
        reader->read (&decoded, 0, n, 0, true, false);

        // FLAC is lossless and the signal fits 24 bits, so every sample must be equal. This also
        // shows that a DI take keeps its level. FAIL returns at the first mismatch.
        for (int i = 0; i < n; ++i)
            if (decoded.getSample (0, i) != orphan.signal.getSample (0, i))
                FAIL() << "sample " << i << ": " << decoded.getSample (0, i)
                       << " != " << orphan.signal.getSample (0, i);
    }
}

// The 44100 Hz in the sidecars differs from the 48000 Hz fallback, so the rate of the made file
// tells which one was used. Without a sidecar the same 30000 frames are merely labelled 48000 Hz
// and the name says so.
INSTANTIATE_TEST_SUITE_P (
    Orphans, TakeRecoveryAtStart,
    ::testing::Values (
        RecoveryCase { "processedWithSidecar", [] (const ScratchHome& s) { return processedSpool (s, true, 0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered.ogg", 44100.0, false },
        RecoveryCase { "processedWithoutSidecar", [] (const ScratchHome& s) { return processedSpool (s, false, 0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", fallbackRateHz, false },
        RecoveryCase { "tornLastFrame", [] (const ScratchHome& s) { return processedSpool (s, true, 4); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered.ogg", 44100.0, false },
        RecoveryCase { "diWithSidecar", diSpool, "DI/QuorleBassStrip_2026-01-02_03-04-05_recovered_DI.flac", 44100.0,
                       false },
        RecoveryCase { "emptySpoolIsRemoved",
                       [] (const ScratchHome& s)
                       {
                           Orphan orphan { s.temp.getChildFile (juce::String (stem) + ".raw"), {} };
                           EXPECT_TRUE (orphan.spool.create().wasOk());
                           writeSidecar (orphan.spool, SpoolSidecar::Content::processed, 44100.0);
                           return orphan;
                       },
                       "", 0.0, false },
        RecoveryCase { "linkNamedLikeASpool",
                       [] (const ScratchHome& s)
                       {
                           // The real data moves out of the temporary folder and a link takes its
                           // place, so the spool path still exists and must remain.
                           auto orphan = processedSpool (s, false, 0);
                           const auto target = s.root.getChildFile ("elsewhere.raw");
                           EXPECT_TRUE (orphan.spool.moveFileTo (target));
                           EXPECT_TRUE (target.createSymbolicLink (orphan.spool, false));
                           return orphan;
                       },
                       "", 0.0, true },
        RecoveryCase { "nameNotOfOurPattern",
                       [] (const ScratchHome& s)
                       {
                           auto orphan = processedSpool (s, true, 0);
                           const auto renamed = s.temp.getChildFile ("QuorleBassStrip_backup.raw");
                           EXPECT_TRUE (orphan.spool.moveFileTo (renamed));
                           // The sidecar moves too, leaving the name as the only thing that
                           // differs from a recoverable spool. orphan.spool must still hold the
                           // old path here and is updated afterwards.
                           EXPECT_TRUE (
                               SpoolSidecar::fileFor (orphan.spool).moveFileTo (SpoolSidecar::fileFor (renamed)));
                           orphan.spool = renamed;
                           return orphan;
                       },
                       "", 0.0, true },
        RecoveryCase { "anotherUsersSpool",
                       [] (const ScratchHome& s)
                       {
                           auto orphan = processedSpool (s, true, 0);
                           // Giving a file to another user needs root rights, so this expectation
                           // fails for an ordinary user.
                           EXPECT_EQ (::chown (orphan.spool.getFullPathName().toRawUTF8(), 65534, 65534), 0);
                           return orphan;
                       },
                       "", 0.0, true }),
    caseName<RecoveryCase>);

//==============================================================================
using TakeRecoveryTest = RecordingTest;

TEST_F (TakeRecoveryTest, leavesTheSpoolsOfATakeThatIsStillRunning)
{
    // Another instance (a plug-in in a host, say) is recording right now.
    RecordEngine running;
    running.setDiTakeEnabled (true);
    ASSERT_TRUE (running.startRecording (defaultRateHz));
    running.pushBlock (makeBassTake (8192, defaultRateHz, 0.5f));
    // Waits for data on disk, because an empty spool is one that recovery removes, as
    // emptySpoolIsRemoved shows.
    ASSERT_TRUE (eventually ([&] { return running.getTempFile().getSize() > 0; }));

    RecordEngine starting;
    ASSERT_TRUE (starting.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! starting.isBusy(); }));

    EXPECT_EQ (starting.getOutcome().numRecoveredTakes, 0);
    EXPECT_TRUE (running.getTempFile().existsAsFile());
    EXPECT_TRUE (running.getDiTempFile().existsAsFile());
    EXPECT_TRUE (oggFiles().isEmpty());

    // The running take must still be able to finish normally after the other engine's recovery.
    running.stopRecording();
    EXPECT_TRUE (running.getOutcome().isSaved) << running.getLastError();
    EXPECT_EQ (oggFiles().size(), 1);
}

TEST_F (TakeRecoveryTest, takeKeptAfterAFullDiskIsSavedAtTheNextStart)
{
    const auto take = makeBassTake (16384, 44100.0, 0.5f);
    RecordEngine engine;
    engine.setDiTakeEnabled (true);
    ASSERT_TRUE (engine.startRecording (44100.0));

    {
        // 65536 bytes hold 8192 stereo float frames, half of the 16384 pushed. The limit covers
        // the whole process, so the block ends it before the recovery has to write its own files.
        FileSizeLimit limit (8192 * 8);
        engine.pushBlock (take);
        engine.stopRecording();
    }

    ASSERT_FALSE (engine.getOutcome().isSaved);
    ASSERT_TRUE (engine.getTempFile().existsAsFile());

    // The first engine still exists, but its take has stopped, so its spool counts as left over.
    RecordEngine nextStart;
    ASSERT_TRUE (nextStart.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! nextStart.isBusy(); }));

    EXPECT_EQ (nextStart.getLastError(), "");
    EXPECT_EQ (nextStart.getOutcome().numRecoveredTakes, 1);
    EXPECT_TRUE (rawFiles().isEmpty());
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".json").isEmpty());

    // The plain suffix, without "_rate-unknown", shows that the sidecar outlived the failed save
    // and supplied the rate.
    const auto recovered = filesWithSuffix (scratch.stripFolder(), "_recovered.ogg");
    ASSERT_EQ (recovered.size(), 1);
    const auto decoded = decodeOgg (recovered[0], false);
    EXPECT_EQ (decoded.sampleRateHz, 44100.0);
    EXPECT_EQ (decoded.lengthFrames, 8192) << "what reached the disk before it was full";
}

TEST_F (TakeRecoveryTest, failedExportKeepsTheSpoolAndSaysWhy)
{
    const auto orphan = processedSpool (scratch, true, 0);
    // A folder where the recovered take must go leaves no place for it.
    ASSERT_TRUE (scratch.home.getChildFile ("Music").replaceWithText ("not a folder"));

    RecordEngine engine;
    ASSERT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! engine.isBusy(); }));

    EXPECT_FALSE (engine.getOutcome().isSaved);
    EXPECT_TRUE (engine.getLastError().startsWith ("Could not recover " + orphan.spool.getFullPathName()))
        << engine.getLastError();
    // Spool and sidecar both stay, so the audio and its rate are not lost with the failed export.
    EXPECT_TRUE (orphan.spool.existsAsFile());
    EXPECT_TRUE (SpoolSidecar::fileFor (orphan.spool).existsAsFile());
}
