/*
 * Runs the standalone host on files in a temporary home and checks what it reads at start, writes
 * while running and leaves behind when destroyed. A typical test plants a file, builds the host in
 * an inner block, checks it there, and reads the files once the block has closed, because closing
 * saves them. Saved states are compared byte for byte with blobs from a fresh processor. Tests
 * about inputs open devices of a fake type. The periodic check that saves changes and watches the
 * device is called by hand, since no message loop runs its timer.
 */
#include "FakeAudioDevice.h"
#include "HostileSettingsFiles.h"
#include "TemporaryHome.h"
#include "app/SettingsFileReader.h"
#include "app/StandaloneMainComponent.h"
#include "common/FileTraps.h"
#include "processor/StateBlobReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Returns the first combo box among the host's direct children, so it relies on the input selector
// coming before any other one. The result is a reference and cannot be null; a missing selector
// throws, which fails the test.
juce::ComboBox& findInputSelector (juce::Component& host)
{
    for (auto* child : host.getChildren())
        if (auto* selector = dynamic_cast<juce::ComboBox*> (child))
            return *selector;

    throw std::runtime_error ("no input selector");
}

std::vector<juce::String> itemTexts (const juce::ComboBox& selector)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < selector.getNumItems(); ++i)
    {
        // Ids are the channel index plus one, because JUCE keeps id 0 for "nothing selected".
        // Channel 0 is therefore id 1, and the tests below use both numberings side by side.
        EXPECT_EQ (selector.getItemId (i), i + 1);
        texts.push_back (selector.getItemText (i));
    }
    return texts;
}

// The state of an untouched processor, made anew on each call. Comparing it byte for byte with a
// file works as long as equal parameters are serialised to equal bytes.
juce::MemoryBlock defaultState()
{
    QuorleBassStripAudioProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

juce::MemoryBlock stateWithOutputDb (float outputDb)
{
    QuorleBassStripAudioProcessor processor;
    auto* output = processor.apvts.getParameter ("output");
    // The parameter takes a normalised value from 0 to 1, so the decibels are converted through
    // its own range first.
    output->setValueNotifyingHost (output->convertTo0to1 (outputDb));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

float outputDb (StandaloneMainComponent& host)
{
    // The raw value is in the parameter's own unit, decibels, and not the normalised 0 to 1. It is
    // an atomic, hence the load().
    return host.getAudioEngine().getProcessor().apvts.getRawParameterValue ("output")->load();
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return data;
}

// Reads the index from the file on disk and not from the host. A file that cannot be parsed, a
// missing entry and an entry without "val" all give -1, which no test here expects as a stored
// input.
int storedBassInput (const juce::File& settings)
{
    const auto xml = juce::parseXML (settings);
    if (xml == nullptr)
        return -1;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == "bassInput")
            return value->getIntAttribute ("val", -1);
    return -1;
}

// Returns void because ASSERT_TRUE needs that. A failed write leaves this helper but not the
// calling test, which goes on with the failure recorded.
void writeSettings (const juce::File& settings, const juce::String& content)
{
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText (content));
}

juce::String settingsWithBassInput (int index)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"bassInput\" val=\""
         + juce::String (index) + "\"/>\n</PROPERTIES>\n";
}

/** Points JACK clients at a server name that no server has, for as long as it lives. */
class NoJackServer
{
public:
    // The environment belongs to the whole process, so an object of this class must exist before
    // the code that opens a JACK client runs.
    NoJackServer() { ::setenv ("JACK_DEFAULT_SERVER", "quorle-unit-tests-no-such-server", 1); }

    ~NoJackServer()
    {
        // An unset variable and one set to an empty text are told apart: the first is removed
        // again, the second is put back as empty.
        if (previous.has_value())
            ::setenv ("JACK_DEFAULT_SERVER", previous->c_str(), 1);
        else
            ::unsetenv ("JACK_DEFAULT_SERVER");
    }

private:
    // Members are initialised before the constructor's body runs, so the old value is read before
    // setenv() replaces it.
    const std::optional<std::string> previous = readPrevious();

    static std::optional<std::string> readPrevious()
    {
        // The text is copied into a string, because the pointer from getenv() may no longer be
        // good after the next setenv().
        const auto* value = std::getenv ("JACK_DEFAULT_SERVER");
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }
};

class StandaloneMainComponentTest : public ::testing::Test
{
protected:
    // Part of the fixture, so it exists before the test's body starts and outlasts a host declared
    // there, including the saving that host does as it is destroyed.
    TemporaryHome home;
};
} // namespace

//==============================================================================
TEST_F (StandaloneMainComponentTest, firstRunSelectsTheFirstInputAndLeavesBothFilesWithDefaults)
{
    {
        StandaloneMainComponent host;
        EXPECT_EQ (host.getWidth(), 760);
        EXPECT_EQ (host.getHeight(), 790);
        EXPECT_EQ (findInputSelector (host).getSelectedId(), 1);
        EXPECT_EQ (host.getAudioEngine().getInputChannel(), 0);
    }

    // Read after the block, when the host has gone. Nothing was planted, so both files must come
    // from the host itself: index 0 for the first input, and the state of an untouched processor.
    EXPECT_EQ (storedBassInput (home.settingsFile()), 0);
    EXPECT_EQ (fileBytes (home.stateFile()), defaultState());
}

TEST_F (StandaloneMainComponentTest, settingsFileAtTheOldPlaceIsMovedAndRead)
{
    writeSettings (home.legacySettingsFile(), settingsWithBassInput (1));

    {
        StandaloneMainComponent host;
        // The stored index 1 is the item with id 2.
        EXPECT_EQ (findInputSelector (host).getSelectedId(), 2);
        EXPECT_FALSE (home.legacySettingsFile().exists());
        // The old folder held nothing but the settings file, so it must go as well once the file
        // has been moved.
        EXPECT_FALSE (home.legacySettingsFile().getParentDirectory().exists());
    }

    EXPECT_EQ (storedBassInput (home.settingsFile()), 1);
}

