#include "recording/ExclusiveFileOutputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<ExclusiveFileOutputStream> ExclusiveFileOutputStream::create (const juce::File& file, int permissions,
                                                                              size_t bufferSizeBytes)
{
    const auto fd = openExclusively (file, permissions);

    if (fd < 0)
        return {};

    return std::unique_ptr<ExclusiveFileOutputStream> (new ExclusiveFileOutputStream (file, fd, bufferSizeBytes));
}

std::unique_ptr<ExclusiveFileOutputStream>
ExclusiveFileOutputStream::createWithFreeName (const juce::File& folder, const juce::String& prefix,
                                               const juce::String& suffix, int permissions, size_t bufferSizeBytes)
{
    const auto separator = juce::CharacterFunctions::isDigit (prefix.getLastCharacter()) ? "_" : "";

    for (int number = 1; number <= maxNameAttempts; ++number)
    {
        const auto name = number == 1 ? prefix + suffix : prefix + separator + juce::String (number) + suffix;
        const auto candidate = folder.getChildFile (name);
        const auto fd = openExclusively (candidate, permissions);

        if (fd >= 0)
            return std::unique_ptr<ExclusiveFileOutputStream> (
                new ExclusiveFileOutputStream (candidate, fd, bufferSizeBytes));

        // Only a taken name moves on to the next one; any other refusal would repeat for every name.
        if (errno != EEXIST)
            return {};
    }

    return {};
}

int ExclusiveFileOutputStream::openExclusively (const juce::File& file, int permissions)
{
    // O_EXCL fails on any existing name, a dangling symbolic link included, and O_NOFOLLOW makes
    // sure the final component is never resolved through a link.
    for (;;)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode_t) permissions);

        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

ExclusiveFileOutputStream::ExclusiveFileOutputStream (const juce::File& createdFile, int openDescriptor,
                                                      size_t bufferSizeBytes)
    : file (createdFile),
      descriptor (openDescriptor),
      buffer (juce::jmax ((size_t) 1, bufferSizeBytes)),
      bufferSize (juce::jmax ((size_t) 1, bufferSizeBytes))
{
    // Held until the file is closed, so that another process looking for abandoned files (a take
    // recovery) can tell that this one is still being written.
    ::flock (descriptor, LOCK_EX | LOCK_NB);
}

ExclusiveFileOutputStream::~ExclusiveFileOutputStream()
{
    close();
}

//==============================================================================
bool ExclusiveFileOutputStream::close()
{
    if (descriptor >= 0)
    {
        flush();

        if (::close (descriptor) != 0)
            fail (errno);

        descriptor = -1;
    }

    return ! failed;
}

void ExclusiveFileOutputStream::flush()
{
    if (descriptor < 0)
        return;

    if (writeBuffer() && ::fsync (descriptor) != 0)
        fail (errno);
}

bool ExclusiveFileOutputStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || failed || ! writeBuffer())
        return false;

    if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
        return false;

    position = newPosition;
    return true;
}

bool ExclusiveFileOutputStream::write (const void* data, size_t numBytes)
{
    if (descriptor < 0 || failed)
        return false;

    if (bytesInBuffer + numBytes < bufferSize)
    {
        memcpy (buffer + bytesInBuffer, data, numBytes);
        bytesInBuffer += numBytes;
    }
    else
    {
        if (! writeBuffer())
            return false;

        if (numBytes < bufferSize)
        {
            memcpy (buffer.get(), data, numBytes);
            bytesInBuffer = numBytes;
        }
        else if (! writeToDescriptor (static_cast<const char*> (data), numBytes))
        {
            return false;
        }
    }

    position += (juce::int64) numBytes;
    return true;
}

//==============================================================================
bool ExclusiveFileOutputStream::writeBuffer()
{
    if (bytesInBuffer == 0)
        return ! failed;

    const auto ok = writeToDescriptor (buffer.get(), bytesInBuffer);
    bytesInBuffer = 0;
    return ok;
}

bool ExclusiveFileOutputStream::writeToDescriptor (const char* data, size_t numBytes)
{
    if (failed)
        return false;

    // A regular file may take fewer bytes than asked (a signal, a file-size limit); the rest follows
    // until the kernel reports an error.
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, data, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            // A regular file that takes nothing without an error is out of space.
            fail (written < 0 ? errno : ENOSPC);
            return false;
        }

        data += written;
        numBytes -= (size_t) written;
    }

    return true;
}

void ExclusiveFileOutputStream::fail (int errorNumber) noexcept
{
    if (! failed)
        failureCode = errorNumber;

    failed = true;
}
