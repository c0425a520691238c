#include "render/ReplacingOutputFile.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int handledSignals[] { SIGINT, SIGTERM, SIGHUP };

/** The temporary files a signal handler must remove, one slot per open instance: fixed buffers, as a handler may
    not allocate. */
struct PendingPath
{
    std::array<char, 4096> path {};
    std::atomic<bool> isSet { false };
    std::atomic<bool> isTaken { false };
};
PendingPath pendingPaths[ReplacingOutputFile::maxOpenAtOnce];

int claimSlot()
{
    for (int i = 0; i < ReplacingOutputFile::maxOpenAtOnce; ++i)
        if (! pendingPaths[i].isTaken.exchange (true))
            return i;
    return -1;
}

void setPendingTemporaryPath (int slot, const juce::File& file)
{
    auto& pending = pendingPaths[slot];
    pending.isSet = false;
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.size() >= pending.path.size())
        return;

    std::copy (path.begin(), path.end(), pending.path.begin());
    pending.path[path.size()] = '\0';
    pending.isSet = true;
}

void removePendingTemporaryFileAndExit (int signalNumber)
{
    for (auto& pending : pendingPaths)
        if (pending.isSet.exchange (false))
            ::unlink (pending.path.data());

    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

/** What a file that is not a regular one is, for an error text; empty for a regular file or none. */
juce::String describeSpecialFile (const juce::File& file)
{
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || S_ISREG (info.st_mode))
        return {};
    if (S_ISDIR (info.st_mode))
        return "a directory";
    if (S_ISCHR (info.st_mode))
        return "a character device";
    if (S_ISBLK (info.st_mode))
        return "a block device";
    if (S_ISFIFO (info.st_mode))
        return "a named pipe";
    if (S_ISSOCK (info.st_mode))
        return "a socket";
    return "not a regular file";
}

/** The path with every link and ".." resolved, or the path unchanged when it does not exist. */
juce::File realPath (const juce::File& file)
{
    std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (file.getFullPathName().toRawUTF8(), nullptr),
                                                           &std::free);
    return resolved != nullptr ? juce::File (juce::CharPointer_UTF8 (resolved.get())) : file;
}

/** The file a path finally names: links followed; for a missing file, its folder's real path plus its name. */
juce::File resolveTarget (const juce::File& target)
{
    if (target.exists())
        return realPath (target);

    const auto parent = target.getParentDirectory();
    if (parent.isDirectory())
        return realPath (parent).getChildFile (target.getFileName());

    return target;
}
} // namespace

ReplacingOutputFile::~ReplacingOutputFile()
{
    discard();
    if (slot >= 0)
        pendingPaths[slot].isTaken = false;
}

juce::Result ReplacingOutputFile::open (const juce::File& target, const juce::File& fileToProtect)
{
    discard();

    const auto fullTarget = resolveTarget (target);
    const auto quoted = "'" + target.getFullPathName() + "'";

    if (isSameFile (fullTarget, fileToProtect))
        return juce::Result::fail ("output " + quoted + " is the same file as the input");

    // Only a regular file is replaced: a device, pipe or socket in its place would be destroyed by the rename.
    if (const auto special = describeSpecialFile (fullTarget); special.isNotEmpty())
        return juce::Result::fail ("cannot write output " + quoted + ": it is " + special + ", not a regular file");

    if (! fullTarget.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write output " + quoted + ": its folder does not exist");

    if (slot < 0)
        slot = claimSlot();
    if (slot < 0)
        return juce::Result::fail ("cannot write output " + quoted + ": too many outputs at once");

    // O_EXCL makes the name ours alone; the random part keeps two renders into one folder apart.
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = fullTarget.getSiblingFile ("." + fullTarget.getFileName() + "."
                                                          + juce::String::toHexString (random.nextInt64()) + ".tmp");
        // Termination signals wait until the new file is registered for removal, so none can strand it.
        sigset_t terminationSignals, previousMask;
        sigemptyset (&terminationSignals);
        for (auto signalNumber : handledSignals)
            sigaddset (&terminationSignals, signalNumber);
        ::pthread_sigmask (SIG_BLOCK, &terminationSignals, &previousMask);

        const auto fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const auto openError = errno;
        if (fd >= 0)
        {
            // A replaced file keeps its permissions.
            struct stat existing;
            if (::stat (fullTarget.getFullPathName().toRawUTF8(), &existing) == 0)
                ::fchmod (fd, existing.st_mode & 07777);

            ::close (fd);
            targetFile = fullTarget;
            temporaryFile = candidate;
            setPendingTemporaryPath (slot, temporaryFile);
        }

        ::pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
        errno = openError;

        if (fd >= 0)
            return juce::Result::ok();

        if (errno != EEXIST)
            return juce::Result::fail ("cannot write output " + quoted + ": " + juce::String (std::strerror (errno)));
    }

    return juce::Result::fail ("cannot write output " + quoted + ": no free temporary name beside it");
}

juce::Result ReplacingOutputFile::commit()
{
    return commitAll ({ this });
}

juce::Result ReplacingOutputFile::syncToDisk()
{
    jassert (temporaryFile != juce::File());

    const auto fd = ::open (temporaryFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    const bool isSynced = fd >= 0 && ::fsync (fd) == 0;
    if (fd >= 0)
        ::close (fd);

    return isSynced ? juce::Result::ok()
                    : juce::Result::fail ("cannot write output '" + targetFile.getFullPathName()
                                          + "': flushing to disk failed");
}

juce::Result ReplacingOutputFile::renameIntoPlace()
{
    if (::rename (temporaryFile.getFullPathName().toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail ("cannot write output '" + targetFile.getFullPathName()
                                   + "': " + juce::String (std::strerror (errno)));

    pendingPaths[slot].isSet = false;
    temporaryFile = juce::File();
    return juce::Result::ok();
}

juce::Result ReplacingOutputFile::commitAll (std::initializer_list<ReplacingOutputFile*> outputs)
{
    // Every file's data must be on disk before any rename makes one a target, so that a failure or a crash
    // leaves either all of the old files or all of the new ones.
    auto result = juce::Result::ok();
    for (auto* output : outputs)
        if (result.wasOk())
            result = output->syncToDisk();

    for (auto* output : outputs)
        if (result.wasOk())
            result = output->renameIntoPlace();

    for (auto* output : outputs)
        output->discard();

    return result;
}

void ReplacingOutputFile::discard()
{
    if (temporaryFile == juce::File())
        return;

    pendingPaths[slot].isSet = false;
    temporaryFile.deleteFile();
    temporaryFile = juce::File();
}

bool ReplacingOutputFile::isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat statA, statB;
    if (::stat (a.getFullPathName().toRawUTF8(), &statA) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &statB) != 0)
        return false;

    return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

void ReplacingOutputFile::removeTemporaryFilesOnTerminationSignals()
{
    for (auto signalNumber : handledSignals)
        std::signal (signalNumber, removePendingTemporaryFileAndExit);
}
