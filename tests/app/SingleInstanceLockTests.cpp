/*
 * Checks that one holder at a time gets a lock file, where the default lock file lives, and that a
 * symbolic link in its place is refused. A lock lasts as long as its SingleInstanceLock object, so
 * ending the object is how a test gives the file up. TemporaryHome supplies the folder in which
 * the test files are made.
 */
#include "TemporaryHome.h"
#include "app/SingleInstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST (SingleInstanceLock, secondTakerIsRefusedAndLearnsTheHoldersProcessId)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("instance.lock");

    // Held through a pointer so that the test can end this lock early and then take the same file
    // again.
    auto first = std::make_unique<SingleInstanceLock> (file);
    ASSERT_TRUE (first->isHeld());
    EXPECT_EQ (first->getOwnerProcessId(), 0);

    // flock locks belong to the open file, so a second open in the same process is refused too.
    {
        SingleInstanceLock second (file);
        EXPECT_FALSE (second.isHeld());
        EXPECT_EQ (second.getOwnerProcessId(), (int) ::getpid());
    }

    first.reset();
    SingleInstanceLock afterTheFirstEnded (file);
    EXPECT_TRUE (afterTheFirstEnded.isHeld());
}

TEST (SingleInstanceLock, isPerUserInTheRuntimeFolderOrNamedAfterTheUser)
{
    TemporaryHome home;
    const auto runtime = home.folder.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory().wasOk());

    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (SingleInstanceLock::getDefaultLockFile(), runtime.getChildFile ("quorle-bass-strip.lock"));

    // A runtime folder that is not there, or a relative one, does not count.
    for (const auto* value : { "/nonexistent/runtime", "relative/runtime" })
    {
        SCOPED_TRACE (value);
        ::setenv ("XDG_RUNTIME_DIR", value, 1);
        EXPECT_EQ (SingleInstanceLock::getDefaultLockFile(),
                   juce::File ("/tmp/quorle-bass-strip-" + juce::String ((int) ::getuid()) + ".lock"));
    }

    ::unsetenv ("XDG_RUNTIME_DIR");
    // With the variable unset the user id keeps users apart: id 1000 gives
    // /tmp/quorle-bass-strip-1000.lock.
    EXPECT_EQ (SingleInstanceLock::getDefaultLockFile(),
               juce::File ("/tmp/quorle-bass-strip-" + juce::String ((int) ::getuid()) + ".lock"));
}

TEST (SingleInstanceLock, aLinkPlantedUnderTheNameIsNotFollowed)
{
    TemporaryHome home;
    const auto victim = home.folder.getChildFile ("victim");
    ASSERT_TRUE (victim.replaceWithText ("precious"));
    const auto link = home.folder.getChildFile ("instance.lock");
    ASSERT_TRUE (victim.createSymbolicLink (link, true));

    // Following the link would open the victim file instead. A refusal for this reason has no
    // holder to name, hence the 0 below.
    SingleInstanceLock lock (link);

    EXPECT_FALSE (lock.isHeld());
    EXPECT_EQ (lock.getOwnerProcessId(), 0);
    EXPECT_EQ (victim.loadFileAsString(), "precious");
}
