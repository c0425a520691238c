/*
 * Checks how a preset store saves, lists, loads and deletes presets as real files, next to a set
 * of read-only factory presets. A shared fixture gives each case a temporary root and a processor;
 * the state blob of one processor is saved, loaded into another, and the parameter values are
 * compared. Derived fixtures run the same steps over tables of names, damaged contents, special
 * files and odd file names. A bad file must not spoil the listing, and a failed load must leave
 * the processor unchanged. Later cases separate the sound, which a preset carries, from the tuner,
 * which stays with the player.
 */
#include "common/FileTraps.h"
#include "presets/FactoryPresets.h"
#include "presets/FactoryProgramsProcessor.h"
#include "presets/PresetStore.h"
#include "processor/ParameterIds.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "processor/StateBlobCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{
// Takes the normalised values in the processor's own parameter order, so two snapshots are equal
// only when every parameter agrees. Failed loads are checked by comparing one taken before with
// one taken after.
std::vector<float> valuesOf (QuorleBassStripAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// Takes the value in the parameter's own units, such as 445 for a reference in Hz, and converts it
// to the 0 to 1 range that setValueNotifyingHost expects. The ID must belong to the processor,
// since the pointer is used without a check.
void setParameter (QuorleBassStripAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A sound of its own, off every default. */
void setTone (QuorleBassStripAudioProcessor& processor, float drive)
{
    // Drive is the one setting that varies between calls, so it tells which save was read back,
    // such as 17.5 from the first and 3.0 from the second.
    setParameter (processor, ParameterIds::drive, drive);
    setParameter (processor, ParameterIds::bass, -4.5f);
    setParameter (processor, ParameterIds::gateOn, 0.0f);
    setParameter (processor, ParameterIds::downTuneOn, 1.0f);
}

// This is the full state, tuner included, unlike the blob that getSoundState gives.
juce::MemoryBlock stateOf (QuorleBassStripAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

/** A user preset folder of its own, empty, and the factory presets the build installs. */
class Presets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name in the temp folder and creates nothing, so the
        // directory has to be made in a second step.
        root = juce::File::createTempFile ("presets");
        ASSERT_TRUE (root.createDirectory().wasOk());
    }

    // Runs after a failed ASSERT in the test body too, so no folder is left behind for later runs.
    void TearDown() override { root.deleteRecursively(); }

    // Lies two levels below the root and is not created by SetUp. A save has to make it, and a
    // test that plants files itself must create it first. The spare levels also let a test see a
    // file that lands outside the folder.
    juce::File userFolder() const { return root.getChildFile ("Quorle Audio").getChildFile ("Presets"); }
    // Builds a new store on each call, so what one call saves and the next one loads has to come
    // from the disk and not from a store object's memory.
    PresetStore store() const { return PresetStore (userFolder(), juce::File (QUORLE_FACTORY_PRESETS_DIR)); }

    // Keeps the order of the listing, which the order test relies on.
    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (const auto& entry : store().list())
            names.add (entry.name);
        return names;
    }

    juce::File root;
    // gtest builds a new fixture object for each test, so this starts at its defaults every time.
    QuorleBassStripAudioProcessor processor;
};
} // namespace