TEST_F (StandaloneMainComponentTest, restartRestoresTheInputAndTheParameters)
{
    writeSettings (home.settingsFile(), settingsWithBassInput (1));
    home.stateFile().getParentDirectory().createDirectory();
    // One blob serves as the planted file and as the expected result, so loading and saving again
    // without a change must give the same bytes.
    const auto saved = stateWithOutputDb (-6.0f);
    ASSERT_TRUE (home.stateFile().replaceWithData (saved.getData(), saved.getSize()));

    {
        StandaloneMainComponent host;
        EXPECT_EQ (findInputSelector (host).getSelectedId(), 2);
        EXPECT_EQ (host.getAudioEngine().getInputChannel(), 1);
        EXPECT_FLOAT_EQ (outputDb (host), -6.0f);
    }

    EXPECT_EQ (storedBassInput (home.settingsFile()), 1);
    EXPECT_EQ (fileBytes (home.stateFile()), saved);
}

TEST_F (StandaloneMainComponentTest, panelFillsTheAreaUnderTheBarAndWhatItShowedIsSavedOnClose)
{
    {
        StandaloneMainComponent host;
        QuorleBassStripAudioProcessorEditor* panel = nullptr;

        for (auto* child : host.getChildren())
            if (auto* editor = dynamic_cast<QuorleBassStripAudioProcessorEditor*> (child))
                panel = editor;

        ASSERT_NE (panel, nullptr);
        EXPECT_TRUE (panel->isVisible());
        // The host is 760 by 790 and the bar takes the top 50, which leaves 790 - 50 = 740 for the
        // panel.
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 50, 760, 740));
        // The panel must edit the processor that the engine plays. With a second instance, turning
        // a knob would change neither the sound nor the saved state.
        EXPECT_EQ (&panel->processor, &host.getAudioEngine().getProcessor());

        // The OUTPUT knob is the panel's last slider; turning it is what the state file must keep.
        juce::Slider* outputKnob = nullptr;

        for (auto* child : panel->getChildren())
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                outputKnob = slider;

        ASSERT_NE (outputKnob, nullptr);
        // Sent synchronously, so the new value has reached the parameter before the next line
        // reads it. No periodic check is run afterwards, which leaves the save to the closing of
        // the host.
        outputKnob->setValue (-6.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (outputDb (host), -6.0f);
    }

    EXPECT_EQ (fileBytes (home.stateFile()), stateWithOutputDb (-6.0f));
}

TEST_F (StandaloneMainComponentTest, selectionChangeIsWrittenAtOnce)
{
    StandaloneMainComponent host;
    // Without a device the selector offers two numbered inputs, so id 2 exists whatever hardware
    // the machine has.
    host.getAudioEngine().getDeviceManager().closeAudioDevice();
    host.refreshInputChoices();

    findInputSelector (host).setSelectedId (2, juce::sendNotificationSync);

    EXPECT_EQ (host.getAudioEngine().getInputChannel(), 1);
    // The host is still alive here, so this value cannot come from the save at exit.
    EXPECT_EQ (storedBassInput (home.settingsFile()), 1);
}

TEST_F (StandaloneMainComponentTest, storedInputBeyondTheInputsSelectsTheLastAndIsWrittenBackClamped)
{
    writeSettings (home.settingsFile(), settingsWithBassInput (7));
    // Kept outside the block because the check after the host has gone needs it. The number of
    // inputs depends on the machine: with two of them, the stored 7 becomes index 1, shown as id
    // 2.
    int numItems = 0;

    {
        StandaloneMainComponent host;
        auto& selector = findInputSelector (host);
        numItems = selector.getNumItems();
        ASSERT_GE (numItems, 2);
        EXPECT_EQ (selector.getSelectedId(), numItems);
        EXPECT_EQ (host.getAudioEngine().getInputChannel(), numItems - 1);
    }

    EXPECT_EQ (storedBassInput (home.settingsFile()), numItems - 1);
}

//==============================================================================
struct BadStateFile
{
    const char* name;
    std::function<void (const juce::File&)> plant;
    // True where the host moves the planted thing aside and writes a new file at exit. False for a
    // folder, which stays where it is and makes each save fail.
    bool isReplacedOnExit;
};

/** The files that unreadable state files were kept as, beside the state file. */
juce::Array<juce::File> keptAsideFiles (const juce::File& stateFile)
{
    // The part between the file's name and ".unreadable" is left open, so the count also shows
    // whether a file was put aside twice. Only plain files are looked for, not folders, and
    // subfolders are not searched.
    return stateFile.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                          stateFile.getFileName() + "-*.unreadable");
}

// GoogleTest finds this overload through the argument's type, so it has to stay in the same
// namespace as the struct. Without it, a failure would print the struct as raw bytes.
void PrintTo (const BadStateFile& badFile, std::ostream* os)
{
    *os << badFile.name;
}

class StandaloneMainComponentBadState : public StandaloneMainComponentTest,
                                        public ::testing::WithParamInterface<BadStateFile>
{
};

TEST_P (StandaloneMainComponentBadState, startsWithDefaultsAndCarriesOn)
{
    const auto file = home.stateFile();
    file.getParentDirectory().createDirectory();
    GetParam().plant (file);
    // Read before the host starts, because the host moves the file away and the kept copy must be
    // compared with what was there.
    const auto planted = fileBytes (file);

    {
        StandaloneMainComponent host;
        juce::MemoryBlock state;
        host.getAudioEngine().getProcessor().getStateInformation (state);
        EXPECT_EQ (state, defaultState());

        if (GetParam().isReplacedOnExit)
        {
            // The unreadable file is kept, under a name that says so, and the bar tells where.
            const auto kept = keptAsideFiles (file);
            // An assertion and not an expectation, because the lines below use kept[0].
            ASSERT_EQ (kept.size(), 1);
            // Compared through their encoding: JUCE's comparison of two empty blocks hands memcmp a null pointer.
            EXPECT_EQ (fileBytes (kept[0]).toBase64Encoding(), planted.toBase64Encoding());
            // The start moves the old file away but does not write a new one yet; that one is
            // looked for after the block.
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (host.getSettingsStatus(), "SETTINGS RESET TO DEFAULTS");
            EXPECT_TRUE (host.getSettingsStatusDetail().contains (kept[0].getFullPathName()));
        }
        else
        {
            // A folder is not renamed. It is told of when a save fails, with the system's own
            // reason in the detail.
            EXPECT_EQ (keptAsideFiles (file).size(), 0);
            EXPECT_FALSE (host.saveProcessorState());
            EXPECT_EQ (host.getSettingsStatus(), "SETTINGS NOT SAVED");
            EXPECT_TRUE (host.getSettingsStatusDetail().contains ("Is a directory")) << host.getSettingsStatusDetail();
        }
    }

    if (GetParam().isReplacedOnExit)
    {
        EXPECT_EQ (fileBytes (file), defaultState());
        // Still one: the save at exit must not put the file aside a second time.
        EXPECT_EQ (keptAsideFiles (file).size(), 1);
    }
    else
    {
        EXPECT_TRUE (file.isDirectory());
    }
}

