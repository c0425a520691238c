/*
 * Passes audio bytes on to a file or to standard output and latches any failure in the caller's
 * flag. Each file operation ends in record(), which also asks the file for its status; the flag is
 * set there and not cleared again, so the caller must initialise it.
 */
#include "render/CheckedOutputStream.h"

#include <cerrno>
#include <unistd.h>

CheckedOutputStream::CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> fileToWrite, bool& failed)
    : file (std::move (fileToWrite)),
      hasFailed (failed)
{
    record (file != nullptr && file->openedOk());
}

CheckedOutputStream::CheckedOutputStream (bool& failed)
    : hasFailed (failed)
{
}

// Flushes while the file object still exists, so a failure of the last buffered bytes reaches the
// flag.
CheckedOutputStream::~CheckedOutputStream()
{
    flush();
}

bool CheckedOutputStream::record (bool isOk)
{
    if (file != nullptr && file->getStatus().failed())
        isOk = false;

    if (! isOk)
        hasFailed = true;
    return isOk;
}

void CheckedOutputStream::flush()
{
    if (file != nullptr)
    {
        file->flush();
        // The file's flush() returns nothing, so its status is the only sign of failure.
        record (true);
    }
}

bool CheckedOutputStream::setPosition (juce::int64 newPosition)
{
    // Standard output cannot move: only the current position is accepted, and a refusal does not
    // set the flag.
    if (file == nullptr)
        return newPosition == position;

    if (! file->setPosition (newPosition))
        return record (false);

    position = newPosition;
    return record (true);
}

bool CheckedOutputStream::write (const void* data, size_t numBytes)
{
    if (file != nullptr)
    {
        const auto isOk = file->write (data, numBytes);
        if (isOk)
            position += (juce::int64) numBytes;
        return record (isOk);
    }

    const auto* bytes = static_cast<const char*> (data);
    size_t numDone = 0;
    // One write(2) may take only part of the data or be interrupted by a signal, so the rest is
    // offered again until all is out.
    while (numDone < numBytes)
    {
        const auto n = ::write (STDOUT_FILENO, bytes + numDone, numBytes - numDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return record (false);
        numDone += (size_t) n;
    }

    position += (juce::int64) numBytes;
    return true;
}
