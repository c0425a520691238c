/*
 * Drives the recorder's panel as a user would: tests call the buttons' onClick handlers, feed
 * audio through the processor or straight into its record engine, and read the two labels. The
 * engine saves in the background, so an outcome reaches the panel through a later tick, while a
 * click's own effect is checked before one. Most tests therefore go in the order click, play,
 * stop, wait, then look at the labels and at the files in the scratch folders. Saved files are
 * decoded independently to check their rate and length. The other cases force failures: lost or
 * damaged audio, blocked folders, a full disk, recovery of leftover spools, and clicks at the
 * wrong moment.
 */
#include "PanelTestFixtures.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "recording/RecordingTestSupport.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <limits>
#include <memory>
#include <unistd.h>

namespace
{
/** Frames and channels of an Ogg Vorbis file, read with libvorbisfile rather than JUCE's reader. */
struct OggInfo
{
    bool isValid = false;
    long long frames = 0;
    int channels = 0;
    long sampleRate = 0;
};

// A file that cannot be opened gives the default OggInfo, with isValid false and all counts zero,
// so callers should look at isValid before they trust the numbers.
OggInfo readOgg (const juce::File& file)
{
    OggVorbis_File vorbisFile;
    OggInfo info;

    // When ov_fopen fails there is nothing to release, so this early return needs no ov_clear.
    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbisFile) != 0)
        return info;

    const auto* header = ov_info (&vorbisFile, -1);
    info.isValid = header != nullptr;
    // With -1 libvorbisfile gives the total for the whole file, counted per channel: one second of
    // 44100 Hz stereo is 44100, not 88200.
    info.frames = (long long) ov_pcm_total (&vorbisFile, -1);
    info.channels = header != nullptr ? header->channels : 0;
    info.sampleRate = header != nullptr ? header->rate : 0;
    // Also closes the file. The header belongs to vorbisFile, so its fields have to be copied
    // before this call.
    ov_clear (&vorbisFile);
    return info;
}

/** The recorder's panel with its time and status labels found. */
class RecorderControls : public RecorderPanelFixture
{
protected:
    void SetUp() override
    {
        RecorderPanelFixture::SetUp();

        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the label search would carry on with buttons that were not found.
        if (HasFatalFailure())
            return;

        for (auto* label : childrenOfType<juce::Label>())
        {
            // The labels are told apart by the text they start with, so this has to run before any
            // click or tick changes it. A "READY" label of another type makes the cast give null,
            // which the assertion below catches.
            if (label->getText() == "00:00")
                timeLabel = label;
            else if (label->getText() == "READY")
                statusLabel = dynamic_cast<QuorleBassStripAudioProcessorEditor::StatusLabel*> (label);
        }

        ASSERT_NE (timeLabel, nullptr);
        ASSERT_NE (statusLabel, nullptr);
    }

    /** Presses STOP, which only starts the save, then ticks as the timer would until the save is done. */
    void stopAndWaitForSave()
    {
        // This version hides the base fixture's function of the same name, which is not virtual.
        // The "SAVING " check comes before any tick, so the click handler itself must have set the
        // text.
        stopButton->onClick();
        EXPECT_TRUE (statusLabel->getText().startsWith ("SAVING ")) << statusLabel->getText();
        // The worker may finish at any moment, so a disabled button cannot be demanded outright.
        // Only the pair is wrong: RECORD enabled while the engine is still busy.
        EXPECT_FALSE (recordButton->isEnabled() && processor->recordEngine.isBusy());
        waitForSave();
    }

    juce::Label* timeLabel = nullptr;
    QuorleBassStripAudioProcessorEditor::StatusLabel* statusLabel = nullptr;
};
} // namespace

TEST_F (RecorderControls, freshPanelIsReadyWithRecordEnabled)
{
    tick();
    EXPECT_EQ (statusLabel->getText(), "READY");
    EXPECT_EQ (timeLabel->getText(), "00:00");
    EXPECT_TRUE (recordButton->isEnabled());
    EXPECT_FALSE (stopButton->isEnabled());
}

TEST_F (RecorderControls, recordPlayStopSavesATakeAndKeepsItsLength)
{
    // Set by hand so that the click has something to clear; the check after it runs before any
    // tick.
    processor->outputClipped = true;
    recordButton->onClick();
    EXPECT_FALSE (processor->outputClipped.load());

    tick();
    EXPECT_EQ (statusLabel->getText(), "RECORDING");
    EXPECT_FALSE (recordButton->isEnabled());
    EXPECT_TRUE (stopButton->isEnabled());

    // 133300 frames are 3.02 s: past the third second, so the label reads 00:03, and within the
    // 0.05 s tolerance on the saved length. They make 260 full blocks and a last one of 180
    // frames.
    play ((int) sampleRate * 3 + 1000);
    tick();
    EXPECT_EQ (timeLabel->getText(), "00:03");
    EXPECT_EQ (statusLabel->getText(), "RECORDING");

    stopAndWaitForSave();
    EXPECT_EQ (statusLabel->getText(), "SAVED");

    // After the take the time keeps its length and the status stays until the next take.
    tick();
    tick();
    EXPECT_EQ (statusLabel->getText(), "SAVED");
    EXPECT_EQ (timeLabel->getText(), "00:03");
    EXPECT_TRUE (recordButton->isEnabled());
    EXPECT_FALSE (stopButton->isEnabled());

    const auto files = takes();
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].getFileName().startsWith ("QuorleBassStrip_"));
    const auto info = readOgg (files[0]);
    ASSERT_TRUE (info.isValid);
    EXPECT_EQ (info.channels, 2);
    EXPECT_EQ (info.sampleRate, 44100);
    EXPECT_NEAR ((double) info.frames / sampleRate, 3.0, 0.05);

    // The temporary spool file is gone.
    EXPECT_EQ (scratch.temp.findChildFiles (juce::File::findFiles, false, "*.raw").size(), 0);
}

TEST_F (RecorderControls, stopWithoutAnyAudioShowsReadyAndWritesNothing)
{
    // Nothing is played between RECORD and STOP, so the take has no frames and the panel must
    // return to READY instead of announcing a save.
    recordButton->onClick();
    tick();
    ASSERT_EQ (statusLabel->getText(), "RECORDING");

    stopAndWaitForSave();
    EXPECT_EQ (statusLabel->getText(), "READY");
    tick();
    EXPECT_EQ (timeLabel->getText(), "00:00");
    EXPECT_EQ (takes().size(), 0);
}

TEST_F (RecorderControls, lostAudioShowsOverflowWhileRecordingAndBufferOverflowAfterStop)
{
    recordButton->onClick();
    play (blockSize * 4);

    // A block larger than the whole ring cannot fit, whatever the worker has drained.
    juce::AudioBuffer<float> oversized (2, RecordEngine::defaultRingCapacityFrames + blockSize);
    oversized.clear();
    // Pushed straight into the engine, past the processor, because the size of the block is the
    // point here.
    processor->recordEngine.pushBlock (oversized);

    tick();
    EXPECT_EQ (statusLabel->getText(), "OVERFLOW");

    stopAndWaitForSave();
    EXPECT_EQ (statusLabel->getText(), "BUFFER OVERFLOW");
    // One more tick must not replace the warning with READY or SAVED.
    tick();
    EXPECT_EQ (statusLabel->getText(), "BUFFER OVERFLOW");
    EXPECT_TRUE (recordButton->isEnabled());
}

TEST_F (RecorderControls, damagedAudioShowsBufferOverflowAfterStop)
{
    recordButton->onClick();
    play (blockSize * 4);

    // Non-finite samples count as damaged audio of the take.
    juce::AudioBuffer<float> damaged (2, blockSize);
    damaged.clear();
    damaged.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    // A single NaN in one channel is enough. It goes directly to the engine, so the processor's
    // own handling of the signal plays no part.
    processor->recordEngine.pushBlock (damaged);

    stopAndWaitForSave();
    EXPECT_EQ (statusLabel->getText(), "BUFFER OVERFLOW");
}

TEST_F (RecorderControls, refusedStartShowsTheReasonAndStillClearsTheClipIndicator)
{
    // A regular file where the Music folder must be stops even root from creating the take folder.
    scratch.home.getChildFile ("Music").replaceWithText ("not a folder");

    processor->outputClipped = true;
    recordButton->onClick();

    // No tick has run yet: the refused click itself clears the indicator and shows the reason. The
    // tick further down checks that the panel's regular update leaves that reason standing.
    EXPECT_FALSE (processor->outputClipped.load());
    EXPECT_EQ (statusLabel->getText(), "NO MUSIC FOLDER");
    EXPECT_EQ (statusLabel->getTooltip(), "Could not create Music/Quorle Bass Strip");

    tick();
    EXPECT_EQ (statusLabel->getText(), "NO MUSIC FOLDER");
    EXPECT_TRUE (recordButton->isEnabled());
    EXPECT_FALSE (stopButton->isEnabled());
}

TEST_F (RecorderControls, failedExportShowsTheEngineErrorInsteadOfSaved)
{
    recordButton->onClick();
    tick();
    ASSERT_EQ (statusLabel->getText(), "RECORDING");
    play ((int) sampleRate / 2);

    // Directories planted under every name the take could get in the next minute leave no place for the file.
    const auto now = juce::Time::getCurrentTime();

    // The range starts five seconds back, so a name stamped when RECORD was pressed is blocked as
    // well as one stamped at STOP.
    for (int seconds = -5; seconds < 60; ++seconds)
        scratch.stripFolder()
            .getChildFile ("QuorleBassStrip_"
                           + (now + juce::RelativeTime::seconds (seconds)).formatted ("%Y-%m-%d_%H-%M-%S") + ".ogg")
            .createDirectory();

    stopAndWaitForSave();

    EXPECT_NE (statusLabel->getText(), "SAVED");
    EXPECT_EQ (statusLabel->getText(), "NOT SAVED - take kept");
    EXPECT_EQ (statusLabel->getTooltip(), processor->recordEngine.getLastError());
    // The comparison above would also pass if both texts were empty.
    EXPECT_TRUE (statusLabel->getTooltip().isNotEmpty());
}

TEST_F (RecorderControls, fullDiskShowsWhereTheTakeIsKeptNotBufferOverflow)
{
    recordButton->onClick();
    tick();

    {
        // Writes beyond 64 KiB fail even for root, as on a full disk.
        recording_test::FileSizeLimit limit (65536);
        // At 8 bytes a stereo frame the limit is reached after 8192 frames, about 0.19 s, so one
        // second of audio (352800 bytes) runs well past it. The stop stays inside the scope so
        // that the limit also holds while the last audio is written out.
        play ((int) sampleRate);
        stopAndWaitForSave();
    }

    const auto error = processor->recordEngine.getLastError();
    EXPECT_TRUE (error.startsWith ("Could not write temporary audio; take kept at ")) << error;
    EXPECT_EQ (statusLabel->getText(), "NOT SAVED - take kept") << "not BUFFER OVERFLOW";
    EXPECT_EQ (statusLabel->getTooltip(), error) << "the whole text, however the label shortens it";
    EXPECT_EQ (statusLabel->getFileToReveal(), processor->recordEngine.getTempFile());
    EXPECT_EQ (takes().size(), 0);
}

TEST_F (RecorderControls, overflowedTakeThatFailedToExportShowsTheErrorNotBufferOverflow)
{
    recordButton->onClick();
    play (blockSize * 4);
    juce::AudioBuffer<float> oversized (2, RecordEngine::defaultRingCapacityFrames + blockSize);
    oversized.clear();
    processor->recordEngine.pushBlock (oversized);

    // A folder at the Ogg file's name leaves no place for the take.
    ASSERT_TRUE (processor->recordEngine.getOutputFile().createDirectory().wasOk());
    stopAndWaitForSave();

    // Confirms that both conditions hold, overflow and failed export; otherwise the label would
    // not have had to choose between them.
    ASSERT_TRUE (processor->recordEngine.hasOverflowed());
    EXPECT_EQ (statusLabel->getText(), "NOT SAVED - take kept");
    EXPECT_TRUE (statusLabel->getTooltip().startsWith ("Could not create Ogg file; take kept at "))
        << statusLabel->getTooltip();
}

TEST_F (RecorderControls, recordDuringASaveSaysWhyItIsRefused)
{
    recordButton->onClick();
    // Eight seconds of audio give the export enough work to be still running at the second click,
    // which the assertion below makes sure of.
    play ((int) sampleRate * 8);
    stopButton->onClick();
    ASSERT_TRUE (processor->recordEngine.isBusy());

    // Calling onClick directly reaches the handler whether or not the button is enabled, so the
    // refusal is tested apart from the disabling.
    recordButton->onClick();
    EXPECT_TRUE (statusLabel->getText().startsWith ("Still saving")) << statusLabel->getText();
    EXPECT_EQ (statusLabel->getTooltip(), "Still saving the last take");

    waitForSaveWithoutTicks();
}

TEST_F (RecorderControls, recordDuringATakeSaysWhyItIsRefused)
{
    recordButton->onClick();
    tick();
    recordButton->onClick();
    EXPECT_TRUE (statusLabel->getText().startsWith ("A take is")) << statusLabel->getText();
    EXPECT_EQ (statusLabel->getTooltip(), "A take is already running");
    // The refused click must leave the running take alone.
    EXPECT_TRUE (processor->recordEngine.isRecording());
    stopAndWaitForSave();
}

TEST_F (RecorderControls, rateChangeDuringATakeEndsItAndSaysSo)
{
    recordButton->onClick();
    tick();
    play ((int) sampleRate);
    // Preparing at another rate is what ends the take here; STOP is never pressed, hence
    // waitForSave rather than stopAndWaitForSave.
    processor->prepareToPlay (48000.0, blockSize);
    tick();
    EXPECT_FALSE (stopButton->isEnabled()) << "the take has ended";

    waitForSave();
    EXPECT_EQ (statusLabel->getText(), "SAVED - rate changed") << "the whole text fits";
    ASSERT_EQ (takes().size(), 1);
    EXPECT_EQ (statusLabel->getTooltip(), takes()[0].getFullPathName());
    EXPECT_TRUE (recordButton->isEnabled());

    const auto info = readOgg (takes()[0]);
    EXPECT_EQ (info.sampleRate, 44100) << "the take keeps the rate it was played at";
    // The count is exact: all 44100 frames played before the change are in the file, with none
    // added or resampled.
    EXPECT_EQ (info.frames, (long long) sampleRate);
}