TEST_F (StandaloneMainComponentTest, aReadableStateFileIsNeitherKeptAsideNorReported)
{
    const auto saved = stateWithOutputDb (-6.0f);
    home.stateFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (home.stateFile().replaceWithData (saved.getData(), saved.getSize()));

    StandaloneMainComponent host;
    EXPECT_EQ (host.getSettingsStatus(), juce::String());
    EXPECT_EQ (keptAsideFiles (home.stateFile()).size(), 0);
    // Compared while the host is running, so the start itself must leave a good file untouched.
    EXPECT_EQ (fileBytes (home.stateFile()), saved);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, StandaloneMainComponentBadState,
    ::testing::Values (BadStateFile { "garbage",
                                      [] (const juce::File& f)
                                      {
                                          // The fixed seed gives the same 4096 bytes on every run,
                                          // so a failure can be repeated.
                                          juce::Random random (6);
                                          juce::MemoryBlock bytes (4096);
                                          for (size_t i = 0; i < bytes.getSize(); ++i)
                                              bytes[i] = (char) random.nextInt (256);
                                          f.replaceWithData (bytes.getData(), bytes.getSize());
                                      },
                                      true },
                       BadStateFile { "empty", [] (const juce::File& f) { ASSERT_TRUE (f.create().wasOk()); }, true },
                       BadStateFile { "truncated",
                                      [] (const juce::File& f)
                                      {
                                          const auto state = stateWithOutputDb (-6.0f);
                                          // Half of a real state: it begins like a good file and
                                          // then stops short, so a look at its first bytes is not
                                          // enough to refuse it.
                                          f.replaceWithData (state.getData(), state.getSize() / 2);
                                      },
                                      true },
                       BadStateFile { "otherXml",
                                      [] (const juce::File& f)
                                      {
                                          // The wrapping is JUCE's own and in order, and just the
                                          // root tag is foreign. The reader has to look at the tag
                                          // to refuse it.
                                          juce::MemoryBlock blob;
                                          juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMETHING_ELSE"),
                                                                                 blob);
                                          f.replaceWithData (blob.getData(), blob.getSize());
                                      },
                                      true },
                       BadStateFile { "directoryInItsPlace",
                                      [] (const juce::File& f)
                                      {
                                          f.createDirectory();
                                          // With a file inside, the folder cannot be removed by a
                                          // plain delete or replaced by a rename, so the place
                                          // stays taken for the whole test.
                                          f.getChildFile ("keep").create();
                                      },
                                      false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (StandaloneMainComponentTest, stateFolderBlockedByAFileIsReportedAndTheProgramCarriesOn)
{
    const auto folder = home.stateFile().getParentDirectory();
    folder.getParentDirectory().createDirectory();
    // A plain file now has the name of the folder, so no path below it can be made. The system
    // reports this as "Not a directory", which the detail must pass on.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    {
        StandaloneMainComponent host;
        EXPECT_FLOAT_EQ (outputDb (host), 0.0f);
        EXPECT_FALSE (host.saveProcessorState());
        EXPECT_EQ (host.getSettingsStatus(), "SETTINGS NOT SAVED");
        EXPECT_TRUE (host.getSettingsStatusDetail().contains ("Not a directory")) << host.getSettingsStatusDetail();
        // The settings must fail with a plain false as well, without throwing or stopping the
        // host.
        EXPECT_FALSE (host.saveSettings());
    }

    // The file in the way is not the host's own, so it must still be there unchanged after the
    // save at exit has been tried too.
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
}

//==============================================================================
void setOutputDb (StandaloneMainComponent& host, float newOutputDb)
{
    auto* output = host.getAudioEngine().getProcessor().apvts.getParameter ("output");
    // Goes through the parameter as a knob or an automation would, so the host sees an unsaved
    // change.
    output->setValueNotifyingHost (output->convertTo0to1 (newOutputDb));
}

/** Runs the host's periodic check, as its timer would, for the given time. */
void runChecksFor (StandaloneMainComponent& host, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        host.checkDeviceAndPendingSave();
        juce::Thread::sleep (50);
    }

    // The loop ends as soon as the time is up, perhaps in the middle of a sleep. This last call
    // makes sure that one check runs at or after the end, so a save due just then is not missed.
    host.checkDeviceAndPendingSave();
}

