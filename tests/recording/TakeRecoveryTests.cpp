/*
 * Checks what RecordEngine does at a program start with spool files that an earlier run left in
 * the temporary folder: export them, leave them alone, or set them aside under another name. A
 * test plants a raw spool there, often with a JSON sidecar, starts the recovery, polls until the
 * engine is idle and then examines the outcome, the error text and the files on disk. Tables of
 * cases drive the parameterised tests, each row planting its files and stating the expected
 * result. Several tests use a fresh engine on the same folders to stand for the next start, and
 * the fixture's scratch folders outlive the engines in the test body.
 */
#include "RecordingTestSupport.h"

#include "recording/SpoolSidecar.h"
#include "recording/TakeRecovery.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <limits>
#include <unistd.h>

using namespace recording_test;

namespace
{
// The name carries the same date and time that writeSidecar puts in startTime. It must keep the
// recorder's pattern, because a spool with another name is expected to be left alone, as the
// nameNotOfOurPattern case shows.
constexpr const char* stem = "QuorleBassStrip_2026-01-02_03-04-05";
constexpr double fallbackRateHz = 48000.0;
// About 0.68 seconds at 44.1 kHz, which is long enough to include the second attack of
// makeBassTake at frame 22050.
constexpr int spoolFrames = 30000;

/** Interleaved frames of a take as the recorder spools them. */
juce::MemoryBlock spoolBytes (const juce::AudioBuffer<float>& take, int numChannels)
{
    // With one channel, just the first channel of the take is written. A stereo spool of 30000
    // frames comes to 30000 * 2 * 4 = 240000 bytes, the mono one to half of that.
    juce::MemoryBlock bytes ((size_t) take.getNumSamples() * (size_t) numChannels * sizeof (float));
    auto* out = static_cast<float*> (bytes.getData());

    for (int i = 0; i < take.getNumSamples(); ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            *out++ = take.getSample (ch, i);

    return bytes;
}

/** A DI signal whose every sample is a whole number of 24-bit steps. */
juce::AudioBuffer<float> makeDiSignal (int numFrames)
{
    auto signal = makeBassTake (numFrames, 44100.0, 0.7f, 7);

    // 8388608 is 2 to the 23rd, the number of steps between 0 and full scale in 24 bits. A float
    // holds such multiples below 1 exactly, so a 24-bit FLAC can be compared with the signal
    // sample by sample without a tolerance. Only channel 0 is rounded, since diSpool writes no
    // other.
    for (int i = 0; i < numFrames; ++i)
        signal.setSample (0, i, (float) std::lround (signal.getSample (0, i) * 8388608.0) / 8388608.0f);

    return signal;
}

// Call this after the spool's final name is known, since the sidecar's name is derived from it.
void writeSidecar (const juce::File& spool, SpoolSidecar::Content content, double rateHz)
{
    SpoolSidecar sidecar;
    sidecar.content = content;
    // The count has to agree with the one given to spoolBytes, because it decides how many bytes
    // make a frame: 4 for a DI spool, 8 for a processed one.
    sidecar.numChannels = content == SpoolSidecar::Content::di ? 1 : 2;
    // The rate goes in unchecked, so that cases can plant values such as 0 or 1536000 that the
    // recovery must turn down.
    sidecar.sampleRateHz = rateHz;
    sidecar.startTime = juce::Time (2026, 0, 2, 3, 4, 5);
    ASSERT_TRUE (sidecar.write (SpoolSidecar::fileFor (spool)));
}

/** What a case leaves in the temporary folder before the start that recovers it. */
struct Orphan
{
    // Where the spool lies when the recovery starts. A case that moves or renames the file must
    // leave the final path here, since the test derives the sidecar's path from it.
    juce::File spool;
    /** The signal the spool holds, channel by channel. */
    juce::AudioBuffer<float> signal;
};

// Plants a stereo spool whose peak is 0.25, well below the level of an exported take, so that a
// missing normalisation would show.
Orphan processedSpool (const ScratchHome& scratch, bool withSidecar, int extraBytes, double sidecarRateHz = 44100.0)
{
    Orphan orphan { scratch.temp.getChildFile (juce::String (stem) + ".raw"),
                    makeBassTake (spoolFrames, 44100.0, 0.25f, 3) };
    auto bytes = spoolBytes (orphan.signal, 2);
    // Four extra bytes are half a stereo frame: 240004 bytes still hold 30000 whole frames and a
    // torn one. The literal has four bytes to give, so extraBytes must not ask for more.
    bytes.append ("\x01\x02\x03\x04", (size_t) extraBytes);
    // GoogleTest's ASSERT macros need a function that returns void, so helpers that return a value
    // use EXPECT and carry on after a failure.
    EXPECT_TRUE (orphan.spool.replaceWithData (bytes.getData(), bytes.getSize()));

    if (withSidecar)
        writeSidecar (orphan.spool, SpoolSidecar::Content::processed, sidecarRateHz);

    return orphan;
}

Orphan diSpool (const ScratchHome& scratch, double sidecarRateHz = 44100.0)
{
    // The name ends in _DI and the sidecar says the same of the content, so the two sources of
    // that fact agree.
    Orphan orphan { scratch.temp.getChildFile (juce::String (stem) + "_DI.raw"), makeDiSignal (spoolFrames) };
    const auto bytes = spoolBytes (orphan.signal, 1);
    EXPECT_TRUE (orphan.spool.replaceWithData (bytes.getData(), bytes.getSize()));
    writeSidecar (orphan.spool, SpoolSidecar::Content::di, sidecarRateHz);
    return orphan;
}

/** Gives the file a second name elsewhere in the scratch folder, as a hard link. */
void hardLink (const ScratchHome& scratch, const juce::File& file)
{
    // The second name lies outside the temporary folder, so the recovery meets the file there once
    // but with a link count of two. Both folders share the scratch root, which keeps the link on
    // one file system, as hard links require.
    const auto other = scratch.root.getChildFile ("second-name-of-" + file.getFileName());
    EXPECT_EQ (::link (file.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
}

} // namespace

// One row of the table below: leave plants the files, and the members after it say what must be on
// disk once the recovery is over. The last two have defaults, so most rows can end with
// isLeftAlone.
struct RecoveryCase
{
    const char* name;
    // Runs inside the test body, when the scratch folders exist, and not when the table is built.
    std::function<Orphan (const ScratchHome&)> leave;
    /** Path of the file made, relative to the takes folder; empty when nothing may be made. */
    const char* made;
    // The rate the exported file must state, which is the fallback when the sidecar's rate is
    // missing or refused. Rows that make no file put 0 here, and the test returns before it looks
    // at it.
    double madeRateHz;
    /** The spool and its sidecar are still there afterwards. */
    bool isLeftAlone;
    /** The sidecar is not the recovery's to remove, even when the spool goes. */
    bool keepsSidecar = false;
    /** The device's rate, for a spool whose rate is unknown. */
    double fallbackRateHz = ::fallbackRateHz;
};

namespace
{
// The fixture owns the scratch folders and the test body owns the engine, so the engine is gone
// before the folders are deleted and HOME and TMPDIR are restored.
class TakeRecoveryAtStart : public RecordingTest,
                            public ::testing::WithParamInterface<RecoveryCase>
{
protected:
    /** Runs a recovery as the program's start does and waits for it. */
    RecordEngine::Outcome recover (RecordEngine& engine, double deviceRateHz = fallbackRateHz)
    {
        // The call only starts the work. The outcome is final once isBusy turns false, so it must
        // not be read before the wait.
        EXPECT_TRUE (engine.recoverUnfinishedTakes (deviceRateHz));
        EXPECT_TRUE (eventually ([&] { return ! engine.isBusy(); }));
        return engine.getOutcome();
    }
};
} // namespace

// Plants one case, runs one recovery and compares the disk with the row: first the spool and
// sidecar, then the file made, if one is expected.
TEST_P (TakeRecoveryAtStart, exportsWhatIsOursAndLeavesEverythingElse)
{
    const auto& param = GetParam();
    const auto orphan = param.leave (scratch);
    const auto sidecar = SpoolSidecar::fileFor (orphan.spool);
    // Noted before the recovery, because afterwards a sidecar that was removed looks the same as
    // one that never existed.
    const auto hadSidecar = sidecar.existsAsFile();

    RecordEngine engine;
    const auto outcome = recover (engine, param.fallbackRateHz);

    EXPECT_TRUE (outcome.isRecovery);
    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_EQ (orphan.spool.existsAsFile(), param.isLeftAlone);
    // The sidecar must remain when it was there and either the spool is left alone or the sidecar
    // itself is not ours to remove. For hardLinkedSidecar this gives (false or true) and true, so
    // it stays; for linkNamedLikeASpool there was none, so none may appear.
    EXPECT_EQ (sidecar.existsAsFile(), (param.isLeftAlone || param.keepsSidecar) && hadSidecar);

    const auto madePath = juce::String (param.made);

    if (madePath.isEmpty())
    {
        EXPECT_EQ (outcome.numRecoveredTakes, 0);
        EXPECT_TRUE (outcome.files.isEmpty());
        // The takes folder itself may exist. What counts is that it holds no file at any depth,
        // which includes the DI subfolder.
        EXPECT_FALSE (scratch.stripFolder().exists()
                      && ! scratch.stripFolder().findChildFiles (juce::File::findFiles, true).isEmpty());
        return;
    }

    const auto made = scratch.stripFolder().getChildFile (madePath);
    // An assertion that stops the test, since the next line reads the first element.
    ASSERT_EQ (outcome.files.size(), 1);
    EXPECT_EQ (outcome.files[0], made);
    EXPECT_EQ (outcome.numRecoveredTakes, 1);
    ASSERT_TRUE (made.existsAsFile());

    // The length comes from the signal and not from the spool's size, so the torn case still
    // expects 30000 frames although its file is 4 bytes longer.
    const auto n = orphan.signal.getNumSamples();

    // The extension picks the yardstick: Ogg Vorbis is lossy and normalised, so level and
    // correlation are compared, while the DI in FLAC must match exactly.
    if (made.hasFileExtension (".ogg"))
    {
        const auto decoded = decodeOgg (made);
        ASSERT_TRUE (decoded.opened);
        EXPECT_EQ (decoded.sampleRateHz, param.madeRateHz);
        EXPECT_EQ (decoded.lengthFrames, n) << "every whole frame, and no torn one";
        // The planted signal peaks at 0.25, about -12 dBFS, so a peak near -1 dBFS shows that the
        // gain was applied. The tolerance allows for what the codec does to single peaks.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (decoded.audio.getMagnitude (0, (int) decoded.lengthFrames)), -1.0f,
                     0.3f)
            << "normalised like any take";

        // Each channel is compared with its own source. The two carry different pitches, so
        // exchanged channels would fail here.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_GT (correlation (decoded.audio.getReadPointer (ch), orphan.signal.getReadPointer (ch), n), 0.99);
    }
    else
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (made), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, param.madeRateHz);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        ASSERT_EQ (reader->lengthInSamples, n);

        juce::AudioBuffer<float> decoded (1, n);
        reader->read (&decoded, 0, n, 0, true, false);

        // Equality is meant literally: makeDiSignal rounded the samples to 24-bit steps, and a DI
        // take keeps its level of 0.7 instead of being normalised. FAIL leaves the test at the
        // first difference, so a wrong file gives one message and not thousands.
        for (int i = 0; i < n; ++i)
            if (decoded.getSample (0, i) != orphan.signal.getSample (0, i))
                FAIL() << "sample " << i << ": " << decoded.getSample (0, i)
                       << " != " << orphan.signal.getSample (0, i);
    }
}

