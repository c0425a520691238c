#pragma once

// What the end-to-end tests' own JACK clients share: waiting for the app's ports and writing what they
// recorded.

#include <jack/jack.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace jack_client_support
{
/** Polls for a port by its full name (client:port) for up to ten seconds; false when it did not appear. */
inline bool waitForPort (jack_client_t* client, const std::string& name)
{
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        if (jack_port_by_name (client, name.c_str()) != nullptr)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return false;
}

/** Writes the first frames samples of two channels as raw interleaved native float32 stereo; false when
    the file could not be written. */
inline bool writeInterleavedStereo (const std::vector<float> (&channels)[2], size_t frames, const std::string& path)
{
    std::vector<float> interleaved (frames * 2);

    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < 2; ++c)
            interleaved[i * 2 + c] = channels[c][i];

    std::ofstream out (path, std::ios::binary);
    out.write (reinterpret_cast<const char*> (interleaved.data()),
               static_cast<std::streamsize> (interleaved.size() * sizeof (float)));
    return static_cast<bool> (out);
}
} // namespace jack_client_support