namespace
{
/** Changes of the output gain at the given times, and the times the state must reach the disk. */
struct AutosaveCase
{
    const char* name;
    // Must be in ascending order, because the test walks through it once with a single iterator.
    std::vector<int> changesAtMs;
    // The ticks at which the file is seen to have changed, so each is a multiple of
    // autosaveTickMs.
    std::vector<int> savesAtMs;
};

constexpr int autosaveTickMs = 50;
// Runs past the last expected save at 8300 ms, so that a save too many would still show up.
constexpr int autosaveRunMs = 9000;

// The end is not included: every (50, 0, 600) gives the twelve times from 0 to 550. The step must
// be above zero, or the loop would not end.
std::vector<int> every (int stepMs, int fromMs, int untilMs)
{
    std::vector<int> times;

    for (auto t = fromMs; t < untilMs; t += stepMs)
        times.push_back (t);

    return times;
}

// The wait runs from the first change that is not yet saved, and a change at the tick of a save is
// part of that save. With changes every 100 ms from 0 to 6900, the first save comes at 2000. The
// next unsaved change is at 2100, which gives 4100; then 4200 gives 6200, and 6300 gives 8300,
// which also takes in the changes up to 6900.
const AutosaveCase autosaveCases[] = {
    { "noChangeNoSave", {}, {} },
    { "oneChangeIsSavedTwoSecondsLater", { 100 }, { 2100 } },
    // A short burst is saved once, two seconds after it began, with its last value.
    { "burstIsSavedOnce", every (50, 0, 600), { 2000 } },
    // A knob swept without a pause for seven seconds: saved every two seconds, never put off.
    { "endlessChangesAreSavedEveryTwoSeconds", every (100, 0, 7000), { 2000, 4100, 6200, 8300 } },
    // After a save the next change starts a new wait.
    { "changeAfterASaveWaitsAgain", { 0, 2500, 2600 }, { 2000, 4500 } },
};

void PrintTo (const AutosaveCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class StandaloneAutosave : public StandaloneMainComponentTest,
                           public ::testing::WithParamInterface<AutosaveCase>
{
};
} // namespace

TEST_P (StandaloneAutosave, stateReachesTheDiskAtMostTwoSecondsAfterItsFirstUnsavedChange)
{
    const auto& param = GetParam();
    StandaloneMainComponent host;

    // The clock is the test's: the host's timer does not run without a message loop.
    constexpr juce::uint32 startMs = 1000000;
    auto nextChange = param.changesAtMs.begin();
    // Every change a new value within the range, so that each save is told apart.
    auto value = 11.0f;
    std::vector<int> saves;
    // Empty, just like the bytes read from a file that does not exist. A state file written by the
    // start alone would therefore be counted as a save at tick 0.
    juce::MemoryBlock onDisk;

    for (int t = 0; t <= autosaveRunMs; t += autosaveTickMs)
    {
        // Changes due at this tick are made before the check, so a save at the same tick must
        // contain them. The first change sets 10.75, and the 70 changes of the longest case end at
        // -6.5.
        for (; nextChange != param.changesAtMs.end() && *nextChange <= t; ++nextChange)
            setOutputDb (host, value -= 0.25f);

        // The time is handed in, so nine seconds of saving are played through without waiting. The
        // large start value keeps the clock away from zero.
        host.checkDeviceAndPendingSave (startMs + (juce::uint32) t);

        // A save shows up only as different bytes on disk. Writing the same state again would go
        // unseen, which is why no value is used twice.
        if (const auto bytes = fileBytes (home.stateFile()); bytes != onDisk)
        {
            saves.push_back (t);
            onDisk = bytes;
            EXPECT_EQ (bytes, stateWithOutputDb (value)) << "the save at " << t << " ms is not of the latest state";
        }
    }

    // Comparing the whole lists catches a save that is missing, late or one too many.
    EXPECT_EQ (saves, param.savesAtMs);
}

INSTANTIATE_TEST_SUITE_P (Sequences, StandaloneAutosave, ::testing::ValuesIn (autosaveCases),
                          [] (const ::testing::TestParamInfo<AutosaveCase>& testCase) { return testCase.param.name; });

TEST_F (StandaloneMainComponentTest, failedSaveIsShownAndTriedAgainAtTheNextChange)
{
    // The path is taken first, because the folder itself is about to be deleted and replaced by a
    // file.
    const auto folder = home.stateFile().getParentDirectory();
    StandaloneMainComponent host;

    // A file takes the folder's place while the program runs.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    setOutputDb (host, -6.0f);
    // This test runs in real time. The extra 300 ms leave room for several checks, 50 ms apart,
    // after the save has fallen due.
    runChecksFor (host, StandaloneMainComponent::autosaveDelayMs + 300);
    EXPECT_EQ (host.getSettingsStatus(), "SETTINGS NOT SAVED");
    EXPECT_TRUE (host.getSettingsStatusDetail().contains ("Not a directory")) << host.getSettingsStatusDetail();

    // Not repeated on its own once the folder is back; the next change saves, and the note goes.
    ASSERT_TRUE (folder.deleteFile());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    runChecksFor (host, StandaloneMainComponent::autosaveDelayMs + 300);
    // The folder can be written to again and a whole delay has passed, yet no new change was made,
    // so there must be no file.
    EXPECT_FALSE (home.stateFile().exists());

    setOutputDb (host, -9.0f);
    runChecksFor (host, StandaloneMainComponent::autosaveDelayMs + 300);
    // The blob holds the newest value. The -6 dB that could not be saved are overtaken by the -9
    // dB and need no save of their own.
    EXPECT_EQ (fileBytes (home.stateFile()), stateWithOutputDb (-9.0f));
    EXPECT_EQ (host.getSettingsStatus(), juce::String());
}

TEST_F (StandaloneMainComponentTest, withoutADeviceTheBarSaysSoAndRecordIsRefused)
{
    StandaloneMainComponent host;
    host.getAudioEngine().getDeviceManager().closeAudioDevice();
    // The bar learns about the closed device from this check, which has to be called by hand here.
    host.checkDeviceAndPendingSave();

    EXPECT_TRUE (host.isShowingNoDevice());
    EXPECT_FALSE (findInputSelector (host).isVisible());

    auto& recorder = host.getAudioEngine().getProcessor().recordEngine;
    EXPECT_FALSE (recorder.startRecording (48000.0));
    EXPECT_EQ (recorder.getStartFailure(), "NO AUDIO DEVICE");
    EXPECT_FALSE (recorder.isRecording());
    // The refusal must come before anything is made on disk, so not even the folder for recordings
    // may appear.
    EXPECT_FALSE (home.folder.getChildFile ("Music").exists());
}

//==============================================================================
struct BadSettingsFile
{
    const char* name;
    // Gets the path of the settings file and puts the bad thing there. There is no field for the
    // outcome, because the test expects the same one in every case.
    std::function<void (const juce::File&)> plant;
};

void PrintTo (const BadSettingsFile& badFile, std::ostream* os)
{
    *os << badFile.name;
}

class StandaloneMainComponentBadSettings : public StandaloneMainComponentTest,
                                           public ::testing::WithParamInterface<BadSettingsFile>
{
};

TEST_P (StandaloneMainComponentBadSettings, selectsTheFirstInputAndCarriesOn)
{
    GetParam().plant (home.settingsFile());

    {
        StandaloneMainComponent host;
        EXPECT_EQ (findInputSelector (host).getSelectedId(), 1);
        EXPECT_EQ (host.getAudioEngine().getInputChannel(), 0);
        // Makes the host write its settings while it runs. Where a folder stands in the file's
        // place this write has nowhere to go, and the host must still carry on and close normally.
        findInputSelector (host).setSelectedId (2, juce::sendNotificationSync);
    }

    // The state file does not depend on the settings file.
    EXPECT_TRUE (home.stateFile().existsAsFile());
}

// The four cases are broken XML, a value that is no number, an index below the range and a folder.
// The text "left" and the index -4 both have to end as index 0, which the selector shows as id 1.
INSTANTIATE_TEST_SUITE_P (
    Cases, StandaloneMainComponentBadSettings,
    ::testing::Values (
        BadSettingsFile { "garbage", [] (const juce::File& f) { writeSettings (f, "<PROPERTIES><VALUE name="); } },
        BadSettingsFile { "wrongType", [] (const juce::File& f)
                          { writeSettings (f, "<PROPERTIES><VALUE name=\"bassInput\" val=\"left\"/></PROPERTIES>"); } },
        BadSettingsFile { "negative", [] (const juce::File& f) { writeSettings (f, settingsWithBassInput (-4)); } },
        BadSettingsFile { "directoryInItsPlace", [] (const juce::File& f) { f.createDirectory(); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
class StandaloneMainComponentInputs : public StandaloneMainComponentTest
{
protected:
    // Adds the fake cards to the device manager of the host that already exists. Each card stands
    // for one shape of input list: unnamed inputs, more inputs than are active at first, a limit
    // on active inputs, a single input and none. The second map sets that limit to 2 for the "E"
    // card.
    void SetUp() override
    {
        auto& deviceManager = host->getAudioEngine().getDeviceManager();
        deviceManager.addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (
            "Fake",
            std::map<juce::String, juce::StringArray> { { "A three-input card", { "", "Hi-Z", "" } },
                                                        { "D four-input card", { "1", "2", "3", "4" } },
                                                        { "E two-at-a-time card", { "1", "2", "3" } },
                                                        { "B one-input card", { "Mic" } },
                                                        { "C output-only card", {} } },
            std::map<juce::String, int> { { "E two-at-a-time card", 2 } }));
    }

    // Opens a fake card for input and output alike and lets the host refill its selector. A failed
    // assertion in here returns from this helper, not from the calling test.
    void openDevice (const juce::String& name)
    {
        auto& deviceManager = host->getAudioEngine().getDeviceManager();
        deviceManager.setCurrentAudioDeviceType ("Fake", true);
        // Read after the type has been chosen, because changing the type also changes the
        // manager's setup.
        auto setup = deviceManager.getAudioDeviceSetup();
        setup.inputDeviceName = setup.outputDeviceName = name;
        ASSERT_EQ (deviceManager.setAudioDeviceSetup (setup, true), juce::String());
        ASSERT_NE (deviceManager.getCurrentAudioDevice(), nullptr);
        ASSERT_EQ (deviceManager.getCurrentAudioDevice()->getName(), name);
        // The device manager announces a change through the message loop, which does not run here,
        // so the list is refilled by hand.
        host->refreshInputChoices();
    }

    // Built after the home in the base class and destroyed before it, so the host finds its files
    // in the temporary home from the first moment to the last.
    std::unique_ptr<StandaloneMainComponent> host = std::make_unique<StandaloneMainComponent>();
};

TEST_F (StandaloneMainComponentInputs, emptyChannelNamesAreNumberedInChannelOrder)
{
    openDevice ("A three-input card");
    // The number is the channel's place on the card, not a count of unnamed channels. The third
    // input is therefore "Input 3", although it is just the second one without a name.
    EXPECT_EQ (itemTexts (findInputSelector (*host)), (std::vector<juce::String> { "Input 1", "Hi-Z", "Input 3" }));
}

TEST_F (StandaloneMainComponentInputs, noDeviceOrNoInputsOffersTwoNumberedInputs)
{
    // A card that is open but has no inputs must give the same list as no card at all, so the
    // selector is not left empty.
    openDevice ("C output-only card");
    EXPECT_EQ (itemTexts (findInputSelector (*host)), (std::vector<juce::String> { "Input 1", "Input 2" }));

    host->getAudioEngine().getDeviceManager().closeAudioDevice();
    host->refreshInputChoices();
    EXPECT_EQ (itemTexts (findInputSelector (*host)), (std::vector<juce::String> { "Input 1", "Input 2" }));
}

TEST_F (StandaloneMainComponentInputs, choiceBeyondTheNewDevicesInputsFallsBackToItsLastInput)
{
    openDevice ("A three-input card");
    // Id 3 is channel 2, the last of this card, and is stored as 2.
    findInputSelector (*host).setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (host->getAudioEngine().getInputChannel(), 2);
    ASSERT_EQ (storedBassInput (home.settingsFile()), 2);

    openDevice ("B one-input card");
    EXPECT_EQ (itemTexts (findInputSelector (*host)), (std::vector<juce::String> { "Mic" }));
    EXPECT_EQ (findInputSelector (*host).getSelectedId(), 1);
    // The new card has one input, so the wanted index 2 is lowered to 0, its last.
    EXPECT_EQ (host->getAudioEngine().getInputChannel(), 0);
    EXPECT_EQ (storedBassInput (home.settingsFile()), 2) << "refilling the list must not write the settings";

    // The file still held 2, so going back to the larger card could have restored the choice. An
    // explicit save writes what is in use now, which is 0.
    host->saveSettings();
    EXPECT_EQ (storedBassInput (home.settingsFile()), 0);
}

TEST_F (StandaloneMainComponentInputs, choosingAnInactiveInputActivatesItAndRoutesIt)
{
    openDevice ("D four-input card");
    auto* device = host->getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    // The lowest bit is input 1, so 0b0011 means that inputs 1 and 2 are active after opening.
    ASSERT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b0011));

    findInputSelector (*host).setSelectedId (4, juce::sendNotificationSync);

    // The others stay active; the device hands over inputs 1, 2 and 4, so the fourth is its third.
    device = host->getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    // Id 4 is channel 3, so bit 3 joins the two that were set. Its place among the active inputs
    // is the number of set bits below it, here two, which gives index 2 while the channel itself
    // stays 3.
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b1011));
    EXPECT_EQ (host->getAudioEngine().getInputChannel(), 3);
    EXPECT_EQ (host->getAudioEngine().getActiveInputIndex(), 2);
    EXPECT_EQ (storedBassInput (home.settingsFile()), 3) << "the setting names the device's input, not its place";

