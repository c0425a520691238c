/*
 * Puts new contents in place in a fixed order: create a temporary file, write it, flush it, close
 * it, then rename it over the target. The flush comes before the rename so that the target's name
 * can't point at bytes that haven't reached the disk. A step that fails once the temporary file
 * exists removes it and returns the system's error text.
 */
#include "app/AtomicFileWriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace
{
juce::Result failure (const juce::String& what, const juce::File& file, int errorNumber)
{
    return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (errorNumber)));
}

// Loops because write may take fewer bytes than asked: of 10000 bytes, a first call that takes
// 4096 leaves 5904 for the next. A signal that stops the call before any byte went out (EINTR)
// just repeats it.
bool writeAll (int fd, const char* bytes, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        bytes += written;
        numBytes -= (size_t) written;
    }

    return true;
}
} // namespace

juce::Result AtomicFileWriter::replace (const juce::File& target, const void* data, size_t numBytes)
{
    const auto folder = target.getParentDirectory();

    // A hidden name in the same folder, so that the rename never crosses file systems.
    auto pattern = folder.getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const auto fd = ::mkostemp (pattern.data(), O_CLOEXEC);

    if (fd < 0)
        return failure ("Cannot create a file in", folder, errno);

    // mkostemp has replaced the six X's inside pattern, so the real name is known only from here
    // on.
    const juce::File temporary (juce::String (pattern.c_str()));

    auto discard = [&] (const juce::String& what, int errorNumber)
    {
        if (fd >= 0)
            ::close (fd);

        ::unlink (pattern.c_str());
        return failure (what, temporary, errorNumber);
    };

    if (! writeAll (fd, static_cast<const char*> (data), numBytes))
        return discard ("Cannot write", errno);

    if (::fsync (fd) != 0)
        return discard ("Cannot flush", errno);

    if (::close (fd) != 0)
    {
        // Saved first, since unlink may overwrite errno.
        const auto errorNumber = errno;
        ::unlink (pattern.c_str());
        return failure ("Cannot close", temporary, errorNumber);
    }

    if (::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const auto errorNumber = errno;
        ::unlink (pattern.c_str());
        return failure ("Cannot replace", target, errorNumber);
    }

    // The rename itself lives in the folder; flushing the folder makes it survive a power cut.
    const auto folderFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // The target is already replaced here, so a folder that can't be opened or flushed isn't
    // reported.
    if (folderFd >= 0)
    {
        ::fsync (folderFd);
        ::close (folderFd);
    }

    return juce::Result::ok();
}

juce::Result AtomicFileWriter::replaceWithText (const juce::File& target, const juce::String& text)
{
    // Empty text has length 0 and leaves an empty target.
    const auto* utf8 = text.toRawUTF8();
    return replace (target, utf8, std::strlen (utf8));
}
