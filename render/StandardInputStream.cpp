/*
 * Reads the process's standard input with POSIX read, counting the bytes it delivers.
 */
#include "render/StandardInputStream.h"

#include <cerrno>
#include <unistd.h>

int StandardInputStream::read (void* destination, int maxBytes)
{
    if (hasEnded || maxBytes <= 0)
        return 0;

    for (;;)
    {
        const auto n = ::read (STDIN_FILENO, destination, (size_t) maxBytes);
        if (n < 0 && errno == EINTR)
            continue;

        // End of input and a read error both end the stream for good.
        if (n <= 0)
        {
            hasEnded = true;
            return 0;
        }

        position += n;
        return (int) n;
    }
}