TEST_F (RecorderControls, recoveredTakeIsAnnouncedWithItsPathInTheTooltip)
{
    // What a killed run leaves behind: a spool of whole frames and one torn frame, without a sidecar;
    // long enough that its export is still running at the first tick.
    constexpr int numFrames = 44100 * 30;
    // 1323000 frames of 8 bytes plus 4 bytes, half a frame, make 10584004 bytes, zeroed by the
    // last argument. The recovered file must hold 1323000 frames, so the torn half is dropped.
    juce::MemoryBlock frames ((size_t) numFrames * 8 + 4, true);
    // Float 1000 is the first channel of frame 500, as two floats make a frame.
    static_cast<float*> (frames.getData())[1000] = 0.25f;
    const auto spool = scratch.temp.getChildFile ("QuorleBassStrip_2026-03-04_05-06-07.raw");
    ASSERT_TRUE (spool.replaceWithData (frames.getData(), frames.getSize()));

    ASSERT_TRUE (processor->recordEngine.recoverUnfinishedTakes (44100.0));
    tick();
    EXPECT_TRUE (statusLabel->getText().startsWith ("RECOVERING ")) << statusLabel->getText();
    EXPECT_FALSE (recordButton->isEnabled());

    waitForSave();
    EXPECT_EQ (statusLabel->getText(), "RECOVERED 1 TAKE");
    const auto recovered =
        scratch.stripFolder().getChildFile ("QuorleBassStrip_2026-03-04_05-06-07_recovered_rate-unknown.ogg");
    EXPECT_EQ (statusLabel->getTooltip(), recovered.getFullPathName());
    EXPECT_EQ (readOgg (recovered).frames, numFrames);
    EXPECT_FALSE (spool.exists());
    EXPECT_TRUE (recordButton->isEnabled());
}

TEST_F (RecorderControls, spoolTheRecoveryGivesUpOnIsAnnouncedWithWhereItIsKept)
{
    // A spool longer than any take (sparse, so it costs no disk), without a sidecar.
    const auto spool = scratch.temp.getChildFile ("QuorleBassStrip_2026-03-04_05-06-07.raw");
    ASSERT_TRUE (spool.create().wasOk());
    // Thirteen hours of 8-byte frames at 44100 Hz come to 16511040000 bytes. The LL suffix keeps
    // the product from overflowing a 32-bit int.
    ASSERT_EQ (::truncate (spool.getFullPathName().toRawUTF8(), (off_t) (13LL * 3600 * 44100 * 8)), 0);

    ASSERT_TRUE (processor->recordEngine.recoverUnfinishedTakes (44100.0));
    waitForSave();

    const auto aside = spool.getSiblingFile ("QuorleBassStrip_2026-03-04_05-06-07_not-recovered.raw");
    EXPECT_EQ (statusLabel->getText(), "NOT RECOVERED - kept");
    EXPECT_EQ (statusLabel->getTooltip(), processor->recordEngine.getLastError());
    EXPECT_TRUE (statusLabel->getTooltip().contains ("take kept aside at " + aside.getFullPathName()))
        << statusLabel->getTooltip();
    // The file to reveal must be the renamed spool, not the name it had before the recovery.
    EXPECT_EQ (statusLabel->getFileToReveal(), aside);
    EXPECT_TRUE (aside.existsAsFile());
    EXPECT_TRUE (recordButton->isEnabled());
}

TEST_F (RecorderControls, closingDuringASaveSaysSoAndAllowsNoNewTake)
{
    recordButton->onClick();
    play ((int) sampleRate * 8);
    stopButton->onClick();
    ASSERT_TRUE (processor->recordEngine.isBusy());

    editor->setClosingAfterSave (true);
    tick();
    // The tooltip is checked because it holds the whole text, which the label may shorten.
    EXPECT_TRUE (statusLabel->getTooltip().startsWith ("SAVING ")) << statusLabel->getTooltip();
    EXPECT_TRUE (statusLabel->getTooltip().endsWith ("% - CLOSING")) << statusLabel->getTooltip();
    EXPECT_FALSE (recordButton->isEnabled());

    // Waiting without ticks leaves the panel in its saving state, so the single tick below has to
    // show the outcome and still keep RECORD disabled.
    waitForSaveWithoutTicks();

    tick();
    EXPECT_EQ (statusLabel->getText(), "SAVED");
    EXPECT_FALSE (recordButton->isEnabled()) << "the window is about to close";
}
