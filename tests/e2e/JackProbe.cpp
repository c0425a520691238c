// A JACK client for the end-to-end tests: plays two mono signals into the app's first two inputs
// and records the app's first two outputs over the same process cycles.
//
//   quorle-e2e-jack-probe APP_CLIENT FEED1.f32 FEED2.f32 RECORD.f32 EXTRA_FRAMES
//
// The feeds are raw native float32 mono files of equal length; the record is raw interleaved
// float32 stereo of feed length + EXTRA_FRAMES. The server is the one JACK_DEFAULT_SERVER names.

#include "JackClientSupport.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using jack_client_support::waitForPort;
using jack_client_support::writeInterleavedStereo;

constexpr int settleCycles = 16;

// Set by SIGTERM and SIGINT: the probe then closes its client before it ends. A client that just
// dies leaves a synchronous server waiting for it, and such a server serves no one after.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop (int)
{
    stopRequested = 1;
}

struct Probe
{
    jack_client_t* client = nullptr;
    jack_port_t* feedPorts[2] {};
    jack_port_t* recordPorts[2] {};

    std::vector<float> feeds[2];
    std::vector<float> records[2];

    std::atomic<bool> isArmed { false };
    std::atomic<bool> isDone { false };
    int cyclesArmed = 0;
    size_t position = 0;
};

int process (jack_nframes_t numFrames, void* arg)
{
    auto& probe = *static_cast<Probe*> (arg);
    float* feedOut[2];
    const float* recordIn[2];

    for (int c = 0; c < 2; ++c)
    {
        feedOut[c] = static_cast<float*> (jack_port_get_buffer (probe.feedPorts[c], numFrames));
        recordIn[c] = static_cast<const float*> (jack_port_get_buffer (probe.recordPorts[c], numFrames));
    }

    // Connections made by the main thread take effect some cycles later; wait a little before
    // the first frame so that nothing of the feed is lost.
    const auto isRunning = probe.isArmed.load() && ! probe.isDone.load() && ++probe.cyclesArmed > settleCycles;
    const auto total = probe.records[0].size();

    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        const auto n = probe.position + i;

        for (int c = 0; c < 2; ++c)
        {
            feedOut[c][i] = (isRunning && n < probe.feeds[c].size()) ? probe.feeds[c][n] : 0.0f;

            if (isRunning && n < total)
                probe.records[c][n] = recordIn[c][i];
        }
    }

    if (isRunning)
    {
        probe.position += numFrames;

        if (probe.position >= total)
            probe.isDone.store (true);
    }

    return 0;
}

bool readFloats (const std::string& path, std::vector<float>& samples)
{
    std::ifstream in (path, std::ios::binary | std::ios::ate);

    if (! in)
        return false;

    const auto bytes = static_cast<size_t> (in.tellg());
    samples.resize (bytes / sizeof (float));
    in.seekg (0);
    return static_cast<bool> (in.read (reinterpret_cast<char*> (samples.data()),
                                       static_cast<std::streamsize> (samples.size() * sizeof (float))));
}

int fail (const std::string& message)
{
    std::cerr << "jack probe: " << message << '\n';
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 6)
        return fail ("usage: APP_CLIENT FEED1.f32 FEED2.f32 RECORD.f32 EXTRA_FRAMES");

    std::signal (SIGTERM, requestStop);
    std::signal (SIGINT, requestStop);

    const std::string app = argv[1];
    Probe probe;

    if (! readFloats (argv[2], probe.feeds[0]) || ! readFloats (argv[3], probe.feeds[1]))
        return fail ("cannot read the feed files");

    const auto length = probe.feeds[0].size() + static_cast<size_t> (std::atoi (argv[5]));

    for (auto& record : probe.records)
        record.assign (length, 0.0f);

    jack_status_t status {};
    probe.client = jack_client_open ("quorle-e2e-probe", JackNoStartServer, &status);

    if (probe.client == nullptr)
        return fail ("cannot reach the JACK server");

    const char* feedNames[] = { "feed_1", "feed_2" };
    const char* recordNames[] = { "record_1", "record_2" };

    for (int c = 0; c < 2; ++c)
    {
        probe.feedPorts[c] =
            jack_port_register (probe.client, feedNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        probe.recordPorts[c] =
            jack_port_register (probe.client, recordNames[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    jack_set_process_callback (probe.client, process, &probe);

    if (jack_activate (probe.client) != 0)
        return fail ("cannot activate");

    for (int c = 0; c < 2; ++c)
    {
        const auto appIn = app + ":in_" + std::to_string (c + 1);
        const auto appOut = app + ":out_" + std::to_string (c + 1);

        if (! waitForPort (probe.client, appIn) || ! waitForPort (probe.client, appOut))
            return fail ("the app's ports " + appIn + " / " + appOut + " did not appear");

        if (jack_connect (probe.client, jack_port_name (probe.feedPorts[c]), appIn.c_str()) != 0
            || jack_connect (probe.client, appOut.c_str(), jack_port_name (probe.recordPorts[c])) != 0)
            return fail ("cannot connect to " + app);
    }

    probe.isArmed.store (true);

    const auto sampleRate = jack_get_sample_rate (probe.client);
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds (30 + static_cast<int> (length / sampleRate) * 3);

    while (! probe.isDone.load() && stopRequested == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    jack_deactivate (probe.client);
    jack_client_close (probe.client);

    if (stopRequested != 0)
        return fail ("stopped before the end");

    if (! probe.isDone.load())
        return fail ("timed out while recording");

    return writeInterleavedStereo (probe.records, length, argv[4]) ? 0 : fail ("cannot write the record file");
}
