#include "MouseTestHelpers.h"
#include "PanelTestFixtures.h"
#include "recording/RecordingTestSupport.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <unistd.h>

using StatusLabel = QuorleBassStripAudioProcessorEditor::StatusLabel;

namespace
{
/** Whether the label shows its whole text, laid out as the label paints it: squeezed no further than its
    minimum horizontal scale, which keeps it readable, on as many lines as its height holds in its font,
    each glyph inside the label, none left out for an ellipsis. */
bool showsWholeText (const juce::Label& label)
{
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const auto font = label.getFont();
    const auto maxLines = juce::jmax (1, (int) (area.getHeight() / font.getHeight()));
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          label.getJustificationType(), maxLines, label.getMinimumHorizontalScale());

    juce::String laidOut;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            laidOut += juce::String::charToString (glyphs.getGlyph (i).getCharacter());

    return label.getMinimumHorizontalScale() >= 0.8f && font.getHeight() >= 12.0f
        && laidOut == label.getText().removeCharacters (" ")
        && area.contains (glyphs.getBoundingBox (0, -1, true).reduced (0.5f));
}

/** The recorder's panel, visible, with the status label's file reveals caught by a seam instead of
    starting a file manager. */
class StatusFixture : public RecorderPanelFixture
{
protected:
    void SetUp() override
    {
        RecorderPanelFixture::SetUp();

        if (HasFatalFailure())
            return;

        editor->setVisible (true); // hit-testing finds visible components only

        for (auto* label : childrenOfType<StatusLabel>())
            status = label;

        ASSERT_NE (status, nullptr);
        status->revealFile = [this] (const juce::File& file) { revealed.push_back (file); };
    }

    /** A click in the middle of the status label, hit-tested from the panel like a real one. */
    void clickStatus()
    {
        const auto* hit = MouseTestHelpers::clickAt (*editor, status->getBounds().getCentre());
        ASSERT_EQ (hit, status);
    }

    StatusLabel* status = nullptr;
    std::vector<juce::File> revealed;
};

//==============================================================================
class StatusOfFailedTake;

/** A fault the record engine meets, and what the status shows for it. */
struct RecorderFault
{
    const char* name;
    /** Sets up the fault and runs the take (or its refused start). */
    void (*provoke) (StatusOfFailedTake&);
    /** How the engine's own text begins. */
    const char* errorStart;
    /** What the status shows in its place. */
    const char* shortText;
    /** Whether a click reveals the raw take that was kept. */
    bool revealsKeptTake;
};

class StatusOfFailedTake : public StatusFixture,
                           public ::testing::WithParamInterface<RecorderFault>
{
public:
    void recordHalfASecond()
    {
        recordButton->onClick();
        tick();
        ASSERT_EQ (status->getText(), "RECORDING");
        play ((int) sampleRate / 2);
    }

    void musicFolderIsAFile()
    {
        // A regular file where the Music folder must be stops even root from creating the take folder.
        scratch.home.getChildFile ("Music").replaceWithText ("not a folder");
        recordButton->onClick();
    }

    void temporaryFolderIsAFile()
    {
        const auto file = scratch.root.getChildFile ("not-a-folder");
        file.replaceWithText ("x");
        scratch.setTempDirectory (file);
        recordButton->onClick();
    }

    void noPlaceForTheOgg()
    {
        recordHalfASecond();

        // Directories under every name the take could get in the next minute leave no place for the file.
        const auto now = juce::Time::getCurrentTime();

        for (int seconds = -5; seconds < 60; ++seconds)
            scratch.stripFolder()
                .getChildFile ("QuorleBassStrip_"
                               + (now + juce::RelativeTime::seconds (seconds)).formatted ("%Y-%m-%d_%H-%M-%S") + ".ogg")
                .createDirectory();

        stopAndWaitForSave();
    }

    void spoolFileHitsTheSizeLimit()
    {
        // The limit binds root too: the spool file stops growing after 16 KiB.
        recording_test::FileSizeLimit limit (16384);
        recordHalfASecond();
        stopAndWaitForSave();
    }

    void spoolFileRemovedDuringTheTake()
    {
        recordHalfASecond();

        for (const auto& raw : recording_test::filesWithSuffix (scratch.temp, ".raw"))
            ASSERT_TRUE (raw.deleteFile());

        play ((int) sampleRate / 4);
        stopAndWaitForSave();
    }
};