    // Input 2 is active already, so just the routing changes: one active input lies below it,
    // which gives index 1. Input 4 stays active, and the mask remains 0b1011.
    findInputSelector (*host).setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (host->getAudioEngine().getActiveInputIndex(), 1);
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b1011));
}

TEST_F (StandaloneMainComponentInputs, aDeviceThatCannotAddTheInputKeepsRunningAsBefore)
{
    openDevice ("E two-at-a-time card");

    // The card has three inputs but runs two at once. Inputs 1 and 2 are active, so adding the
    // third must fail.
    findInputSelector (*host).setSelectedId (3, juce::sendNotificationSync);

    auto* device = host->getAudioEngine().getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isOpen());
    // After the refusal the card must be running with its earlier two inputs, and not be left
    // closed by the attempt.
    EXPECT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b011));
    // Index -1 means that no active input belongs to the choice. Taking another index instead
    // would play a different input from the one the selector shows.
    EXPECT_EQ (host->getAudioEngine().getActiveInputIndex(), -1) << "an input that is not active must not be heard";
    // The refused input must not make the next check report the card as missing.
    host->checkDeviceAndPendingSave();
    EXPECT_FALSE (host->isShowingNoDevice());
}

TEST_F (StandaloneMainComponentInputs, aRunningDeviceShowsTheSelector)
{
    openDevice ("A three-input card");
    host->checkDeviceAndPendingSave();
    EXPECT_FALSE (host->isShowingNoDevice());
    // The selector and the "no device" notice take turns in the bar, and a check has to run before
    // either of them changes.
    EXPECT_TRUE (findInputSelector (*host).isVisible());

    host->getAudioEngine().getDeviceManager().closeAudioDevice();
    host->checkDeviceAndPendingSave();
    EXPECT_TRUE (host->isShowingNoDevice());
}