//==============================================================================
TEST_F (Presets, saveWritesTheStateBlobAndLoadBringsEveryValueBack)
{
    setTone (processor, 17.5f);
    const auto blob = stateOf (processor);
    ASSERT_TRUE (store().save ("Sunday Gig", blob).wasOk());

    // The file is exactly the state blob, under the preset's name, in a folder made for it.
    juce::MemoryBlock file;
    ASSERT_TRUE (userFolder().getChildFile ("Sunday Gig.qbspreset").loadFileAsData (file));
    EXPECT_EQ (file, blob);

    // Starts at its defaults, so it can match the first processor only through the load.
    QuorleBassStripAudioProcessor other;
    ASSERT_TRUE (store().load ("Sunday Gig", other).wasOk());
    EXPECT_EQ (valuesOf (other), valuesOf (processor));
    EXPECT_EQ (other.apvts.getRawParameterValue (ParameterIds::drive)->load(), 17.5f);

    // Saving again under the same name replaces the preset.
    setTone (processor, 3.0f);
    ASSERT_TRUE (store().hasUserPreset ("Sunday Gig"));
    ASSERT_TRUE (store().save ("Sunday Gig", stateOf (processor)).wasOk());
    ASSERT_TRUE (store().load ("Sunday Gig", other).wasOk());
    EXPECT_EQ (other.apvts.getRawParameterValue (ParameterIds::drive)->load(), 3.0f);
    // Counts files and folders alike, so a temporary or backup file left beside the replaced
    // preset would fail this.
    EXPECT_EQ (userFolder().findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

TEST_F (Presets, theUsersPresetsComeFirstInNameOrderThenTheFactorys)
{
    const auto blob = stateOf (processor);
    // Saved out of order on purpose. Plain character order would put "tone 10" before "tone 9",
    // because '1' sorts before '9'; the expected order reads the digits as numbers.
    for (const auto* name : { "b tone", "A tone", "tone 10", "tone 9" })
        ASSERT_TRUE (store().save (name, blob).wasOk()) << name;

    // Other files and folders are not presets.
    ASSERT_TRUE (userFolder().getChildFile ("notes.txt").replaceWithText ("x"));
    // The right suffix is not enough: an entry must also be a file.
    ASSERT_TRUE (userFolder().getChildFile ("folder.qbspreset").createDirectory().wasOk());

    juce::StringArray expected { "A tone", "b tone", "tone 9", "tone 10" };
    juce::StringArray factory;
    for (const auto& preset : FactoryPresets::all())
        factory.add (preset.name);
    // The factory names are sorted apart and then appended, so the expected list has two sorted
    // groups and not one merged order.
    factory.sortNatural();
    expected.addArray (factory);
    EXPECT_EQ (listedNames(), expected);

    for (const auto& entry : store().list())
    {
        SCOPED_TRACE (entry.name);
        // Names alone can decide this because the four user names passed the saves above, and a
        // save under a factory name is refused.
        EXPECT_EQ (entry.isFactory, factory.contains (entry.name));
        EXPECT_FALSE (entry.isDamaged);
    }
}

TEST_F (Presets, deleteRemovesOnlyTheUsersOwn)
{
    ASSERT_TRUE (store().save ("Old", stateOf (processor)).wasOk());
    ASSERT_TRUE (store().remove ("Old").wasOk());
    // The file and the listing are checked separately, so hiding the entry while leaving its file
    // would not pass.
    EXPECT_FALSE (userFolder().getChildFile ("Old.qbspreset").exists());
    EXPECT_FALSE (store().find ("Old").has_value());

    // A second removal must be reported as a failure that quotes the name, and not pass silently.
    const auto missing = store().remove ("Old");
    EXPECT_TRUE (missing.failed());
    EXPECT_TRUE (missing.getErrorMessage().contains ("no preset called 'Old'")) << missing.getErrorMessage();
}

TEST_F (Presets, factoryPresetsAreReadOnlyAndTheirNamesAreNotTakenByTheUsers)
{
    const auto& first = FactoryPresets::all().front();
    const auto factoryFile =
        juce::File (QUORLE_FACTORY_PRESETS_DIR).getChildFile (juce::String (first.name) + ".qbspreset");
    // Holds the installed file's bytes from before the refused calls, to be compared with those
    // after them.
    juce::MemoryBlock before;
    ASSERT_TRUE (factoryFile.loadFileAsData (before));

    const auto refused = store().remove (first.name);
    EXPECT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().contains ("cannot be deleted")) << refused.getErrorMessage();
    EXPECT_TRUE (factoryFile.existsAsFile());

    // Saving under a factory name, in any letter case, is refused; nothing is written and the factory file
    // stays as it was.
    setTone (processor, 20.0f);
    // The upper-case form shows that the comparison with factory names ignores letter case.
    for (const auto& name : { juce::String (first.name), juce::String (first.name).toUpperCase() })
    {
        const auto refusedSave = store().save (name, stateOf (processor));
        EXPECT_TRUE (refusedSave.failed());
        EXPECT_TRUE (refusedSave.getErrorMessage().contains ("factory preset")) << refusedSave.getErrorMessage();
    }
    EXPECT_FALSE (userFolder().getChildFile (juce::String (first.name) + ".qbspreset").existsAsFile());
    juce::MemoryBlock after;
    ASSERT_TRUE (factoryFile.loadFileAsData (after));
    EXPECT_EQ (after, before);

    // A user preset of that name from an older version still lists first and loads.
    const auto blob = stateOf (processor);
    // A save under this name is refused, so the file is planted directly. No save has succeeded in
    // this test, so the folder must be made here.
    ASSERT_TRUE (userFolder().createDirectory().wasOk());
    ASSERT_TRUE (userFolder()
                     .getChildFile (juce::String (first.name) + ".qbspreset")
                     .replaceWithData (blob.getData(), blob.getSize()));

    const auto found = store().find (first.name);
    ASSERT_TRUE (found.has_value());
    // With the same name in both folders, the user's file wins the lookup.
    EXPECT_FALSE (found->isFactory);
    QuorleBassStripAudioProcessor other;
    ASSERT_TRUE (store().load (first.name, other).wasOk());
    // 20 is the drive set before the refused saves, so it marks the user's file as the one loaded.
    EXPECT_EQ (other.apvts.getRawParameterValue (ParameterIds::drive)->load(), 20.0f);

    // Deleting the user's one brings the factory preset back.
    ASSERT_TRUE (store().remove (first.name).wasOk());
    // Asserted first because the next line dereferences the optional.
    ASSERT_TRUE (store().find (first.name).has_value());
    EXPECT_TRUE (store().find (first.name)->isFactory);
}

TEST_F (Presets, aFolderThatCannotBeMadeFailsTheSaveWithItsReason)
{
    // A file where the folder's parent should be: the folder cannot exist, even for root.
    ASSERT_TRUE (root.getChildFile ("Quorle Audio").replaceWithText ("in the way"));
    const auto result = store().save ("Tone", stateOf (processor));
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("cannot create the preset folder")) << result.getErrorMessage();
}