void PrintTo (const RecorderFault& fault, std::ostream* os)
{
    *os << fault.name;
}

const RecorderFault recorderFaults[] = {
    { "musicFolderIsAFile", [] (StatusOfFailedTake& t) { t.musicFolderIsAFile(); },
      "Could not create Music/Quorle Bass Strip", "NO MUSIC FOLDER", false },
    { "temporaryFolderIsAFile", [] (StatusOfFailedTake& t) { t.temporaryFolderIsAFile(); },
      "Could not create temporary recording file", "NO TEMP FILE", false },
    { "noPlaceForTheOgg", [] (StatusOfFailedTake& t) { t.noPlaceForTheOgg(); }, "Could not create Ogg file",
      "NOT SAVED - take kept", true },
    { "spoolFileHitsTheSizeLimit", [] (StatusOfFailedTake& t) { t.spoolFileHitsTheSizeLimit(); },
      "Could not write temporary audio", "NOT SAVED - take kept", true },
    { "spoolFileRemovedDuringTheTake", [] (StatusOfFailedTake& t) { t.spoolFileRemovedDuringTheTake(); },
      "Could not read temporary audio", "NOT SAVED - take lost", false },
};
} // namespace

TEST_P (StatusOfFailedTake, showsAShortFormThatFitsWithTheEngineTextInTheTooltip)
{
    const auto& fault = GetParam();
    fault.provoke (*this);

    const auto error = processor->recordEngine.getLastError();
    EXPECT_TRUE (error.startsWith (fault.errorStart)) << error;

    // The label keeps its place; its text fits there without being squeezed, the tooltip has it all.
    EXPECT_EQ (status->getBounds(), juce::Rectangle<int> (584, 646, 130, 28));
    EXPECT_EQ (status->getText(), fault.shortText);
    EXPECT_TRUE (showsWholeText (*status));
    EXPECT_EQ (status->getTooltip(), error);

    // The text stays until the next take.
    tick();
    EXPECT_EQ (status->getText(), fault.shortText);
    EXPECT_EQ (takes().size(), 0);

    clickStatus();

    if (fault.revealsKeptTake)
    {
        const auto kept = processor->recordEngine.getTempFile();
        ASSERT_TRUE (kept.existsAsFile());
        EXPECT_TRUE (error.contains (kept.getFullPathName())) << error;
        ASSERT_EQ (revealed.size(), 1u);
        EXPECT_EQ (revealed[0], kept);
    }
    else
    {
        EXPECT_TRUE (revealed.empty()) << revealed.front().getFullPathName();
    }
}

INSTANTIATE_TEST_SUITE_P (RecordEngineFaults, StatusOfFailedTake, ::testing::ValuesIn (recorderFaults),
                          recording_test::caseName<RecorderFault>);

TEST_F (StatusFixture, savedTakeHasItsPathAsTooltipAndAClickRevealsIt)
{
    recordButton->onClick();
    play ((int) sampleRate);
    stopAndWaitForSave();

    ASSERT_EQ (takes().size(), 1);
    const auto take = takes()[0];
    EXPECT_EQ (status->getText(), "SAVED");
    EXPECT_EQ (status->getTooltip(), take.getFullPathName());
    EXPECT_EQ (status->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    clickStatus();
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed[0], take);

    // The next take's status is not about that file any more.
    recordButton->onClick();
    tick();
    EXPECT_EQ (status->getText(), "RECORDING");
    EXPECT_EQ (status->getTooltip(), "RECORDING");
    clickStatus();
    EXPECT_EQ (revealed.size(), 1u);
    stopButton->onClick();
}