TEST_F (StandaloneMainComponentTest, stateFilePathIsInTheApplicationDataFolder)
{
    EXPECT_EQ (StandaloneMainComponent::getStateFile(), home.stateFile());
    // No host is built in this test, so the folder has to be there without one.
    EXPECT_TRUE (home.stateFile().getParentDirectory().isDirectory());
}

TEST_F (StandaloneMainComponentTest, midiInputChoicesAreKeptWhileTheirDevicesAreAway)
{
    // Two MIDI devices that are not plugged in, and the JACK MIDI port, with no JACK server of that name.
    const NoJackServer noServer;
    // The devices are kept one to a line in a single attribute. The line break is written as &#10;
    // because an XML reader may turn a plain one into a space.
    writeSettings (home.settingsFile(), "<PROPERTIES><VALUE name=\"bassInput\" val=\"1\"/>"
                                        "<VALUE name=\"midiInputs\" val=\"pedal-1&#10;pedal-2\"/>"
                                        "<VALUE name=\"jackMidiInput\" val=\"1\"/></PROPERTIES>");
    {
        StandaloneMainComponent host;
        // Being enabled is the user's choice, and being open is whether it worked. Without a
        // server the port stays closed, but the choice must survive.
        EXPECT_TRUE (host.getFootController().isJackInputEnabled());
        EXPECT_FALSE (host.getFootController().getJackInput().isOpen());
        // Saving while both pedals are away must write the remembered names and not just the
        // devices that are present.
        EXPECT_TRUE (host.saveSettings());
    }

    juce::PropertiesFile settings (home.settingsFile(), StandaloneSettings::getOptions());
    EXPECT_EQ (juce::StringArray::fromLines (settings.getValue ("midiInputs")),
               juce::StringArray ({ "pedal-1", "pedal-2" }));
    EXPECT_TRUE (settings.getBoolValue ("jackMidiInput", false));
    EXPECT_EQ (settings.getIntValue ("bassInput"), 1);
}

//==============================================================================
namespace
{
/** Which of the two files a case puts something into. */
enum class StartupFile
{
    state,
    settings
};

// Each case pairs one trap with one of the two files, so both readers meet the same traps.
class StandaloneMainComponentSpecialFile
    : public StandaloneMainComponentTest,
      public ::testing::WithParamInterface<std::tuple<FileTraps::Trap, StartupFile>>
{
};

// Unlike keptAsideFiles(), this also counts folders. A folder that was moved aside by mistake
// would be found and break the expected count of 0.
juce::Array<juce::File> unreadableFilesBeside (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                     file.getFileName() + "-*.unreadable");
}
} // namespace

// Each thing in the place of either file: the start finishes, the defaults are in use, and what stood there is
// kept aside under a name that says so (a folder is left alone, as a state folder always was); the next save
// writes a readable file in its place.
TEST_P (StandaloneMainComponentSpecialFile, isKeptAsideAndTheProgramStartsWithDefaults)
{
    const auto& [special, which] = GetParam();
    const auto file = which == StartupFile::state ? home.stateFile() : home.settingsFile();
    // The expected outcome hangs on the trap's name, so the text here has to match the one in
    // FileTraps.
    const auto isFolder = juce::String (special.name) == "directory";
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    // The two files have readers with size limits of their own, so the trap is given the limit of
    // the reader it is meant for.
    special.plant (file, which == StartupFile::state ? StateBlobReader::maxBlobBytes : SettingsFileReader::maxFileBytes);

    {
        // Declared before the host, so it watches the host's start and also its end. A read that
        // blocks would otherwise hold up the whole test run.
        FileTraps::Watchdog watchdog (FileTraps::timeLimit, special.name);
        StandaloneMainComponent host;

        juce::MemoryBlock state;
        host.getAudioEngine().getProcessor().getStateInformation (state);
        EXPECT_EQ (state, defaultState());
        EXPECT_EQ (findInputSelector (host).getSelectedId(), 1);

        const auto kept = unreadableFilesBeside (file);
        // A trap that is no folder gives one kept file, which the lines below then use as kept[0].
        ASSERT_EQ (kept.size(), isFolder ? 0 : 1);
        EXPECT_EQ (host.getSettingsStatus(), isFolder ? "" : "SETTINGS RESET TO DEFAULTS");
        if (! isFolder)
        {
            EXPECT_TRUE (host.getSettingsStatusDetail().contains (kept[0].getFullPathName()))
                << host.getSettingsStatusDetail();
        }
    }

    if (isFolder)
    {
        EXPECT_TRUE (file.isDirectory());
        // With the folder still in the place there is no new file to read, so the checks below do
        // not apply.
        return;
    }

    EXPECT_EQ (unreadableFilesBeside (file).size(), 1);
    // Loaded with the program's own reader, to show that the file written at exit is one that the
    // next start accepts.
    SettingsFile settings (home.settingsFile());
    EXPECT_TRUE (settings.load().wasOk());
    EXPECT_EQ (settings.getIntValue ("bassInput", -1), 0);
    EXPECT_EQ (fileBytes (home.stateFile()), defaultState());
}

// Each trap appears once per file, so the ending "AsState" or "AsSettings" is needed to keep the
// test names unique.
INSTANTIATE_TEST_SUITE_P (Cases, StandaloneMainComponentSpecialFile,
                          ::testing::Combine (::testing::ValuesIn (FileTraps::all()),
                                              ::testing::Values (StartupFile::state, StartupFile::settings)),
                          [] (const auto& testInfo)
                          {
                              return std::string (std::get<0> (testInfo.param).name)
                                   + (std::get<1> (testInfo.param) == StartupFile::state ? "AsState" : "AsSettings");
                          });