TEST_F (Presets, aBlobThatIsNotAStateIsNeverSaved)
{
    // The length 11 counts the characters of the text without its terminating zero.
    const juce::MemoryBlock garbage ("not a state", 11);
    EXPECT_TRUE (store().save ("Tone", garbage).failed());
    // A refused blob must not leave an empty or partial file behind either.
    EXPECT_FALSE (userFolder().getChildFile ("Tone.qbspreset").exists());
}

//==============================================================================
struct NameCase
{
    // Becomes part of the gtest name, so it must be unique in the table and use only letters and
    // digits, whatever characters the preset name holds.
    const char* label;
    juce::String name;
    // Expected of both save and checkName, which have to agree.
    bool isAccepted;
};

// gtest finds this through the parameter's type, so it has to stay in the same namespace as the
// struct. Printing the label keeps control characters out of the test log.
void PrintTo (const NameCase& nameCase, std::ostream* out)
{
    *out << nameCase.label;
}

class PresetName : public Presets,
                   public ::testing::WithParamInterface<NameCase>
{
};

TEST_P (PresetName, isCheckedBeforeAnyFileIsWritten)
{
    const auto& nameCase = GetParam();
    const auto result = store().save (nameCase.name, stateOf (processor));
    EXPECT_EQ (result.wasOk(), nameCase.isAccepted) << result.getErrorMessage();
    // The check is also called by itself, so that a caller asking beforehand gets the same answer
    // as the save.
    EXPECT_EQ (PresetStore::checkName (nameCase.name).wasOk(), nameCase.isAccepted);

    // Nothing lands anywhere but the preset folder, and only for an accepted name.
    juce::Array<juce::File> written;
    // Searches from the root and not from the preset folder. A name such as "../escaped" would
    // land one level up, in "Quorle Audio", and would be missed by a search of the preset folder
    // alone.
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true))
        written.add (file);
    if (! nameCase.isAccepted)
    {
        // The message is evaluated only when the expectation fails, and then the array has a first
        // element.
        EXPECT_TRUE (written.isEmpty()) << written[0].getFullPathName();
        return;
    }

    ASSERT_EQ (written.size(), 1);
    // The file name is the preset name unchanged plus the suffix, for non-ASCII names and names
    // with a dot inside as well: "v1.2" gives "v1.2.qbspreset".
    EXPECT_EQ (written[0], userFolder().getChildFile (nameCase.name + ".qbspreset"));
    // The single user preset comes first because user presets are listed ahead of the factory
    // ones.
    EXPECT_EQ (listedNames()[0], nameCase.name);
    QuorleBassStripAudioProcessor other;
    EXPECT_TRUE (store().load (nameCase.name, other).wasOk());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Presets, PresetName, ::testing::Values (
    NameCase { "plain",                "Clean",                                         true },
    NameCase { "spacesAndPunctuation", "Eb tuning (live), v2!",                         true },
    NameCase { "nonAscii",             juce::String (juce::CharPointer_UTF8 ("B\xc3\xa4ss \xe2\x99\xaf")), true },
    NameCase { "dotInside",            "v1.2",                                          true },
    NameCase { "sixtyFourCharacters",  juce::String::repeatedString ("x", 64),          true },
    NameCase { "sixtyFiveCharacters",  juce::String::repeatedString ("x", 65),          false },
    NameCase { "sixtyFiveNonAscii",    juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa4")), 65), false },
    NameCase { "empty",                "",                                              false },
    NameCase { "slash",                "live/clean",                                    false },
    NameCase { "parentFolder",         "../escaped",                                    false },
    NameCase { "backslash",            "live\\clean",                                   false },
    NameCase { "leadingDot",           ".hidden",                                       false },
    NameCase { "dotDot",               "..",                                            false },
    NameCase { "newline",              "two\nlines",                                    false },
    NameCase { "tab",                  "tab\tbed",                                      false },
    NameCase { "delete",               "del\x7f",                                       false },
    NameCase { "c1Control",            juce::String::charToString (0x85) + "next line", false },
    NameCase { "lineSeparator",        "two" + juce::String::charToString (0x2028) + "lines", false },
    NameCase { "rightToLeftOverride",  "Clean" + juce::String::charToString (0x202e) + "kcab", false },
    NameCase { "leftToRightEmbedding", juce::String::charToString (0x202a) + "Clean", false },
    NameCase { "rightToLeftIsolate",   "a" + juce::String::charToString (0x2067) + "b" + juce::String::charToString (0x2069), false },
    NameCase { "rightToLeftMark",      "Clean" + juce::String::charToString (0x200f), false },
    NameCase { "arabicLetterMark",     juce::String::charToString (0x061c) + "x",      false },
    NameCase { "hebrewWithoutControls", juce::String (juce::CharPointer_UTF8 ("\xd7\x91\xd7\xA1 Bass")), true },
    NameCase { "arabicWithoutControls", juce::String (juce::CharPointer_UTF8 ("\xd8\xa8\xd8\xa7\xd8\xb3")), true }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
// clang-format on

//==============================================================================
struct DamagedCase
{
    const char* label;
    // Receives the path of a file that does not exist yet, in a folder that does, and fills it
    // with the damaged contents.
    std::function<void (const juce::File&)> write;
};

void PrintTo (const DamagedCase& damagedCase, std::ostream* out)
{
    *out << damagedCase.label;
}

class DamagedPreset : public Presets,
                      public ::testing::WithParamInterface<DamagedCase>
{
};

TEST_P (DamagedPreset, isListedAsDamagedAndNeverLoaded)
{
    ASSERT_TRUE (userFolder().createDirectory().wasOk());
    const auto file = userFolder().getChildFile ("Broken.qbspreset");
    GetParam().write (file);

    const auto entries = store().list();
    // The list also holds the factory presets. The user's entry leads it, so front() below is the
    // broken file.
    ASSERT_FALSE (entries.empty());
    EXPECT_EQ (entries.front().name, "Broken");
    EXPECT_TRUE (entries.front().isDamaged);

    // Moves the processor off its defaults first, so that a load which reset it or applied part of
    // the file would show in the comparison below.
    setTone (processor, 9.0f);
    const auto before = valuesOf (processor);
    const auto result = store().load ("Broken", processor);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("preset 'Broken' is damaged")) << result.getErrorMessage();
    EXPECT_EQ (valuesOf (processor), before);
}

namespace
{
// Creating the file and then appending lets an empty block leave a file of zero bytes;
// replaceWithData with no bytes would delete the file instead. A failed ASSERT ends this helper
// only, not the test that called it.
void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_TRUE (file.appendData (bytes.getData(), bytes.getSize()));
}

// A valid full state with every parameter at its default, which the damaged cases then spoil and
// others use as it is.
juce::MemoryBlock goodBlob()
{
    QuorleBassStripAudioProcessor processor;
    return stateOf (processor);
}
} // namespace