TEST_F (StatusFixture, takeThatLostAudioNamesItsFileToo)
{
    recordButton->onClick();
    play (blockSize * 8);

    // A block larger than the whole ring cannot fit, whatever the worker has drained.
    juce::AudioBuffer<float> oversized (2, RecordEngine::defaultRingCapacityFrames + blockSize);
    oversized.clear();
    processor->recordEngine.pushBlock (oversized);
    stopAndWaitForSave();

    ASSERT_EQ (takes().size(), 1);
    EXPECT_EQ (status->getText(), "BUFFER OVERFLOW");
    EXPECT_EQ (status->getTooltip(), takes()[0].getFullPathName());
    clickStatus();
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed[0], takes()[0]);
}

TEST_F (StatusFixture, spoolWriteFailureIsShownAtOnceAndTheTimeStopsWhereTheFileStopped)
{
    juce::Label* timeLabel = nullptr;

    for (auto* label : childrenOfType<juce::Label>())
        if (label->getText() == "00:00")
            timeLabel = label;

    ASSERT_NE (timeLabel, nullptr);
    auto& engine = processor->recordEngine;
    recordButton->onClick();
    tick();

    {
        // Writes beyond 1 MiB fail even for root, as on a full disk: 131072 frames (2.97 s) reach the file.
        recording_test::FileSizeLimit limit (1 << 20);
        play ((int) sampleRate * 4);
        ASSERT_TRUE (recording_test::eventually ([&] { return engine.hasWriteFailed(); }));

        tick();
        ASSERT_TRUE (engine.isRecording()) << "the take runs on until STOP";
        EXPECT_EQ (status->getText(), "DISK FULL - take kept so far");
        EXPECT_TRUE (showsWholeText (*status));
        const auto spool = engine.getTempFile();
        EXPECT_EQ (status->getTooltip(), "The disk is full (File too large): the take is kept so far at "
                                             + spool.getFullPathName() + " (32-bit float stereo, 44100 Hz)");
        EXPECT_EQ (spool.getSize(), 1 << 20);
        EXPECT_EQ (timeLabel->getText(), "00:02");

        play ((int) sampleRate * 2);
        tick();
        EXPECT_EQ (engine.getRecordedSamples() / (int64_t) sampleRate, 6) << "audio keeps arriving";
        EXPECT_EQ (timeLabel->getText(), "00:02") << "the time stops with the file";
        EXPECT_EQ (status->getText(), "DISK FULL - take kept so far");
        EXPECT_TRUE (stopButton->isEnabled());

        clickStatus();
        ASSERT_EQ (revealed.size(), 1u);
        EXPECT_EQ (revealed[0], spool);

        stopAndWaitForSave();
    }

    // STOP reports as it always has, and the time keeps the length that was kept.
    EXPECT_EQ (status->getText(), "NOT SAVED - take kept");
    EXPECT_TRUE (status->getTooltip().startsWith ("Could not write temporary audio; take kept at "))
        << status->getTooltip();
    EXPECT_EQ (timeLabel->getText(), "00:02");
}

TEST_F (StatusFixture, freshStatusIsReadyAndAClickRevealsNothing)
{
    EXPECT_EQ (status->getText(), "READY");
    EXPECT_EQ (status->getTooltip(), "READY");
    clickStatus();
    EXPECT_TRUE (revealed.empty());
}

TEST_F (StatusFixture, messageShownBeforeTheLabelHasItsPlaceIsShortenedOnceItHasOne)
{
    StatusLabel label;
    label.showMessage ("Could not create Music/Quorle Bass Strip");
    label.setBounds (0, 0, 130, 28);
    EXPECT_EQ (label.getText(), "NO MUSIC FOLDER");
    EXPECT_EQ (label.getTooltip(), "Could not create Music/Quorle Bass Strip");
}

//==============================================================================
namespace
{
struct UnknownMessage
{
    const char* name;
    const char* message;
};

// What the status label's 120 pixels of text room hold when squeezed to 80 %.
constexpr float roomForText = 120.0f / 0.8f;

const UnknownMessage unknownMessages[] = {
    { "sentence", "Recording ended because the device changed its sample rate" },
    { "clauses", "Take ended; the device changed to 96000 Hz, start a new one" },
    { "longFirstWord", "Unrecognisedconditionnamedbytheengine happened" },
};

void PrintTo (const UnknownMessage& message, std::ostream* os)
{
    *os << message.name;
}

class StatusShortForm : public ::testing::TestWithParam<UnknownMessage>
{
};
} // namespace