TEST_F (StandaloneMainComponentTest, bothFilesUnreadableAreBothToldOf)
{
    for (const auto& file : { home.stateFile(), home.settingsFile() })
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        // Opening a pipe for reading normally waits until somebody opens it for writing, which
        // nobody does here. The host must see what kind of file it is before it reads.
        ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    }

    StandaloneMainComponent host;
    EXPECT_EQ (host.getSettingsStatus(), "SETTINGS RESET TO DEFAULTS");
    for (const auto& file : { home.stateFile(), home.settingsFile() })
    {
        // There is one status text for both files, so the detail has to name both kept paths.
        const auto kept = unreadableFilesBeside (file);
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (host.getSettingsStatusDetail().contains (kept[0].getFullPathName())) << host.getSettingsStatusDetail();
    }
    EXPECT_TRUE (host.getSettingsStatusDetail().contains ("named pipe")) << host.getSettingsStatusDetail();
}

//==============================================================================
namespace
{
class StandaloneMainComponentHostileSettings : public StandaloneMainComponentTest,
                                               public ::testing::WithParamInterface<HostileSettingsFiles::Hostile>
{
};
} // namespace

TEST_P (StandaloneMainComponentHostileSettings, isKeptAsideAndTheDefaultSettingsAreInUse)
{
    const auto file = home.settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    // The bytes are held on to, because after the start they are needed for the comparison with
    // the file that was put aside.
    const auto bytes = GetParam().make (file.getParentDirectory());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    {
        FileTraps::Watchdog watchdog (FileTraps::timeLimit, GetParam().name);
        StandaloneMainComponent host;
        EXPECT_EQ (findInputSelector (host).getSelectedId(), 1);
        EXPECT_EQ (host.getSettingsStatus(), "SETTINGS RESET TO DEFAULTS");
        // The detail must say what was lost. Here it is the choices in the settings file and not
        // the sound parameters.
        EXPECT_TRUE (host.getSettingsStatusDetail().contains ("input and MIDI choices")) << host.getSettingsStatusDetail();
    }

    const auto kept = unreadableFilesBeside (file);
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (fileBytes (kept[0]).toBase64Encoding(), bytes.toBase64Encoding());
    // The save at exit puts a readable file in the old place, with the first input as index 0.
    EXPECT_EQ (storedBassInput (file), 0);
}

INSTANTIATE_TEST_SUITE_P (Cases, StandaloneMainComponentHostileSettings,
                          ::testing::ValuesIn (HostileSettingsFiles::all()), HostileSettingsFiles::nameOf);

//==============================================================================
TEST_F (StandaloneMainComponentTest, settingsItDoesNotKnowAreKeptAsTheyWere)
{
    // Keys another version of the program keeps, in plain printable values.
    writeSettings (home.settingsFile(), "<PROPERTIES><VALUE name=\"bassInput\" val=\"1\"/>"
                                        "<VALUE name=\"zoomLevel\" val=\"1.25\"/>"
                                        "<VALUE name=\"midiLearn\" val=\"7=drive,11=mix\"/>"
                                        "<VALUE name=\"note\" val=\"a &amp; b &lt;c&gt; &quot;d&quot;\"/></PROPERTIES>");
    {
        StandaloneMainComponent host;
        EXPECT_EQ (findInputSelector (host).getSelectedId(), 2);
        // Changes the input from index 1 to 0. The 0 read back below proves that the file was
        // written anew, so the other entries were carried over and not merely left untouched.
        findInputSelector (host).setSelectedId (1, juce::sendNotificationSync);
    }

    SettingsFile settings (home.settingsFile());
    ASSERT_TRUE (settings.load().wasOk());
    EXPECT_EQ (settings.getIntValue ("bassInput", -1), 0);
    EXPECT_EQ (settings.getValue ("zoomLevel"), "1.25");
    EXPECT_EQ (settings.getValue ("midiLearn"), "7=drive,11=mix");
    // The special characters must be decoded once and encoded once. A value escaped twice would
    // come back with "&amp;" still in its text.
    EXPECT_EQ (settings.getValue ("note"), "a & b <c> \"d\"");
}

TEST_F (StandaloneMainComponentTest, rememberedMidiInputsAreCapped)
{
    juce::StringArray remembered;
    for (int i = 1; i <= 100; ++i)
        remembered.add ("pedal-" + juce::String (i));
    writeSettings (home.settingsFile(), "<PROPERTIES><VALUE name=\"midiInputs\" val=\""
                                            + remembered.joinIntoString ("&#10;") + "\"/></PROPERTIES>");

    {
        StandaloneMainComponent host;
        EXPECT_TRUE (host.saveSettings());
    }

    SettingsFile settings (home.settingsFile());
    ASSERT_TRUE (settings.load().wasOk());
    // The second argument is a count, and JUCE cuts it off at the end of the list, so everything
    // after the cap is removed. The first names in the file are the ones that stay.
    remembered.removeRange (StandaloneSettings::maxRememberedMidiInputs, remembered.size());
    EXPECT_EQ (juce::StringArray::fromLines (settings.getValue ("midiInputs")), remembered);
}

