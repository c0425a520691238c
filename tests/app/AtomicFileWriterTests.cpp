/*
 * Tests that AtomicFileWriter replaces a file as a whole or, on failure, reports the system's
 * reason and leaves the old file alone. The tests work in a "files" folder under a TemporaryHome,
 * with target as the file at stake. Two tests cover success; a parameterised one runs once per
 * WriteFault, which plants an obstacle or sets a size limit before the write. strayFiles then
 * shows what was left beside the target.
 */
#include "TemporaryHome.h"
#include "app/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace
{
/** Names in the folder other than the target's: a failed or finished write leaves none. */
juce::StringArray strayFiles (const juce::File& folder, const juce::File& target)
{
    juce::StringArray names;

    // Hidden entries are listed too, since ignoreHiddenFiles is not set; temporary files with a
    // leading dot would otherwise be missed.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile() != target)
            names.add (entry.getFile().getFileName());

    return names;
}

/** Limits the size of any file this process writes, for as long as it lives; root is bound too. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        // By default SIGXFSZ ends the process; when it is ignored, a write beyond the limit fails
        // with EFBIG instead, which is the error under test.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        // Only the soft limit changes: keeping the hard limit lets the destructor raise the soft
        // one again without privileges.
        rlimit limit { maxBytes, previous.rlim_max };
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        // The handler comes back only after the old limit does, so no write can meet the default
        // action under the lowered limit.
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

class AtomicFileWriterTest : public ::testing::Test
{
protected:
    // Declaration order matters: folder is built from home, and target from folder.
    TemporaryHome home;
    juce::File folder = home.folder.getChildFile ("files");
    juce::File target = folder.getChildFile ("QuorleBassStrip.state");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }
};
} // namespace

TEST_F (AtomicFileWriterTest, replacesTheWholeFileAndLeavesNothingBeside)
{
    // The longer old text would show as a tail after "new" if the file were overwritten in place
    // without being cut.
    ASSERT_TRUE (target.replaceWithText ("an older and much longer content than the new one"));

    const auto result = AtomicFileWriter::replaceWithText (target, "new");

    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (strayFiles (folder, target), juce::StringArray());
}

TEST_F (AtomicFileWriterTest, createsAFileThatDidNotExist)
{
    // A leading zero and a byte above 127 show that the data goes by its size and is not handled
    // as text.
    const char bytes[] = { 0, 1, 2, 3, 127, -1 };

    ASSERT_TRUE (AtomicFileWriter::replace (target, bytes, sizeof (bytes)).wasOk());

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_EQ (written, juce::MemoryBlock (bytes, sizeof (bytes)));
}

//==============================================================================
struct WriteFault
{
    const char* name;
    /** Plants the fault; returns the file to write to. */
    std::function<juce::File (const juce::File& folder, const juce::File& target)> plant;
    /** Part of the system's own error text that the result must carry. */
    const char* reason;
    /** A limit on the size of written files while the write runs; 0 for none. */
    rlim_t fileSizeLimitBytes = 0;
};

// gtest finds this by argument-dependent lookup and prints the name instead of the raw bytes of
// the struct.
void PrintTo (const WriteFault& fault, std::ostream* os)
{
    *os << fault.name;
}

class AtomicFileWriterFaults : public AtomicFileWriterTest,
                               public ::testing::WithParamInterface<WriteFault>
{
};

TEST_P (AtomicFileWriterFaults, failsWithTheReasonAndKeepsTheOldFile)
{
    ASSERT_TRUE (target.replaceWithText ("the old content"));
    const auto writeTo = GetParam().plant (folder, target);
    // 12 characters times 1000 gives 12000 bytes, far over the 100 bytes of the fileSizeLimit
    // case.
    const juce::String content = juce::String::repeatedString ("new content ", 1000);

    juce::Result result = juce::Result::ok();
    {
        // The limit binds the whole process, so it ends with this block, before gtest reports any
        // failure.
        std::unique_ptr<FileSizeLimit> limit;
        if (GetParam().fileSizeLimitBytes > 0)
            limit = std::make_unique<FileSizeLimit> (GetParam().fileSizeLimitBytes);
        result = AtomicFileWriter::replaceWithText (writeTo, content);
    }

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (GetParam().reason)) << result.getErrorMessage();
    EXPECT_EQ (target.loadFileAsString(), "the old content");
    // Only names with a leading dot count, because some cases plant entries of their own in the
    // folder.
    for (const auto& name : strayFiles (folder, target))
        EXPECT_FALSE (name.startsWith (".")) << "a temporary file was left: " << name;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, AtomicFileWriterFaults,
    ::testing::Values (WriteFault { "fileSizeLimit",
                                    [] (const juce::File&, const juce::File& target) { return target; },
                                    "File too large", 100 },
                       WriteFault { "folderIsAFile",
                                    [] (const juce::File& folder, const juce::File&)
                                    {
                                        // A path below a plain file makes the system answer
                                        // ENOTDIR.
                                        const auto blocker = folder.getChildFile ("blocker");
                                        blocker.replaceWithText ("not a folder");
                                        return blocker.getChildFile ("QuorleBassStrip.state");
                                    },
                                    "Not a directory" },
                       WriteFault { "targetIsAFolder",
                                    [] (const juce::File& folder, const juce::File&)
                                    {
                                        const auto inTheWay = folder.getChildFile ("in the way");
                                        // create() also makes the missing parent, so "in the way"
                                        // becomes a folder with content.
                                        inTheWay.getChildFile ("something").create();
                                        return inTheWay;
                                    },
                                    "Is a directory" },
                       WriteFault { "folderMissing",
                                    [] (const juce::File& folder, const juce::File&)
                                    { return folder.getChildFile ("missing").getChildFile ("QuorleBassStrip.state"); },
                                    "No such file or directory" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });
