#include "app/SingleInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int readProcessId (int fd)
{
    char text[32] {};
    const auto numRead = ::pread (fd, text, sizeof (text) - 1, 0);
    return numRead > 0 ? std::atoi (text) : 0;
}
} // namespace

SingleInstanceLock::SingleInstanceLock (const juce::File& lockFile)
{
    // O_NOFOLLOW: a link planted under the name must not lead the lock, or its contents, elsewhere.
    fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (fd < 0)
        return;

    struct stat info
    {
    };

    // A file of another user under our name is not ours to use; the program then runs without a lock.
    if (::fstat (fd, &info) != 0 || info.st_uid != ::getuid() || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        fd = -1;
        return;
    }

    if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
    {
        held = true;
        const auto text = std::to_string (::getpid()) + "\n";

        // Without the ID a second start still ends; it just cannot ask this one to come to the front.
        if (::ftruncate (fd, 0) == 0)
            juce::ignoreUnused (::pwrite (fd, text.data(), text.size(), 0));

        return;
    }

    // The holder writes its ID right after taking the lock; give it a moment to do so.
    for (int attempt = 0; attempt < 100 && ownerProcessId <= 0; ++attempt)
    {
        ownerProcessId = readProcessId (fd);

        if (ownerProcessId <= 0)
            juce::Thread::sleep (20);
    }

    ownerProcessId = std::max (0, ownerProcessId);
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fd >= 0)
        ::close (fd);
}

bool SingleInstanceLock::isHeld() const noexcept
{
    return held;
}

int SingleInstanceLock::getOwnerProcessId() const noexcept
{
    return ownerProcessId;
}

juce::File SingleInstanceLock::getDefaultLockFile()
{
    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"))
    {
        const auto path = juce::String::fromUTF8 (runtime);

        if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path).getChildFile ("quorle-bass-strip.lock");
    }

    return juce::File ("/tmp").getChildFile ("quorle-bass-strip-" + juce::String ((int) ::getuid()) + ".lock");
}