TEST_F (StandaloneMainComponentTest, learntMidiMapIsWrittenAtOnceAndWorksAfterARestart)
{
    const auto cc = [] (int controller, int value)
    { return juce::MidiMessage::controllerEvent (1, controller, value); };
    const auto storedMap = [this]
    {
        // The file as it is on disk, read by a properties object of its own.
        juce::PropertiesFile settings (home.settingsFile(), StandaloneSettings::getOptions());
        // The fallback text tells a missing entry from one that is there but empty, a difference
        // the last steps of this test depend on.
        return settings.getValue ("midiLearn", "(absent)");
    };
    const auto value = [] (StandaloneMainComponent& host, const char* id)
    { return host.getAudioEngine().getProcessor().apvts.getRawParameterValue (id)->load(); };

    {
        StandaloneMainComponent host;
        auto& foot = host.getFootController();
        foot.learn ("drive");
        // The first controller message after learn() makes the binding, even with the value 0. The
        // map must be on disk right after it, while the host is running.
        foot.handleMessage (cc (7, 0), 0.0);
        EXPECT_EQ (storedMap(), "7=drive");
        foot.learn ("mix");
        foot.handleMessage (cc (82, 127), 10.0);
        EXPECT_EQ (storedMap(), "7=drive,82=mix");
        // A learn that is still waiting at exit binds nothing.
        foot.learn ("output");
    }

    // Reads the same as before the exit: the learn for "output" got no message and so left no
    // entry.
    EXPECT_EQ (storedMap(), "7=drive,82=mix");
    const auto xml = juce::parseXML (home.settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->toString().contains ("<VALUE name=\"midiLearn\" val=\"7=drive,82=mix\"/>")) << xml->toString();

    {
        StandaloneMainComponent host;
        auto& foot = host.getFootController();
        EXPECT_EQ (foot.getLearntMap().toString(), "7=drive,82=mix");
        // Kept for comparison, to show that a learnt controller moves its own control and does not
        // switch the gate as well.
        const auto wasGateOn = value (host, "gateOn");

        foot.handleMessage (cc (7, 127), 0.0);
        foot.handleMessage (cc (82, 0), 10.0);
        // Controller values run from 0 to 127 across the control's range, so 127 puts the drive at
        // its top of 24 and 0 puts the mix at its bottom.
        EXPECT_FLOAT_EQ (value (host, "drive"), 24.0f);
        EXPECT_FLOAT_EQ (value (host, "mix"), 0.0f);
        EXPECT_EQ (value (host, "gateOn"), wasGateOn);

        foot.forget ("drive");
        EXPECT_EQ (storedMap(), "82=mix");
        foot.forget ("mix");
        // When the last binding goes, the entry itself is removed instead of being kept with an
        // empty value.
        EXPECT_EQ (storedMap(), "(absent)");
    }

    // A hand-edited value: what can be used is used, the rest is dropped at the next save.
    writeSettings (home.settingsFile(), "<PROPERTIES><VALUE name=\"midiLearn\" val=\"7=drive,x=mix,200=output,"
                                        "9=noSuchControl,10=,11=eqOn\"/></PROPERTIES>");
    {
        StandaloneMainComponent host;
        // Four pairs drop out: "x" is no number, 200 is above the highest controller number of
        // 127, noSuchControl is no control, and "10=" names none. One bad pair must not cost the
        // good ones around it.
        EXPECT_EQ (host.getFootController().getLearntMap().toString(), "7=drive,11=eqOn");
        EXPECT_TRUE (host.saveSettings());
    }
    EXPECT_EQ (storedMap(), "7=drive,11=eqOn");
}

TEST_F (StandaloneMainComponentTest, controlMenuLearnsStopsWaitingAndForgets)
{
    StandaloneMainComponent host;
    auto& foot = host.getFootController();

    // One menu entry reduced to what the user sees of it, so that whole menus can be compared in
    // one line, order included.
    struct Item
    {
        juce::String text;
        bool isEnabled, isTicked, isHeader;
        bool operator== (const Item& other) const
        {
            return std::tie (text, isEnabled, isTicked, isHeader)
                == std::tie (other.text, other.isEnabled, other.isTicked, other.isHeader);
        }
    };
    // Builds the menu anew on each call, because its entries depend on what is learnt or waiting
    // at that moment. Separators are left out.
    const auto itemsOf = [&host] (const char* id)
    {
        std::vector<Item> items;
        auto menu = host.createMidiLearnMenu (id);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (const auto& item = it.getItem(); ! item.isSeparator)
                items.push_back ({ item.text, item.isEnabled, item.isTicked, item.isSectionHeader });
        return items;
    };
    // Does what a click would do: runs the action of the first enabled item with this text and
    // returns true. An item that is missing or greyed out gives false.
    const auto choose = [&host] (const char* id, const char* text)
    {
        auto menu = host.createMidiLearnMenu (id);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().isEnabled)
                return it.getItem().action(), true;
        return false;
    };
    const Item learn { "Learn MIDI", true, false, false }, waiting { "Learn MIDI", true, true, false };
    const Item cannotForget { "Forget MIDI", false, false, false }, forget { "Forget MIDI", true, false, false };
    const Item noInput { "No MIDI input is chosen: tick one under AUDIO SETUP", false, false, false };

    EXPECT_EQ (itemsOf ("drive"), (std::vector<Item> { learn, cannotForget, noInput }));

    // Chosen twice: waits, then stops waiting.
    ASSERT_TRUE (choose ("drive", "Learn MIDI"));
    EXPECT_EQ (foot.getLearningControl(), "drive");
    EXPECT_EQ (itemsOf ("drive"), (std::vector<Item> { waiting, cannotForget, noInput }));
    // Waiting belongs to one control, so the menu of another one must not show the tick.
    EXPECT_EQ (itemsOf ("mix"), (std::vector<Item> { learn, cannotForget, noInput }));
    ASSERT_TRUE (choose ("drive", "Learn MIDI"));
    EXPECT_EQ (foot.getLearningControl(), juce::String());

    ASSERT_TRUE (choose ("drive", "Learn MIDI"));
    foot.handleMessage (juce::MidiMessage::controllerEvent (1, 7, 0), 0.0);
    // JUCE leaves the enabled flag of a section header set, hence the first true, although a
    // header cannot be chosen.
    const Item heading { "MIDI CC 7", true, false, true };
    EXPECT_EQ (itemsOf ("drive"), (std::vector<Item> { heading, learn, forget, noInput }));

    ASSERT_TRUE (choose ("drive", "Forget MIDI"));
    EXPECT_TRUE (foot.getLearntMap().isEmpty());
    // With nothing left to forget the item is greyed out, so choose() finds nothing to run.
    EXPECT_FALSE (choose ("drive", "Forget MIDI"));
    // Read from the file while the host is still running, so forgetting must be written at once,
    // just like learning.
    EXPECT_FALSE (
        juce::PropertiesFile (home.settingsFile(), StandaloneSettings::getOptions()).containsKey ("midiLearn"));

    // With the JACK MIDI port chosen (no server of that name runs, so it stays closed) the note goes.
    const NoJackServer noServer;
    // The note depends on the choice and not on an open port, so it must go although the port
    // cannot open.
    foot.setJackInputEnabled (true);
    EXPECT_EQ (itemsOf ("drive"), (std::vector<Item> { learn, cannotForget }));
    // Switched off while the false server name still holds. noServer is destroyed before the host,
    // and the port must not still be chosen when the old name comes back.
    foot.setJackInputEnabled (false);
}
