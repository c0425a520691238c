#include "tools/ReplacingOutputFile.h"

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

/** The temporary file a signal handler must remove: a fixed buffer, as a handler may not allocate. */
std::array<char, 4096> pendingTemporaryPath {};
std::atomic<bool> hasPendingTemporaryPath { false };

void setPendingTemporaryPath (const juce::File& file)
{
    hasPendingTemporaryPath = false;
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.size() >= pendingTemporaryPath.size())
        return;

    std::copy (path.begin(), path.end(), pendingTemporaryPath.begin());
    pendingTemporaryPath[path.size()] = '\0';
    hasPendingTemporaryPath = true;
}

void removePendingTemporaryFileAndExit (int signalNumber)
{
    if (hasPendingTemporaryPath.exchange (false))
        ::unlink (pendingTemporaryPath.data());

    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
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
}

juce::Result ReplacingOutputFile::open (const juce::File& target, const juce::File& fileToProtect)
{
    discard();

    const auto fullTarget = resolveTarget (target);
    const auto quoted = "'" + target.getFullPathName() + "'";

    if (isSameFile (fullTarget, fileToProtect))
        return juce::Result::fail ("output " + quoted + " is the same file as the input");

    if (fullTarget.isDirectory())
        return juce::Result::fail ("cannot write output " + quoted + ": it is a directory");

    if (! fullTarget.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write output " + quoted + ": its folder does not exist");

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
            setPendingTemporaryPath (temporaryFile);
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
    jassert (temporaryFile != juce::File());
    const auto quoted = "'" + targetFile.getFullPathName() + "'";

    // The data must be on disk before the rename makes it the target, or a crash could leave an empty file.
    const auto fd = ::open (temporaryFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    const bool isSynced = fd >= 0 && ::fsync (fd) == 0;
    if (fd >= 0)
        ::close (fd);

    if (! isSynced)
    {
        discard();
        return juce::Result::fail ("cannot write output " + quoted + ": flushing to disk failed");
    }

    if (::rename (temporaryFile.getFullPathName().toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) != 0)
    {
        const juce::String reason (std::strerror (errno));
        discard();
        return juce::Result::fail ("cannot write output " + quoted + ": " + reason);
    }

    hasPendingTemporaryPath = false;
    temporaryFile = juce::File();
    return juce::Result::ok();
}

void ReplacingOutputFile::discard()
{
    if (temporaryFile == juce::File())
        return;

    hasPendingTemporaryPath = false;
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