TEST (StatusText, keepsMessagesThatFit)
{
    const juce::Font font (15.0f);

    for (const auto* text : { "READY", "RECORDING", "SAVING 42%", "BUFFER OVERFLOW", "RECOVERED 1 TAKE" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (StatusLabel::shortForm (text, font, roomForText), text);
    }
}

TEST_P (StatusShortForm, cutsAnUnknownMessageAtAWordBoundary)
{
    const juce::Font font (15.0f);
    const juce::String message = GetParam().message;
    const auto shortened = StatusLabel::shortForm (message, font, roomForText);

    ASSERT_TRUE (shortened.endsWith ("..."));
    const auto kept = shortened.dropLastCharacters (3);
    ASSERT_TRUE (kept.isNotEmpty());
    EXPECT_TRUE (message.startsWith (kept)) << shortened;

    // The cut is between words: what follows in the message starts a new word (after any punctuation).
    const auto rest = message.substring (kept.length()).trimCharactersAtStart (";,:-");
    EXPECT_TRUE (rest.isEmpty() || rest.startsWithChar (' ')) << shortened;

    // Whole words fit unless the first word alone is too long.
    if (font.getStringWidthFloat (message.upToFirstOccurrenceOf (" ", false, false) + "...") <= roomForText)
        EXPECT_LE (font.getStringWidthFloat (shortened), roomForText) << shortened;
    else
        EXPECT_EQ (kept, message.upToFirstOccurrenceOf (" ", false, false));
}

INSTANTIATE_TEST_SUITE_P (Messages, StatusShortForm, ::testing::ValuesIn (unknownMessages),
                          recording_test::caseName<UnknownMessage>);

TEST (StatusText, writeFailuresAndSetAsideTakesHaveShortFormsShownWhole)
{
    const juce::Font font (15.0f);
    const struct
    {
        const char* message;
        const char* shortText;
    } cases[] = {
        { "The disk is full (No space left on device): the take is kept so far at "
          "/tmp/QuorleBassStrip_2026-01-02_03-04-05.raw (32-bit float stereo, 48000 Hz)",
          "DISK FULL - take kept so far" },
        { "The disk refused audio (Input/output error): the take is kept so far at "
          "/tmp/QuorleBassStrip_2026-01-02_03-04-05.raw (32-bit float stereo, 48000 Hz)",
          "DISK ERROR - take kept so far" },
        { "Could not recover /tmp/QuorleBassStrip_2026-01-02_03-04-05.raw: Could not read temporary audio (3 starts in "
          "a row); take kept aside at /tmp/QuorleBassStrip_2026-01-02_03-04-05_not-recovered.raw (32-bit float stereo, "
          "48000 Hz)",
          "NOT RECOVERED - kept" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        EXPECT_EQ (StatusLabel::shortForm (c.message, font, roomForText), c.shortText);

        StatusLabel label;
        label.setBounds (0, 0, 130, 28);
        label.showMessage (c.message);
        EXPECT_EQ (label.getText(), c.shortText);
        EXPECT_TRUE (showsWholeText (label)) << "at " << label.getFont().getHeight() << " pixels";
    }
}

//==============================================================================
namespace
{
/** PATH pointed at a folder of its own for the life of the object: the openers found are the ones put there. */
class ScopedPath
{
public:
    explicit ScopedPath (const juce::File& folder)
        : saved (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        folder.createDirectory();
        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedPath() { ::setenv ("PATH", saved.toRawUTF8(), 1); }

private:
    const juce::String saved;
};

/** Children of this process that ended and were never reaped. */
int defunctChildren()
{
    int count = 0;
    const auto self = juce::String ((int) ::getpid());

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // The command name in parentheses may hold spaces; the state and the parent follow its closing one.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", {});
        if (fields.size() > 2 && fields[1] == self && fields[0] == "Z")
            ++count;
    }

    return count;
}

void writeOpener (const juce::File& folder, const juce::String& body)
{
    const auto script = folder.getChildFile ("xdg-open");
    ASSERT_TRUE (script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
    ASSERT_TRUE (script.setExecutePermission (true));
}
} // namespace

TEST (FolderOpener, withoutAFileManagerTheStatusTooltipSaysSoAndNoChildIsLeft)
{
    recording_test::ScratchHome scratch;
    const auto take = scratch.home.getChildFile ("Music/Quorle Bass Strip/take.ogg");
    ASSERT_TRUE (take.create().wasOk());
    const ScopedPath path (scratch.root.getChildFile ("empty-bin"));

    StatusLabel label;
    label.setBounds (0, 0, 130, 28);
    label.setVisible (true);
    label.showFile ("SAVED", take);
    ASSERT_EQ (MouseTestHelpers::clickAt (label, { 65, 14 }), &label);

    EXPECT_EQ (label.getTooltip(), "No file manager to open " + take.getParentDirectory().getFullPathName());
    EXPECT_EQ (label.getText(), "SAVED");
    EXPECT_EQ (defunctChildren(), 0);
}

TEST (FolderOpener, reapsEveryOpenerAndReportsTheOnesThatFail)
{
    struct Case
    {
        const char* name;
        const char* openerBody; // empty: no opener on PATH
        bool fails;
    };

    // xdg-open ends with 3 when no program can show a folder; a killed opener failed too.
    const Case cases[] = {
        { "no opener", "", true },
        { "opener without a file manager", "exit 3", true },
        { "opener killed", "kill -9 $$", true },
        { "opener that shows the folder", "printf '%s' \"$1\" > \"${0%/*}/shown\"", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recording_test::ScratchHome scratch;
        const auto bin = scratch.root.getChildFile ("bin");
        const ScopedPath path (bin);
        if (juce::String (c.openerBody).isNotEmpty())
            writeOpener (bin, c.openerBody);

        FolderOpener opener;
        juce::StringArray failures;
        opener.open (scratch.home, [&] (const juce::String& failure) { failures.add (failure); });
        EXPECT_TRUE (recording_test::eventually (
            [&]
            {
                opener.reap();
                return opener.getNumRunning() == 0;
            }));

        EXPECT_EQ (failures,
                   c.fails ? juce::StringArray (FolderOpener::failureFor (scratch.home)) : juce::StringArray());
        EXPECT_EQ (defunctChildren(), 0);
        if (! c.fails)
        {
            EXPECT_EQ (bin.getChildFile ("shown").loadFileAsString(), scratch.home.getFullPathName());
        }
    }
}

TEST (FolderOpener, theOpenerInheritsNoOpenFileOfTheProgram)
{
    recording_test::ScratchHome scratch;
    const auto bin = scratch.root.getChildFile ("bin");
    const ScopedPath path (bin);
    writeOpener (bin, "/bin/ls -l /proc/$$/fd > \"${0%/*}/descriptors\"");

    // A file this program holds open, as it holds its single-instance lock and audio sockets.
    juce::FileOutputStream held (scratch.root.getChildFile ("held"));
    ASSERT_TRUE (held.openedOk());

    FolderOpener opener;
    opener.open (scratch.home, nullptr);
    ASSERT_TRUE (recording_test::eventually (
        [&]
        {
            opener.reap();
            return opener.getNumRunning() == 0;
        }));

    // Standard input, output and error on /dev/null, and what the shell opens itself (its script, the listing):
    // nothing of this program, neither the file it holds nor a socket or pipe.
    const auto descriptors = bin.getChildFile ("descriptors").loadFileAsString();
    EXPECT_TRUE (descriptors.contains ("0 -> /dev/null")) << descriptors;
    EXPECT_FALSE (descriptors.contains (scratch.root.getChildFile ("held").getFullPathName())) << descriptors;
    EXPECT_FALSE (descriptors.contains ("socket:") || descriptors.contains ("pipe:")) << descriptors;
}
