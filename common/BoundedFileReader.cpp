#include "common/BoundedFileReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::Result refuse (const juce::String& reason)
{
    return juce::Result::fail (reason);
}

/** Why a file of this kind is not read, or nothing for a regular file. */
juce::String describeNonRegular (mode_t mode)
{
    if (S_ISREG (mode))
        return {};
    if (S_ISDIR (mode))
        return "it is a directory";

    const auto* kind = S_ISFIFO (mode) ? "a named pipe"
                     : S_ISCHR (mode)  ? "a character device"
                     : S_ISBLK (mode)  ? "a block device"
                     : S_ISSOCK (mode) ? "a socket"
                     : S_ISLNK (mode)  ? "a symbolic link"
                                       : "something";
    return juce::String ("it is ") + kind + ", not a regular file";
}

juce::Result refuseForErrno (int errorNumber, const char* path, BoundedFileReader::Links links)
{
    if (errorNumber == ENOENT)
    {
        struct stat link
        {
        };
        if (links == BoundedFileReader::Links::follow && ::lstat (path, &link) == 0)
            return refuse ("it is a symbolic link to a missing file");
        return refuse ("the file is missing");
    }

    // O_NOFOLLOW fails with ELOOP on a link.
    if (errorNumber == ELOOP && links == BoundedFileReader::Links::refuse)
        return refuse ("it is a symbolic link, not a regular file");

    return refuse ("the file cannot be read (" + juce::String (std::strerror (errorNumber)) + ")");
}

juce::Result refuseAsTooLarge (size_t maxBytes)
{
    return refuse ("the file is larger than " + juce::String ((juce::int64) maxBytes) + " bytes");
}

/** Closes a descriptor when it goes. */
struct ScopedDescriptor
{
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int fd = -1;
};
} // namespace

juce::Result BoundedFileReader::read (const juce::File& file, size_t maxBytes, juce::MemoryBlock& data, Links links)
{
    data.reset();
    const auto pathText = file.getFullPathName();
    const auto* path = pathText.toRawUTF8();

    // Looked at before it is opened: a pipe or a device is never opened at all, so nothing blocks and
    // no device sees an open.
    struct stat named
    {
    };
    if ((links == Links::follow ? ::stat (path, &named) : ::lstat (path, &named)) != 0)
        return refuseForErrno (errno, path, links);
    if (const auto reason = describeNonRegular (named.st_mode); reason.isNotEmpty())
        return refuse (reason);
    if ((juce::uint64) named.st_size > (juce::uint64) maxBytes)
        return refuseAsTooLarge (maxBytes);

    // Something else may take the name between the look and the open: O_NONBLOCK keeps a pipe from
    // blocking the open, O_NOFOLLOW keeps a link from being followed, and fstat checks what was opened.
    ScopedDescriptor descriptor;
    const auto flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    do
        descriptor.fd = ::open (path, flags);
    while (descriptor.fd < 0 && errno == EINTR);

    if (descriptor.fd < 0)
        return refuseForErrno (errno, path, links);

    struct stat opened
    {
    };
    if (::fstat (descriptor.fd, &opened) != 0)
        return refuseForErrno (errno, path, links);
    if (const auto reason = describeNonRegular (opened.st_mode); reason.isNotEmpty())
        return refuse (reason);
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)
        return refuse ("the file was replaced while it was opened");

    // One byte beyond the limit tells a file that grew, or reports no size (as in /proc), from one that fits.
    const auto capacity = maxBytes + 1;
    juce::MemoryBlock bytes (std::min ((size_t) opened.st_size + 1, capacity));
    size_t numRead = 0;

    while (numRead < capacity)
    {
        if (numRead == bytes.getSize())
            bytes.setSize (std::min (bytes.getSize() * 2, capacity));

        const auto n =
            ::read (descriptor.fd, static_cast<char*> (bytes.getData()) + numRead, bytes.getSize() - numRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuseForErrno (errno, path, links);
        if (n == 0)
            break;

        numRead += (size_t) n;
    }

    if (numRead > maxBytes)
        return refuseAsTooLarge (maxBytes);

    bytes.setSize (numRead);
    data.swapWith (bytes);
    return juce::Result::ok();
}