// clang-format off
INSTANTIATE_TEST_SUITE_P (Presets, DamagedPreset, ::testing::Values (
    DamagedCase { "empty",              [] (const juce::File& f) { writeBytes (f, {}); } },
    DamagedCase { "cutInHalf",          [] (const juce::File& f) { const auto blob = goodBlob();
                                                                   // The first half is kept, so the blob begins like a
                                                                   // valid one and ends too early.
                                                                   writeBytes (f, juce::MemoryBlock (blob.getData(), blob.getSize() / 2)); } },
    DamagedCase { "oneByteChanged",     [] (const juce::File& f) { auto blob = goodBlob(); blob[40] = '#'; writeBytes (f, blob); } },
    DamagedCase { "text",               [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("drive=12")); } },
    DamagedCase { "hostileDocument",    [] (const juce::File& f) {
                                            // The root element holds text split by a processing
                                            // instruction, and no parameter elements at all.
                                            writeBytes (f, StateBlobCases::makeBlob ("<PARAMETERS>a<?x?>b</PARAMETERS>")); } },
    DamagedCase { "randomBytes",        [] (const juce::File& f) { std::mt19937 random (7); juce::MemoryBlock bytes (500);
                                                                   // The fixed seed gives the same 500 bytes on every
                                                                   // run, so a failure can be repeated. The cast keeps
                                                                   // the low byte of each number.
                                                                   for (size_t i = 0; i < bytes.getSize(); ++i) bytes[i] = (char) random();
                                                                   writeBytes (f, bytes); } },
    DamagedCase { "largerThanAnyState", [] (const juce::File& f) { auto blob = goodBlob();
                                                                   // Adds 2 << 20, or 2,097,152, zero bytes after a
                                                                   // valid state, so the file still begins with a good
                                                                   // blob. The temporary block lives until the end of
                                                                   // the statement, long enough for append to read it.
                                                                   blob.append (juce::MemoryBlock (2 << 20, true).getData(), 2 << 20);
                                                                   writeBytes (f, blob); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
// clang-format on

//==============================================================================
TEST (PresetFolder, followsAnAbsoluteXdgConfigHomeAndOtherwiseTheHomeConfigFolder)
{
    const auto* saved = std::getenv ("XDG_CONFIG_HOME");
    // Copied at once, because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string previous = saved != nullptr ? saved : "";
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    ::setenv ("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ (PresetStore::defaultUserFolder().getFullPathName(), "/somewhere/config/Quorle Audio/Presets");

    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    // A relative path is ignored and gives the same folder as an unset variable.
    EXPECT_EQ (PresetStore::defaultUserFolder(), home.getChildFile (".config/Quorle Audio/Presets"));

    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (PresetStore::defaultUserFolder(), home.getChildFile (".config/Quorle Audio/Presets"));

    // Environment changes outlast the test within the process, so the old value is put back. The
    // checks above use EXPECT, which lets this step run even after a mismatch. A variable that was
    // not set stays unset.
    if (saved != nullptr)
        ::setenv ("XDG_CONFIG_HOME", previous.c_str(), 1);
}

//==============================================================================
namespace
{
/** The parameter IDs a blob holds. */
juce::StringArray idsIn (const juce::MemoryBlock& blob)
{
    juce::StringArray ids;
    // getXmlFromBinary returns null for a block it does not recognise, and the list then stays
    // empty.
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        for (const auto* child : xml->getChildIterator())
            ids.add (child->getStringAttribute ("id"));
    return ids;
}

// The count of these IDs is written out as 3 where the preset's size is checked below, so the two
// have to change together.
const char* const tunerIds[] = { ParameterIds::tunerOn, ParameterIds::tunerMute, ParameterIds::tunerReference };
} // namespace

TEST_F (Presets, aPresetHoldsTheSoundAndLoadingOneKeepsTheTuner)
{
    struct Tuner
    {
        // The switches are stored as 0 or 1 and the reference in Hz. An empty initialiser makes
        // all three zero.
        float on, mute, referenceHz;
    };

    struct Case
    {
        const char* name;
        bool isOldFile; // written by a version that kept the tuner in presets
        Tuner inPreset; // what an old file holds; a new one holds nothing of the tuner
        Tuner before;   // the tuner as the player has it when loading
    };

    // Where the old presets hold a tuner, its settings are the opposite of the player's, so any
    // value that leaks through shows. In the third case, 0, 0 and 440 Hz are loaded over 1, 1 and
    // 432 Hz, and the latter must remain.
    const Case cases[] = {
        { "new preset, tuner on and muted", false, {}, { 1.0f, 1.0f, 445.0f } },
        { "new preset, tuner off", false, {}, { 0.0f, 0.0f, 440.0f } },
        { "old preset with the tuner off over a muted tuner", true, { 0.0f, 0.0f, 440.0f }, { 1.0f, 1.0f, 432.0f } },
        { "old preset with a muted tuner over one that is off", true, { 1.0f, 1.0f, 450.0f }, { 0.0f, 0.0f, 441.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        QuorleBassStripAudioProcessor author;
        setTone (author, 12.5f);
        // For the new presets these are the zeros of the empty initialiser. They do not matter, as
        // the tuner is left out of that blob.
        setParameter (author, ParameterIds::tunerOn, c.inPreset.on);
        setParameter (author, ParameterIds::tunerMute, c.inPreset.mute);
        setParameter (author, ParameterIds::tunerReference, c.inPreset.referenceHz);

        juce::MemoryBlock blob;
        // The full state still contains the tuner, so it can stand for a file in the old layout
        // without keeping a sample file.
        if (c.isOldFile)
            author.getStateInformation (blob);
        else
            author.getSoundState (blob);
        // Each round replaces the preset of the previous one under the same name.
        ASSERT_TRUE (store().save ("Tone", blob).wasOk());

        // A new preset holds every parameter but the tuner's.
        const auto ids = idsIn (blob);
        const auto all = author.parameters.count();
        // The total comes from the processor itself, so a new sound parameter needs no change
        // here.
        EXPECT_EQ (ids.size(), c.isOldFile ? all : all - 3);
        for (const auto* id : tunerIds)
            EXPECT_EQ (ids.contains (id), c.isOldFile) << id;

        QuorleBassStripAudioProcessor player;
        setParameter (player, ParameterIds::tunerOn, c.before.on);
        setParameter (player, ParameterIds::tunerMute, c.before.mute);
        setParameter (player, ParameterIds::tunerReference, c.before.referenceHz);
        // The author leaves treble alone, so the preset holds its default. Setting 6 here shows
        // that a load replaces values the player had changed, and does not just add the author's
        // changes.
        setParameter (player, ParameterIds::treble, 6.0f);
        ASSERT_TRUE (store().load ("Tone", player).wasOk());

        // The sound is the preset's, the tuner is as it was.
        EXPECT_EQ (player.apvts.getRawParameterValue (ParameterIds::drive)->load(), 12.5f);
        EXPECT_EQ (player.apvts.getRawParameterValue (ParameterIds::treble)->load(), 0.0f);
        EXPECT_EQ (player.apvts.getRawParameterValue (ParameterIds::downTuneOn)->load(), 1.0f);
        EXPECT_EQ (player.apvts.getRawParameterValue (ParameterIds::tunerOn)->load(), c.before.on);
        EXPECT_EQ (player.apvts.getRawParameterValue (ParameterIds::tunerMute)->load(), c.before.mute);
        // The reference passes through the 0 to 1 range in floats, so a value such as 441.5 is
        // compared within 0.001 Hz, while the switches are compared exactly.
        EXPECT_NEAR (player.apvts.getRawParameterValue (ParameterIds::tunerReference)->load(), c.before.referenceHz,
                     1.0e-3f);
    }
}

TEST (FactoryPresets, holdTheSoundAndLeaveTheTunerAsItWas)
{
    // No user folder is given, so a user's preset of the same name cannot stand in for a factory
    // one.
    const PresetStore store ({}, juce::File (QUORLE_FACTORY_PRESETS_DIR));

    for (int i = 0; i < (int) FactoryPresets::all().size(); ++i)
    {
        // A new processor for each preset keeps a tuner changed by one from affecting the next.
        FactoryProgramsProcessor processor;
        setParameter (processor, ParameterIds::tunerOn, 1.0f);
        setParameter (processor, ParameterIds::tunerMute, 1.0f);
        setParameter (processor, ParameterIds::tunerReference, 437.0f);
        // The program's name is also the key for finding its file, so programs and installed
        // presets must carry the same names.
        const auto name = processor.getProgramName (i);
        SCOPED_TRACE (name.toStdString());

        // The installed file holds nothing of the tuner.
        const auto entry = store.find (name);
        ASSERT_TRUE (entry.has_value());
        juce::MemoryBlock blob;
        // Reads the bytes without applying them, so the contents can be checked before anything is
        // loaded.
        ASSERT_TRUE (store.read (*entry, blob).wasOk());
        for (const auto* id : tunerIds)
            EXPECT_FALSE (idsIn (blob).contains (id)) << id;

        // Neither the program nor the file switches the tuner off or moves its reference.
        for (const auto viaFile : { false, true })
        {
            // The program runs first and the file second on the same processor. The tuner is not
            // set again in between, so both have to leave it alone.
            SCOPED_TRACE (viaFile ? "preset file" : "program");
            if (viaFile)
                ASSERT_TRUE (store.load (*entry, processor).wasOk());
            else
                processor.setCurrentProgram (i);

            EXPECT_EQ (processor.apvts.getRawParameterValue (ParameterIds::tunerOn)->load(), 1.0f);
            EXPECT_EQ (processor.apvts.getRawParameterValue (ParameterIds::tunerMute)->load(), 1.0f);
            EXPECT_NEAR (processor.apvts.getRawParameterValue (ParameterIds::tunerReference)->load(), 437.0f, 1.0e-3f);
        }
    }
}

//==============================================================================
namespace
{
class PresetSpecialFile : public Presets,
                          public ::testing::WithParamInterface<FileTraps::Trap>
{
};
} // namespace

// A pipe, a device or a file too large in either folder is listed as damaged without being opened, a folder
// is passed over as before, and the presets beside it keep loading; nothing blocks.
TEST_P (PresetSpecialFile, isListedAsDamagedAndTheOthersStillLoad)
{
    // A factory folder inside the temporary root, because this test plants files in it and deletes
    // it, which must not happen to the installed one.
    const auto factoryFolder = root.getChildFile ("factory");
    // A directory is passed over and not listed as damaged, so most expectations below turn on
    // this flag.
    const auto isFolder = juce::String (GetParam().name) == "directory";

    for (const auto isFactory : { false, true })
    {
        SCOPED_TRACE (isFactory ? "factory folder" : "user folder");
        const auto folder = isFactory ? factoryFolder : userFolder();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // Passing the store's own limit lets a trap that depends on size follow it if the limit
        // changes.
        GetParam().plant (folder.getChildFile ("Odd.qbspreset"), PresetStore::maxFileBytes);
        const auto blob = goodBlob();
        ASSERT_TRUE (folder.getChildFile ("Good.qbspreset").replaceWithData (blob.getData(), blob.getSize()));

        // Just one of the two folders exists in each round, since the user folder is deleted
        // before the factory round begins. The entries therefore all come from the folder under
        // test.
        const PresetStore presets (userFolder(), factoryFolder);
        // Lives to the end of the loop body, so the time limit covers every store call below.
        // Opening a pipe that has no writer, for example, would otherwise wait without end.
        FileTraps::Watchdog watchdog (FileTraps::timeLimit, GetParam().name);

        const auto entries = presets.list();
        ASSERT_EQ (entries.size(), isFolder ? 1u : 2u);
        // "Good" sorts before "Odd", so front is the good preset and back is the trap. With a
        // directory there is one entry, and front and back are both "Good".
        EXPECT_EQ (entries.back().name, isFolder ? "Good" : "Odd");
        EXPECT_EQ (entries.back().isDamaged, ! isFolder);
        EXPECT_EQ (entries.front().isFactory, isFactory);
        EXPECT_FALSE (entries.front().isDamaged);

        const auto odd = presets.find ("Odd");
        EXPECT_EQ (odd.has_value(), ! isFolder);
        const auto result = presets.load ("Odd", processor);
        // A directory counts as no preset at all. Any other trap is reported as damaged, and the
        // open bracket shows that a reason follows.
        EXPECT_TRUE (result.getErrorMessage().contains (isFolder ? "no preset called 'Odd'" : "preset 'Odd' is damaged ("))
            << result.getErrorMessage();
        EXPECT_TRUE (presets.load ("Good", processor).wasOk());
        // Deleting works for a trap in the user folder, even though it cannot be loaded. It fails
        // in the factory folder, which is read-only, and for a directory, which is not a preset.
        EXPECT_EQ (presets.remove ("Odd").wasOk(), ! isFactory && ! isFolder);

        // Clears the folder, so that the next round does not find this one's files.
        ASSERT_TRUE (folder.deleteRecursively());
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, PresetSpecialFile, ::testing::ValuesIn (FileTraps::all()),
                          FileTraps::nameOf);

//==============================================================================
namespace
{
struct UnshowableCase
{
    // Used as the gtest name and also compared by text in the test below to pick out the name that
    // is not UTF-8, so renaming that label changes what is expected.
    const char* label;
    /** The file's name as bytes. */
    std::string fileName;
    /** The entry's name: the file name, with what cannot be shown as U+FFFD. */
    const char* shownUtf8;
};

void PrintTo (const UnshowableCase& unshowable, std::ostream* out)
{
    *out << unshowable.label;
}

class UnshowablePresetName : public Presets,
                             public ::testing::WithParamInterface<UnshowableCase>
{
};
} // namespace

TEST_P (UnshowablePresetName, isListedAsDamagedUnderItsFileName)
{
    const auto& unshowable = GetParam();
    ASSERT_TRUE (userFolder().createDirectory().wasOk());
    // The same valid state goes into the good and the odd file, so the name is the one thing that
    // can make the odd one damaged.
    const auto blob = goodBlob();
    ASSERT_TRUE (store().save ("Good", blob).wasOk());

    // Written by its bytes: no juce::File can name a file whose name is not UTF-8.
    const auto path = userFolder().getFullPathName().toStdString() + "/" + unshowable.fileName;
    // fopen passes the bytes of the path on as they are, including a lone 0xE4 or a newline.
    auto* file = std::fopen (path.c_str(), "wb");
    ASSERT_NE (file, nullptr);
    ASSERT_EQ (std::fwrite (blob.getData(), 1, blob.getSize(), file), blob.getSize());
    std::fclose (file);

    // Each character that cannot be shown becomes one U+FFFD, whatever its length: the single byte
    // 0xE4 in "B\xe4ss" and the three bytes of the right-to-left override are both replaced by
    // one.
    const auto shown = juce::String (juce::CharPointer_UTF8 (unshowable.shownUtf8));
    const auto entries = store().list();
    // Searched by name because the entry's place in the list depends on how its name sorts against
    // "Good".
    const auto listed = std::find_if (entries.begin(), entries.end(), [&] (const auto& e) { return e.name == shown; });
    ASSERT_NE (listed, entries.end()) << "not listed as " << shown;
    EXPECT_TRUE (listed->isDamaged);
    EXPECT_FALSE (listed->isFactory);

    setTone (processor, 9.0f);
    const auto before = valuesOf (processor);
    // Hands over the listed entry itself, whereas the other damaged cases load by name. Both ways
    // have to refuse and leave the processor's values alone.
    const auto result = store().load (*listed, processor);
    EXPECT_TRUE (result.getErrorMessage().startsWith ("preset '" + shown + "' is damaged")) << result.getErrorMessage();
    EXPECT_EQ (valuesOf (processor), before);
    ASSERT_TRUE (store().find (shown).has_value());
    EXPECT_TRUE (store().find (shown)->isDamaged);

    // The preset beside it is not affected.
    const auto good = store().find ("Good");
    ASSERT_TRUE (good.has_value());
    EXPECT_FALSE (good->isDamaged);

    // It can be deleted from the list, except where no juce::File can name it.
    const auto isUtf8 = juce::String (unshowable.label) != "latin1NotUtf8";
    EXPECT_EQ (store().remove (shown).wasOk(), isUtf8);
    // "Good" always remains beside the factory presets. The odd file adds one more where it could
    // not be removed, which gives the factory count plus 2 instead of plus 1.
    EXPECT_EQ (store().list().size(), FactoryPresets::all().size() + (isUtf8 ? 1 : 2));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Presets, UnshowablePresetName, ::testing::Values (
    UnshowableCase { "leadingDot",          ".hidden.qbspreset",                        ".hidden.qbspreset" },
    UnshowableCase { "suffixAlone",         ".qbspreset",                               ".qbspreset" },
    UnshowableCase { "tooLong",             std::string (65, 'x') + ".qbspreset",       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.qbspreset" },
    UnshowableCase { "latin1NotUtf8",       "B\xe4ss.qbspreset",                        "B\xef\xbf\xbdss.qbspreset" },
    UnshowableCase { "rightToLeftOverride", "Clean\xe2\x80\xaekcab.qbspreset",          "Clean\xef\xbf\xbdkcab.qbspreset" },
    UnshowableCase { "newline",             "two\nlines.qbspreset",                     "two\xef\xbf\xbdlines.qbspreset" },
    UnshowableCase { "backslash",           "live\\clean.qbspreset",                    "live\\clean.qbspreset" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });
// clang-format on
