/*
 * Checks that BoundedFileReader::read returns a file's bytes whole up to a limit, and that it
 * fails with an exact reason where the file is too large, missing or not a regular file. The
 * fixture gives each test a folder of its own. The parameterized suite built on it plants one trap
 * from FileTraps there and reads it under both link modes, while a watchdog bounds the time.
 * Reasons are compared word for word, so rewording one in the reader means changing it here too.
 */
#include "common/BoundedFileReader.h"
#include "common/FileTraps.h"

#include <gtest/gtest.h>

#include <map>

using Links = BoundedFileReader::Links;

namespace
{
constexpr size_t limitBytes = 100;

class BoundedFileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused path, so the folder has to be created as a separate
        // step.
        folder = juce::File::createTempFile ("bounded-read");
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Fills the file with the letters a to z over and over, so byte 26 is 'a' again and a shifted
    // or shortened read shows up.
    juce::File writeFile (const juce::String& name, size_t numBytes) const
    {
        const auto file = folder.getChildFile (name);
        juce::MemoryBlock bytes (numBytes);
        for (size_t i = 0; i < numBytes; ++i)
            bytes[i] = (char) ('a' + i % 26);
        // Needed for numBytes of 0: appending nothing would not bring the file into being.
        file.create();
        file.appendData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::File folder;
};

// Combines the folder fixture with a trap as parameter, so each trap is planted in a fresh folder.
class BoundedFileReaderSpecial : public BoundedFileReaderTest,
                                 public ::testing::WithParamInterface<FileTraps::Trap>
{
};
} // namespace

TEST_P (BoundedFileReaderSpecial, refusesWithItsReasonWithoutBlocking)
{
    // The reason each thing is refused for, when a link is followed and when it is refused.
    const std::map<std::string, std::pair<const char*, const char*>> reasons {
        { "fifo", { "it is a named pipe, not a regular file", "it is a named pipe, not a regular file" } },
        { "linkToDevZero",
          { "it is a character device, not a regular file", "it is a symbolic link, not a regular file" } },
        { "directory", { "it is a directory", "it is a directory" } },
        { "danglingLink", { "it is a symbolic link to a missing file", "it is a symbolic link, not a regular file" } },
        { "overTheLimit", { "the file is larger than 100 bytes", "the file is larger than 100 bytes" } },
    };

    const auto file = folder.getChildFile ("thing");
    GetParam().plant (file, limitBytes);

    for (const auto links : { Links::follow, Links::refuse })
    {
        SCOPED_TRACE (links == Links::follow ? "follow" : "refuse");
        // Starts with nine bytes in the block, so the size of 0 expected below proves that read
        // emptied it.
        juce::MemoryBlock data ("left over", 9);
        juce::Result result = juce::Result::ok();
        {
            // The inner scope ends the watch as soon as read returns; a read that blocks past the
            // limit ends the whole process instead of hanging the run.
            FileTraps::Watchdog watchdog (FileTraps::timeLimit, GetParam().name);
            result = BoundedFileReader::read (file, limitBytes, data, links);
        }

        // at() throws for a name without an entry, so a trap added to FileTraps::all() needs a row
        // in the table above.
        const auto& [followed, refused] = reasons.at (GetParam().name);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), links == Links::follow ? followed : refused);
        EXPECT_EQ (data.getSize(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, BoundedFileReaderSpecial, ::testing::ValuesIn (FileTraps::all()),
                          FileTraps::nameOf);

TEST_F (BoundedFileReaderTest, readsARegularFileWholeUpToItsLimit)
{
    // With a limit of 100 these are 0, 1, 99 and 100 bytes: the limit itself is still allowed, and
    // the overTheLimit trap covers 101.
    for (const auto numBytes : { (size_t) 0, (size_t) 1, limitBytes - 1, limitBytes })
    {
        SCOPED_TRACE (numBytes);
        const auto file = writeFile ("file-" + juce::String ((int) numBytes), numBytes);
        juce::MemoryBlock expected, data;
        ASSERT_TRUE (file.loadFileAsData (expected));

        const auto result = BoundedFileReader::read (file, limitBytes, data, Links::refuse);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        // The encoding begins with the block's size, so a difference in length fails as well as
        // one in content.
        EXPECT_EQ (data.toBase64Encoding(), expected.toBase64Encoding());
    }
}

TEST_F (BoundedFileReaderTest, followsALinkToAFileOnlyWhereLinksAreFollowed)
{
    const auto target = writeFile ("target", 10);
    const auto link = folder.getChildFile ("link");
    ASSERT_TRUE (target.createSymbolicLink (link, false));

    juce::MemoryBlock data;
    EXPECT_TRUE (BoundedFileReader::read (link, limitBytes, data, Links::follow).wasOk());
    EXPECT_EQ (data.getSize(), 10u);

    const auto refused = BoundedFileReader::read (link, limitBytes, data, Links::refuse);
    EXPECT_EQ (refused.getErrorMessage(), "it is a symbolic link, not a regular file");
    // The block held the 10 bytes of the read before, so this shows the refusal cleared them.
    EXPECT_EQ (data.getSize(), 0u);
}

TEST_F (BoundedFileReaderTest, boundsAFileWhoseReportedSizeIsZero)
{
    // A file of /proc reports no size but holds text: the limit holds for what is read, not what is reported.
    const juce::File status ("/proc/self/status");
    juce::MemoryBlock data;
    // The case rests on this: with a size reported, a check before reading would be enough.
    ASSERT_EQ (status.getSize(), 0);

    EXPECT_TRUE (BoundedFileReader::read (status, 1 << 16, data, Links::refuse).wasOk());
    EXPECT_TRUE (data.toString().contains ("Name:")) << data.toString();

    // The reported 0 is under 16, so only counting the bytes as they are read can find the file
    // too large.
    EXPECT_EQ (BoundedFileReader::read (status, 16, data, Links::refuse).getErrorMessage(),
               "the file is larger than 16 bytes");
    EXPECT_EQ (data.getSize(), 0u);
}

TEST_F (BoundedFileReaderTest, saysWhenTheFileIsMissing)
{
    juce::MemoryBlock data;
    EXPECT_EQ (
        BoundedFileReader::read (folder.getChildFile ("none"), limitBytes, data, Links::follow).getErrorMessage(),
        "the file is missing");
}