// The expected names follow one scheme: _recovered after the stem, then _rate-unknown when the
// sidecar gives no usable rate, then _DI for a DI take. The rate rows probe both edges, with 8000
// and 192000 accepted and 7999 and 192001 replaced by the fallback.
INSTANTIATE_TEST_SUITE_P (
    Orphans, TakeRecoveryAtStart,
    ::testing::Values (
        RecoveryCase { "processedWithSidecar", [] (const ScratchHome& s) { return processedSpool (s, true, 0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered.ogg", 44100.0, false },
        RecoveryCase { "processedWithoutSidecar", [] (const ScratchHome& s) { return processedSpool (s, false, 0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", fallbackRateHz, false },
        RecoveryCase { "tornLastFrame", [] (const ScratchHome& s) { return processedSpool (s, true, 4); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered.ogg", 44100.0, false },
        RecoveryCase { "diWithSidecar", [] (const ScratchHome& s) { return diSpool (s); },
                       "DI/QuorleBassStrip_2026-01-02_03-04-05_recovered_DI.flac", 44100.0, false },
        RecoveryCase { "emptySpoolIsRemoved",
                       [] (const ScratchHome& s)
                       {
                           // A spool of zero bytes has no audio to export, so the signal stays
                           // empty too. The row expects no file made, and both the spool and its
                           // sidecar gone.
                           Orphan orphan { s.temp.getChildFile (juce::String (stem) + ".raw"), {} };
                           EXPECT_TRUE (orphan.spool.create().wasOk());
                           writeSidecar (orphan.spool, SpoolSidecar::Content::processed, 44100.0);
                           return orphan;
                       },
                       "", 0.0, false },
        RecoveryCase { "linkNamedLikeASpool",
                       [] (const ScratchHome& s)
                       {
                           auto orphan = processedSpool (s, false, 0);
                           const auto target = s.root.getChildFile ("elsewhere.raw");
                           // The real spool moves out of the temporary folder first, because the
                           // link takes over its name and false forbids overwriting. The row then
                           // expects the link to stay and nothing to be exported through it.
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
                           EXPECT_TRUE (
                               SpoolSidecar::fileFor (orphan.spool).moveFileTo (SpoolSidecar::fileFor (renamed)));
                           // The path changes last, since the move above still needs the old one
                           // to find the sidecar. With the new path in place, the test looks for
                           // both files under the name that must be left alone.
                           orphan.spool = renamed;
                           return orphan;
                       },
                       "", 0.0, true },
        // Only the rates both encoders take, 8 to 192 kHz; any other is no rate at all.
        RecoveryCase { "processedAtTheLowestRate",
                       [] (const ScratchHome& s) { return processedSpool (s, true, 0, 8000.0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered.ogg", 8000.0, false },
        RecoveryCase { "processedAtTheHighestRate",
                       [] (const ScratchHome& s) { return processedSpool (s, true, 0, 192000.0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered.ogg", 192000.0, false },
        RecoveryCase { "diAtTheLowestRate", [] (const ScratchHome& s) { return diSpool (s, 8000.0); },
                       "DI/QuorleBassStrip_2026-01-02_03-04-05_recovered_DI.flac", 8000.0, false },
        RecoveryCase { "diAtTheHighestRate", [] (const ScratchHome& s) { return diSpool (s, 192000.0); },
                       "DI/QuorleBassStrip_2026-01-02_03-04-05_recovered_DI.flac", 192000.0, false },
        RecoveryCase { "rateJustBelowTheEncoders",
                       [] (const ScratchHome& s) { return processedSpool (s, true, 0, 7999.0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", fallbackRateHz, false },
        RecoveryCase { "rateJustAboveTheEncoders",
                       [] (const ScratchHome& s) { return processedSpool (s, true, 0, 192001.0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", fallbackRateHz, false },
        RecoveryCase { "rateNoEncoderTakes",
                       [] (const ScratchHome& s) { return processedSpool (s, true, 0, 1536000.0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", fallbackRateHz, false },
        RecoveryCase { "diRateNoEncoderTakes", [] (const ScratchHome& s) { return diSpool (s, 1536000.0); },
                       "DI/QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown_DI.flac", fallbackRateHz, false },
        RecoveryCase { "zeroRate", [] (const ScratchHome& s) { return processedSpool (s, true, 0, 0.0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", fallbackRateHz, false },
        // Without a running device either, the rate is taken to be 48 kHz rather than one no encoder takes.
        RecoveryCase { "noRateAndNoDevice", [] (const ScratchHome& s) { return processedSpool (s, false, 0); },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", 48000.0, false, false, 0.0 },
        // A spool with a second name may be somebody else's file: it is neither read nor removed.
        RecoveryCase { "hardLinkedSpool",
                       [] (const ScratchHome& s)
                       {
                           auto orphan = processedSpool (s, true, 0);
                           // The link is made after the spool has been written, so that both names
                           // refer to the finished file.
                           hardLink (s, orphan.spool);
                           return orphan;
                       },
                       "", 0.0, true },
        // A sidecar with a second name is not believed, nor removed; the spool is still saved.
        RecoveryCase { "hardLinkedSidecar",
                       [] (const ScratchHome& s)
                       {
                           auto orphan = processedSpool (s, true, 0);
                           // Here the sidecar is valid and states 44100 Hz, yet the row expects
                           // the fallback rate and the name with _rate-unknown. That is how the
                           // test can tell that its content was not used.
                           hardLink (s, SpoolSidecar::fileFor (orphan.spool));
                           return orphan;
                       },
                       "QuorleBassStrip_2026-01-02_03-04-05_recovered_rate-unknown.ogg", fallbackRateHz, false, true },
        RecoveryCase { "anotherUsersSpool",
                       [] (const ScratchHome& s)
                       {
                           auto orphan = processedSpool (s, true, 0);
                           // Giving a file to another user needs root's privileges, so this row
                           // expects the tests to run with them. The spool and its sidecar are
                           // otherwise the same as in processedWithSidecar, which leaves the owner
                           // as the one difference.
                           EXPECT_EQ (::chown (orphan.spool.getFullPathName().toRawUTF8(), 65534, 65534), 0);
                           return orphan;
                       },
                       "", 0.0, true }),
    caseName<RecoveryCase>);

//==============================================================================
using TakeRecoveryTest = RecordingTest;

// Two engines share the temporary folder: one is in the middle of a take while the other recovers.
// The recovery must pass over both live spools, and the running take must still save afterwards.
TEST_F (TakeRecoveryTest, leavesTheSpoolsOfATakeThatIsStillRunning)
{
    // Another instance (a plug-in in a host, say) is recording right now.
    RecordEngine running;
    // With the DI on, the take has two spools, and both are checked below.
    running.setDiTakeEnabled (true);
    ASSERT_TRUE (running.startRecording (defaultRateHz));
    running.pushBlock (makeBassTake (8192, defaultRateHz, 0.5f));
    // Waits until samples have reached the disk, so that the recovery meets a spool with content
    // and not one that is still empty.
    ASSERT_TRUE (eventually ([&] { return running.getTempFile().getSize() > 0; }));

    RecordEngine starting;
    ASSERT_TRUE (starting.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! starting.isBusy(); }));

    EXPECT_EQ (starting.getOutcome().numRecoveredTakes, 0);
    EXPECT_TRUE (running.getTempFile().existsAsFile());
    EXPECT_TRUE (running.getDiTempFile().existsAsFile());
    EXPECT_TRUE (oggFiles().isEmpty());

    // The running take is finished after the recovery, which shows that its spool was left usable
    // and not merely present.
    running.stopRecording();
    EXPECT_TRUE (running.getOutcome().isSaved) << running.getLastError();
    EXPECT_EQ (oggFiles().size(), 1);
}

// Follows a take through a failed save and a recovery by a second engine, and checks that the
// audio, the DI and the settings come out under matching names.
TEST_F (TakeRecoveryTest, takeKeptAfterAFullDiskIsSavedAtTheNextStart)
{
    const auto take = makeBassTake (16384, 44100.0, 0.5f);
    // The 20 characters of the text without its terminator. The engine is given them as plain
    // bytes, and they are compared byte for byte at the end.
    const juce::MemoryBlock stateAtStart ("the strip's settings", 20);
    RecordEngine engine;
    engine.setDiTakeEnabled (true);
    ASSERT_TRUE (engine.startRecording (44100.0, stateAtStart));

    {
        // The limit of 65536 bytes holds 8192 stereo frames of 8 bytes, half of the 16384 pushed.
        // Stopping happens inside the scope, so that the writes it causes meet the limit too, and
        // the scope ends before the recovery, which needs to write freely.
        FileSizeLimit limit (8192 * 8);
        engine.pushBlock (take);
        engine.stopRecording();
    }

    ASSERT_FALSE (engine.getOutcome().isSaved);
    ASSERT_TRUE (engine.getTempFile().existsAsFile());
    ASSERT_TRUE (engine.getStateFile().existsAsFile());
    // This take is named by the recorder and not by the constant above, so the expected names have
    // to be built from the actual spool.
    const auto spoolStem = engine.getTempFile().getFileNameWithoutExtension();

    // The first engine still exists at this point, so the recovery also shows that a take kept
    // after a failed save no longer counts as running.
    RecordEngine nextStart;
    ASSERT_TRUE (nextStart.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! nextStart.isBusy(); }));

    EXPECT_EQ (nextStart.getLastError(), "");
    EXPECT_EQ (nextStart.getOutcome().numRecoveredTakes, 1);
    EXPECT_TRUE (rawFiles().isEmpty());
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".json").isEmpty());

    const auto recovered = filesWithSuffix (scratch.stripFolder(), "_recovered.ogg");
    ASSERT_EQ (recovered.size(), 1);
    // Rate and length come from the reader alone, so the audio is not decoded.
    const auto decoded = decodeOgg (recovered[0], false);
    EXPECT_EQ (decoded.sampleRateHz, 44100.0);
    EXPECT_EQ (decoded.lengthFrames, 8192) << "what reached the disk before it was full";

    // The take's settings are named like its recovered files, so that the DI and its state still pair up.
    const auto diFolder = scratch.stripFolder().getChildFile ("DI");
    // Two files in all: the FLAC and the settings. The count catches a leftover settings file
    // under the old name beside the renamed one.
    EXPECT_EQ (filesWithSuffix (diFolder, "").size(), 2);
    EXPECT_TRUE (diFolder.getChildFile (spoolStem + "_recovered_DI.flac").existsAsFile());
    juce::MemoryBlock state;
    EXPECT_TRUE (diFolder.getChildFile (spoolStem + "_recovered.qbsstate").loadFileAsData (state));
    EXPECT_EQ (state, stateAtStart);
}

// The spool here is sound and the destination is not, so the recovery has to report the failure
// and keep everything for another try.
TEST_F (TakeRecoveryTest, failedExportKeepsTheSpoolAndSaysWhy)
{
    const auto orphan = processedSpool (scratch, true, 0);
    // A folder where the recovered take must go leaves no place for it.
    ASSERT_TRUE (scratch.home.getChildFile ("Music").replaceWithText ("not a folder"));

    RecordEngine engine;
    ASSERT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! engine.isBusy(); }));

    EXPECT_FALSE (engine.getOutcome().isSaved);
    // Only the beginning is fixed, because the reason that follows depends on what failed.
    EXPECT_TRUE (engine.getLastError().startsWith ("Could not recover " + orphan.spool.getFullPathName()))
        << engine.getLastError();
    EXPECT_TRUE (orphan.spool.existsAsFile());
    // The sidecar has to stay with the spool, as it holds the rate that the next start needs.
    EXPECT_TRUE (SpoolSidecar::fileFor (orphan.spool).existsAsFile());
}

//==============================================================================
namespace
{
/** A spool the recorder never writes: the take's signal with non-finite samples through it, or nothing else. */
struct NonFiniteCase
{
    const char* name;
    /** One sample in every this many is NaN or infinite (alternating NaN, +Inf, -Inf). */
    int everyNth;
    /** The finite samples' peak; 0 for a spool of non-finite samples only. */
    float signalPeak;
};

// The step counts interleaved samples, left and right in turn. Because 97 and 3 are odd, the hits
// alternate between the channels: with 97 they fall on samples 0 (left), 97 (right) and 194
// (left).
const NonFiniteCase nonFiniteCases[] = {
    { "burstsInATake", 97, 0.25f },
    { "everyThirdSampleNonFinite", 3, 0.25f },
    { "onlyNonFinite", 1, 0.0f },
};

// GoogleTest finds this function by the type of its argument and prints the case's name instead of
// its raw bytes.
void PrintTo (const NonFiniteCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class TakeRecoveryOfNonFinite : public RecordingTest,
                                public ::testing::WithParamInterface<NonFiniteCase>
{
};
} // namespace

TEST_P (TakeRecoveryOfNonFinite, isSavedWithSilenceInTheirPlaceNotNoise)
{
    const auto& param = GetParam();
    // A peak of 0 would give plain silence, but 0.5 works as well for the case without finite
    // samples, since every one of them is overwritten below.
    auto signal = makeBassTake (spoolFrames, 44100.0, param.signalPeak > 0.0f ? param.signalPeak : 0.5f, 5);
    // A second copy in which the non-finite samples become zeros. It is what the export should
    // resemble, apart from its gain.
    auto expected = signal;
    const float nonFinite[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    int placed = 0;

    for (int i = 0; i < spoolFrames; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            // With a step of 3 the hits are samples 0, 3 and 6: frame 0 left gets NaN, frame 1
            // right +Inf and frame 3 left -Inf. The counter runs across both channels, so the
            // three kinds take turns wherever they land.
            if ((i * 2 + ch) % param.everyNth == 0)
            {
                signal.setSample (ch, i, nonFinite[placed++ % 3]);
                expected.setSample (ch, i, 0.0f);
            }
        }
    }

    const auto spool = scratch.temp.getChildFile (juce::String (stem) + ".raw");
    const auto bytes = spoolBytes (signal, 2);
    ASSERT_TRUE (spool.replaceWithData (bytes.getData(), bytes.getSize()));
    // The sidecar is valid, so the expected name has no _rate-unknown and the samples are the one
    // unusual thing about this spool.
    writeSidecar (spool, SpoolSidecar::Content::processed, 44100.0);

    RecordEngine engine;
    ASSERT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! engine.isBusy(); }));
    ASSERT_EQ (engine.getLastError(), "");

    const auto decoded = decodeWithOggdec (scratch.stripFolder().getChildFile (juce::String (stem) + "_recovered.ogg"));
    ASSERT_TRUE (decoded.opened);
    ASSERT_EQ (decoded.lengthFrames, spoolFrames);
    const auto peak = decoded.audio.getMagnitude (0, spoolFrames);

    // Silence has no level to bring to -1 dBFS and correlates as 0 with anything, so this case
    // ends before those checks.
    if (param.signalPeak == 0.0f)
    {
        EXPECT_LT (peak, 1.0e-3f) << "a spool of nothing but non-finite samples is silence";
        return;
    }

    // Normalised by its finite samples alone, and the non-finite ones are gaps, not full-scale noise.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -1.0f, 0.5f);

    // The comparison is with expected and not with signal, whose NaN samples would make the result
    // NaN.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_GT (correlation (decoded.audio.getReadPointer (ch), expected.getReadPointer (ch), spoolFrames), 0.98);
}

INSTANTIATE_TEST_SUITE_P (Spools, TakeRecoveryOfNonFinite, ::testing::ValuesIn (nonFiniteCases),
                          caseName<NonFiniteCase>);

//==============================================================================
namespace
{
/** A spool the recovery must give up on, and why. */
struct SetAsideCase
{
    const char* name;
    /** Leaves the spool (and maybe its sidecar) in the temporary folder. */
    juce::File (*leave) (const ScratchHome&);
};

/** A sparse spool one frame longer than twelve hours at the rate: the size of a long take, none of its blocks. */
juce::File sparseSpool (const ScratchHome& scratch, const char* suffix, int numChannels, double rateHz)
{
    const auto spool = scratch.temp.getChildFile (juce::String (stem) + suffix + ".raw");
    const auto frameBytes = (juce::int64) numChannels * 4;
    // At 8000 Hz in stereo, twelve hours are 345,600,000 frames, or 2,764,800,000 bytes, and one
    // more frame makes 2,764,800,008. That is beyond 32 bits with a sign, hence the 64-bit type
    // before the multiplication.
    const auto bytes = (juce::int64) (TakeRecovery::maxSpoolHours * 3600.0 * rateHz) * frameBytes + frameBytes;
    EXPECT_TRUE (spool.create().wasOk());
    // Extending the empty file this way writes no samples. It reads as zeros and takes up almost
    // no room where the file system supports sparse files.
    EXPECT_EQ (::truncate (spool.getFullPathName().toRawUTF8(), (off_t) bytes), 0);
    return spool;
}

const SetAsideCase setAsideCases[] = {
    { "processedLongerThanTwelveHours",
      [] (const ScratchHome& s)
      {
          // The lowest rate the recovery accepts keeps the apparent size small. The sidecar must
          // state the same rate, because the duration follows from it: read at 48000 Hz, the same
          // file would last just over two hours.
          const auto spool = sparseSpool (s, "", 2, 8000.0);
          writeSidecar (spool, SpoolSidecar::Content::processed, 8000.0);
          return spool;
      } },
    { "diLongerThanTwelveHours",
      [] (const ScratchHome& s)
      {
          const auto spool = sparseSpool (s, "_DI", 1, 8000.0);
          writeSidecar (spool, SpoolSidecar::Content::di, 8000.0);
          return spool;
      } },
    // Without a sidecar the device's rate measures it.
    { "unknownRateLongerThanTwelveHoursAtTheDeviceRate",
      [] (const ScratchHome& s) { return sparseSpool (s, "", 2, fallbackRateHz); } },
};

void PrintTo (const SetAsideCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class TakeRecoverySetsAside : public RecordingTest,
                              public ::testing::WithParamInterface<SetAsideCase>
{
};
} // namespace

// Checks one recovery that gives up on a spool and a second one that must ignore the result. The
// second start matters because the file set aside lies in the same temporary folder.
TEST_P (TakeRecoverySetsAside, renamesTheSpoolWhereNoRecoveryTriesAgainAndSaysWhere)
{
    const auto& param = GetParam();
    const auto spool = param.leave (scratch);
    // Taken while the spool still has its old name. The same size under the new name shows that
    // nothing was cut off.
    const auto size = spool.getSize();
    const auto hadSidecar = SpoolSidecar::fileFor (spool).existsAsFile();

    RecordEngine engine;
    ASSERT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! engine.isBusy(); }));

    const auto outcome = engine.getOutcome();
    // The suffix goes after the whole stem, so a DI spool ends in _DI_not-recovered.raw.
    const auto aside = spool.getSiblingFile (spool.getFileNameWithoutExtension() + "_not-recovered.raw");
    ASSERT_EQ (outcome.setAside, juce::Array<juce::File> { aside });
    EXPECT_FALSE (outcome.isSaved);
    EXPECT_TRUE (outcome.files.isEmpty());
    EXPECT_FALSE (spool.exists());
    EXPECT_EQ (aside.getSize(), size);
    // The case without a sidecar expects none here, so the recovery must not make one up.
    EXPECT_EQ (aside.withFileExtension (".json").existsAsFile(), hadSidecar) << "the sidecar goes with it";
    EXPECT_FALSE (SpoolSidecar::fileFor (spool).exists());

    const auto error = engine.getLastError();
    EXPECT_TRUE (error.startsWith ("Not recovered: " + spool.getFullPathName() + " holds more than 12 hours of audio"))
        << error;
    // The error has to name the new place, as nothing was exported and the user could not find the
    // take otherwise. The text is matched in pieces, so the format details after the bracket stay
    // free.
    EXPECT_TRUE (error.contains ("; take kept aside at " + aside.getFullPathName() + " (32-bit float ")) << error;

    // The next start leaves it be and has nothing to say.
    RecordEngine nextStart;
    ASSERT_TRUE (nextStart.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! nextStart.isBusy(); }));
    EXPECT_EQ (nextStart.getLastError(), "");
    EXPECT_TRUE (nextStart.getOutcome().setAside.isEmpty());
    EXPECT_EQ (aside.getSize(), size);
}

INSTANTIATE_TEST_SUITE_P (Spools, TakeRecoverySetsAside, ::testing::ValuesIn (setAsideCases), caseName<SetAsideCase>);

//==============================================================================
namespace
{
/** Runs one start's recovery and waits for it. */
RecordEngine::Outcome recoverOnce (juce::String& error)
{
    // The engine lives for one call, like one run of the program. A count of failed starts can
    // therefore not come from an earlier engine object, and the tests look for it in marker files.
    // The error is handed out by reference because the engine is gone on return.
    RecordEngine engine;
    EXPECT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
    EXPECT_TRUE (eventually ([&] { return ! engine.isBusy(); }));
    error = engine.getLastError();
    return engine.getOutcome();
}
} // namespace

// Blocks the takes folder, fails until the limit is reached and checks the marker files on the
// way. Starts 1 and 2 must keep the spool, and the third must rename it.
TEST_F (TakeRecoveryTest, spoolThatFailsAtThreeStartsInARowIsSetAside)
{
    const auto orphan = processedSpool (scratch, true, 0);
    // A file where the takes folder's parent must be: every export fails.
    const auto music = scratch.home.getChildFile ("Music");
    ASSERT_TRUE (music.replaceWithText ("not a folder"));

    for (int start = 1; start < TakeRecovery::giveUpAfterFailedStarts; ++start)
    {
        SCOPED_TRACE (start);
        juce::String error;
        const auto outcome = recoverOnce (error);
        EXPECT_TRUE (error.startsWith ("Could not recover " + orphan.spool.getFullPathName())) << error;
        EXPECT_TRUE (outcome.setAside.isEmpty());
        EXPECT_TRUE (orphan.spool.existsAsFile()) << "kept for the next start";
        // One marker at a time stands for the count: after start 2 the marker for 2 exists and the
        // one for 1 is gone. For start 1 the second check asks for number 0, which must not exist
        // either.
        EXPECT_TRUE (TakeRecovery::failureMarker (orphan.spool, start).existsAsFile());
        EXPECT_FALSE (TakeRecovery::failureMarker (orphan.spool, start - 1).exists());
    }

    juce::String error;
    const auto outcome = recoverOnce (error);
    const auto aside = scratch.temp.getChildFile (juce::String (stem) + "_not-recovered.raw");
    ASSERT_EQ (outcome.setAside, juce::Array<juce::File> { aside });
    // The reason comes from the last attempt, while the prefix names the spool by the path it had
    // before it was set aside.
    EXPECT_TRUE (error.startsWith ("Could not recover " + orphan.spool.getFullPathName() + ": Could not create "))
        << error;
    EXPECT_TRUE (error.contains ("(3 starts in a row); take kept aside at " + aside.getFullPathName())) << error;
    EXPECT_FALSE (orphan.spool.exists());
    EXPECT_TRUE (aside.existsAsFile());
    EXPECT_TRUE (aside.withFileExtension (".json").existsAsFile());
    // The count belongs to a spool that is no longer there, so its markers must go with it.
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".failed-1").isEmpty());
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".failed-2").isEmpty());

    // Even once the folder can be made, the spool set aside is not tried again.
    ASSERT_TRUE (music.deleteFile());
    // The cause of the failures is removed first, so an export would succeed now. An empty takes
    // folder then shows that the spool was not tried again.
    recoverOnce (error);
    EXPECT_EQ (error, "");
    EXPECT_TRUE (oggFiles().isEmpty());
}

// Fails one time less than the limit and then succeeds, which must export the take and clear its
// markers.
TEST_F (TakeRecoveryTest, successAfterFailedStartsForgetsThem)
{
    const auto orphan = processedSpool (scratch, true, 0);
    const auto music = scratch.home.getChildFile ("Music");
    ASSERT_TRUE (music.replaceWithText ("not a folder"));
    juce::String error;

    for (int start = 1; start < TakeRecovery::giveUpAfterFailedStarts; ++start)
        recoverOnce (error);

    // Makes sure that the failures were counted. Without a marker here, finding none at the end
    // would prove nothing.
    ASSERT_TRUE (TakeRecovery::failureMarker (orphan.spool, TakeRecovery::giveUpAfterFailedStarts - 1).existsAsFile());
    ASSERT_TRUE (music.deleteFile());

    const auto outcome = recoverOnce (error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (outcome.numRecoveredTakes, 1);
    EXPECT_FALSE (orphan.spool.exists());
    EXPECT_EQ (filesWithSuffix (scratch.temp, "").size(), 0) << "no spool, sidecar or count is left";
}

// Abandoning must be quick, must remove the unfinished export and must not count as a failure. The
// test interrupts the work twice, so that no hour of audio is encoded to its end.
TEST_F (TakeRecoveryTest, abandonedRecoveryEndsAtOnceAndKeepsTheSpoolForTheNextStart)
{
    // An hour of a take, sparse on the disk: long enough to be in the middle of its encoding when abandoned.
    const auto spool = scratch.temp.getChildFile (juce::String (stem) + ".raw");
    // An hour at 48 kHz in 8-byte stereo frames is 1,382,400,000 bytes, well under the twelve
    // hours at which a spool is set aside. The cast comes first, so the product is computed in 64
    // bits.
    const auto size = (juce::int64) 3600 * 48000 * 8;
    ASSERT_TRUE (spool.create().wasOk());
    ASSERT_EQ (::truncate (spool.getFullPathName().toRawUTF8(), (off_t) size), 0);
    writeSidecar (spool, SpoolSidecar::Content::processed, 48000.0);

    RecordEngine engine;
    ASSERT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
    // Past the quick peak measurement: the Ogg file is being written.
    ASSERT_TRUE (eventually ([&] { return engine.getSaveProgress() > 0.15f; }));
    // Confirms that the recovery is still under way. Had it finished by now, abandoning it would
    // test nothing.
    ASSERT_TRUE (engine.isRecovering());

    const auto abandonedAt = juce::Time::getMillisecondCounterHiRes();
    engine.abandonRecovery();
    ASSERT_TRUE (eventually ([&] { return ! engine.isBusy(); }));
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - abandonedAt;
    // The time runs from the request to the idle engine, so the removal of the unfinished file
    // counts towards the one second.
    EXPECT_LT (tookMs, 1000.0) << "a closing window waits for this";
    EXPECT_LT (engine.getSaveProgress(), 2.0f);

    EXPECT_EQ (engine.getLastError(), "");
    EXPECT_TRUE (engine.getOutcome().files.isEmpty());
    // The size is unchanged and the sidecar remains, so the next start finds the same material as
    // this one.
    EXPECT_EQ (spool.getSize(), size);
    EXPECT_TRUE (SpoolSidecar::fileFor (spool).existsAsFile());
    EXPECT_TRUE (oggFiles().isEmpty()) << "the Ogg file begun is removed";
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".failed-1").isEmpty()) << "an abandoned start is no failed one";

    // The next start begins on the same spool again.
    RecordEngine nextStart;
    ASSERT_TRUE (nextStart.recoverUnfinishedTakes (fallbackRateHz));
    // Reaching the same progress again shows that the first interruption did not make the spool
    // unusable or skipped.
    ASSERT_TRUE (eventually ([&] { return nextStart.getSaveProgress() > 0.15f; }));
    nextStart.abandonRecovery();
    ASSERT_TRUE (eventually ([&] { return ! nextStart.isBusy(); }));
    EXPECT_EQ (spool.getSize(), size);
}

// Two settings files lie side by side, and just one is named by the sidecar. The recovery must
// rename that one to match the recovered DI, even though the other fits the spool's own stem
// better.
TEST_F (TakeRecoveryTest, recoveredDiTakesTheStateItsSidecarNamesAndLeavesOtherStates)
{
    const auto orphan = diSpool (scratch);
    const auto diFolder = scratch.stripFolder().getChildFile ("DI");
    ASSERT_TRUE (diFolder.createDirectory().wasOk());

    // The take got the second name of its second in the takes folder; the first belongs to another take.
    const auto ownState = diFolder.getChildFile (juce::String (stem) + "_2.qbsstate");
    const auto otherState = diFolder.getChildFile (juce::String (stem) + ".qbsstate");
    ASSERT_TRUE (ownState.replaceWithText ("this take's settings"));
    ASSERT_TRUE (otherState.replaceWithText ("another take's settings"));

    SpoolSidecar sidecar;
    sidecar.content = SpoolSidecar::Content::di;
    sidecar.numChannels = 1;
    sidecar.sampleRateHz = 44100.0;
    sidecar.stateFileName = ownState.getFileName();
    // diSpool wrote a sidecar that names no settings file, so it is replaced by one that does.
    ASSERT_TRUE (SpoolSidecar::fileFor (orphan.spool).deleteFile());
    ASSERT_TRUE (sidecar.write (SpoolSidecar::fileFor (orphan.spool)));

    RecordEngine engine;
    ASSERT_TRUE (engine.recoverUnfinishedTakes (fallbackRateHz));
    ASSERT_TRUE (eventually ([&] { return ! engine.isBusy(); }));
    ASSERT_EQ (engine.getLastError(), "");

    const auto flac = diFolder.getChildFile (juce::String (stem) + "_recovered_DI.flac");
    // The new name is built on the spool's stem and loses the _2, so that the settings pair with
    // the FLAC above.
    const auto state = diFolder.getChildFile (juce::String (stem) + "_recovered.qbsstate");
    // The order counts: audio first, then settings. The extra parentheses keep the macro from
    // splitting the list at its comma.
    EXPECT_EQ (engine.getOutcome().files, (juce::Array<juce::File> { flac, state }));
    EXPECT_EQ (state.loadFileAsString(), "this take's settings");
    // The settings were moved and not copied. The other take's file must keep both its name and
    // its text.
    EXPECT_FALSE (ownState.exists());
    EXPECT_EQ (otherState.loadFileAsString(), "another take's settings");
}

//==============================================================================
namespace
{
// One name for the sidecar's settings field and whether it may survive the read.
struct StateNameCase
{
    const char* name;
    const char* stateFile;
    // When false, the name is expected to come back empty while the sidecar as a whole is still
    // accepted.
    bool isKept;
};

// Kept are the recorder's own name and the same name with a number, which it uses for a second
// take in one second. The names with a path must go because the recovery moves the file named
// here, and a path could lead it out of the DI folder.
const StateNameCase stateNameCases[] = {
    { "ownName", "QuorleBassStrip_2026-01-02_03-04-05.qbsstate", true },
    { "ownNumberedName", "QuorleBassStrip_2026-01-02_03-04-05_12.qbsstate", true },
    { "pathUpwards", "../QuorleBassStrip_2026-01-02_03-04-05.qbsstate", false },
    { "absolutePath", "/etc/passwd", false },
    { "otherName", "settings.qbsstate", false },
    { "notAString", "", false },
};

void PrintTo (const StateNameCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class SidecarStateName : public RecordingTest,
                         public ::testing::WithParamInterface<StateNameCase>
{
};
} // namespace

// Writes the JSON by hand, because a sidecar written through the class could not hold a number
// where the name belongs.
TEST_P (SidecarStateName, onlyABareNameOfTheRecordersPatternIsBelieved)
{
    const auto& param = GetParam();
    const auto file = scratch.temp.getChildFile ("QuorleBassStrip_2026-01-02_03-04-05_DI.json");
    // An empty name in the table stands for a value of the wrong type: the field then holds the
    // bare number 42 without quotes.
    const auto stateField =
        juce::String (param.stateFile).isEmpty() ? juce::String ("42") : "\"" + juce::String (param.stateFile) + "\"";
    ASSERT_TRUE (file.replaceWithText ("{\"application\": \"Quorle Bass Strip\", \"content\": \"di\", "
                                       "\"sampleRate\": 48000, \"channels\": 1, \"sampleFormat\": \"float32le\", "
                                       "\"stateFile\": "
                                       + stateField + "}"));

    const auto sidecar = SpoolSidecar::read (file);
    ASSERT_TRUE (sidecar.has_value()) << "the rest of the sidecar holds";
    // A refused name is expected to read as an empty string and not to fail the whole sidecar, so
    // the take keeps its rate and channel count.
    EXPECT_EQ (sidecar->stateFileName, param.isKept ? juce::String (param.stateFile) : juce::String());
}

INSTANTIATE_TEST_SUITE_P (Names, SidecarStateName, ::testing::ValuesIn (stateNameCases), caseName<StateNameCase>);
