/*
 * Checks where UserConfigFolder puts the settings and state files, and how it moves a settings
 * file from the old folder directly under HOME to the new one. Each test gets its own temporary
 * HOME, lays out old and new files in it, calls the static functions and then looks at the paths
 * or the files left on disk. The path helpers of TemporaryHome supply the expected locations.
 */
#include "TemporaryHome.h"
#include "app/UserConfigFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class UserConfigFolderTest : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so HOME is redirected before the body runs.
    // Its destructor also puts XDG_CONFIG_HOME back, which is why a test may set it without
    // cleaning up.
    TemporaryHome home;
};
} // namespace

TEST_F (UserConfigFolderTest, followsXdgConfigHomeWhenItIsAnAbsolutePath)
{
    EXPECT_EQ (UserConfigFolder::getFolder(), home.folder.getChildFile (".config/Quorle Audio"));
    EXPECT_EQ (UserConfigFolder::getSettingsFile(), home.settingsFile());
    EXPECT_EQ (UserConfigFolder::getStateFile(), home.stateFile());

    // Lies outside .config, so a result that still came from HOME could not match. The folder is
    // never created, as only paths are compared.
    const auto elsewhere = home.folder.getChildFile ("elsewhere");
    ::setenv ("XDG_CONFIG_HOME", elsewhere.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (UserConfigFolder::getSettingsFile(), elsewhere.getChildFile ("Quorle Audio/Quorle Bass Strip.settings"));
    EXPECT_EQ (UserConfigFolder::getStateFile(), elsewhere.getChildFile ("Quorle Audio/QuorleBassStrip.state"));

    // A relative path such as "relative/config" must not be used: the folder falls back to .config
    // under HOME.
    for (const auto* ignored : { "", "relative/config" })
    {
        SCOPED_TRACE (ignored);
        ::setenv ("XDG_CONFIG_HOME", ignored, 1);
        EXPECT_EQ (UserConfigFolder::getFolder(), home.folder.getChildFile (".config/Quorle Audio"));
    }
}

TEST_F (UserConfigFolderTest, oldSettingsFileIsMovedOnceAndItsEmptyFolderRemoved)
{
    const auto legacy = home.legacySettingsFile();
    ASSERT_TRUE (legacy.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (legacy.replaceWithText ("<PROPERTIES><VALUE name=\"bassInput\" val=\"3\"/></PROPERTIES>"));

    // Nothing has created .config at this point, so the migration has to make the destination
    // folder itself.
    EXPECT_TRUE (UserConfigFolder::migrateLegacySettings());

    EXPECT_EQ (home.settingsFile().loadFileAsString(),
               "<PROPERTIES><VALUE name=\"bassInput\" val=\"3\"/></PROPERTIES>");
    EXPECT_FALSE (legacy.exists());
    EXPECT_FALSE (legacy.getParentDirectory().exists());
    // True means that a file was moved, so a second call with no old file left returns false.
    EXPECT_FALSE (UserConfigFolder::migrateLegacySettings());
}

TEST_F (UserConfigFolderTest, newSettingsFileWinsAndTheOldOneIsLeftAlone)
{
    const auto legacy = home.legacySettingsFile();
    ASSERT_TRUE (legacy.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (legacy.replaceWithText ("old"));
    ASSERT_TRUE (legacy.getParentDirectory().getChildFile ("notes.txt").replaceWithText ("the user's"));
    ASSERT_TRUE (home.settingsFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (home.settingsFile().replaceWithText ("new"));

    EXPECT_FALSE (UserConfigFolder::migrateLegacySettings());

    EXPECT_EQ (home.settingsFile().loadFileAsString(), "new");
    EXPECT_EQ (legacy.loadFileAsString(), "old");
}

TEST_F (UserConfigFolderTest, oldFolderWithOtherFilesStays)
{
    const auto legacy = home.legacySettingsFile();
    ASSERT_TRUE (legacy.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (legacy.replaceWithText ("old"));
    // A dot file, because a check for emptiness that skips hidden files would take this folder for
    // empty and remove it.
    ASSERT_TRUE (legacy.getParentDirectory().getChildFile (".hidden").replaceWithText ("the user's"));

    EXPECT_TRUE (UserConfigFolder::migrateLegacySettings());

    EXPECT_EQ (home.settingsFile().loadFileAsString(), "old");
    EXPECT_EQ (legacy.getParentDirectory().getChildFile (".hidden").loadFileAsString(), "the user's");
}
