// A stand-in for a MIDI foot controller, for the end-to-end tests: a JACK client with one MIDI output
// port "out", connected to a port of the program.
//
//   quorle-e2e-jack-midi-sender DESTINATION_PORT
//
// It prints "ready" once the connection is made (it waits up to 10 s for the port to appear), then
// reads commands from its standard input, one a line:
//
//   send HEX HEX ... [| HEX HEX ...]   writes the bytes as JACK MIDI events in one cycle, one event per
//                                      "|"-separated group, exactly as given (running status
//                                      included), and prints "sent" once the cycle has them
//
// and ends at the end of its input. The server is the one JACK_DEFAULT_SERVER names.

#include "JackClientSupport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Sender
{
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;

    // The main thread fills the batch while no cycle looks at it; the callback takes it when
    // pendingBatch is ahead of sentBatch.
    std::vector<std::vector<unsigned char>> batch;
    std::atomic<int> pendingBatch { 0 };
    std::atomic<int> sentBatch { 0 };
};

int process (jack_nframes_t numFrames, void* arg)
{
    auto& sender = *static_cast<Sender*> (arg);
    auto* buffer = jack_port_get_buffer (sender.port, numFrames);
    jack_midi_clear_buffer (buffer);

    const auto pending = sender.pendingBatch.load (std::memory_order_acquire);
    if (pending == sender.sentBatch.load (std::memory_order_relaxed))
        return 0;

    jack_nframes_t frame = 0;
    for (const auto& event : sender.batch)
    {
        jack_midi_event_write (buffer, frame, event.data(), event.size());
        frame = std::min<jack_nframes_t> (frame + 1, numFrames - 1);
    }

    sender.sentBatch.store (pending, std::memory_order_release);
    return 0;
}

bool parseEvents (std::istringstream& words, std::vector<std::vector<unsigned char>>& events)
{
    events.assign (1, {});
    std::string word;

    while (words >> word)
    {
        if (word == "|")
        {
            events.emplace_back();
            continue;
        }

        try
        {
            const auto value = std::stoul (word, nullptr, 16);
            if (value > 0xff)
                return false;
            events.back().push_back ((unsigned char) value);
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    for (const auto& event : events)
        if (event.empty())
            return false;

    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s DESTINATION_PORT\n", argv[0]);
        return 2;
    }

    Sender sender;
    jack_status_t status {};
    sender.client = jack_client_open ("quorle-e2e-midi-sender", JackNoStartServer, &status);
    if (sender.client == nullptr)
    {
        std::fprintf (stderr, "cannot open a JACK client (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    sender.port = jack_port_register (sender.client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (sender.port == nullptr || jack_set_process_callback (sender.client, process, &sender) != 0
        || jack_activate (sender.client) != 0)
    {
        std::fprintf (stderr, "cannot set up the MIDI port\n");
        return 1;
    }

    if (! jack_client_support::waitForPort (sender.client, argv[1])
        || jack_connect (sender.client, jack_port_name (sender.port), argv[1]) != 0)
    {
        std::fprintf (stderr, "cannot connect to %s\n", argv[1]);
        return 1;
    }

    std::cout << "ready" << std::endl;

    std::string line;
    while (std::getline (std::cin, line))
    {
        std::istringstream words (line);
        std::string command;
        words >> command;

        std::vector<std::vector<unsigned char>> events;
        if (command != "send" || ! parseEvents (words, events))
        {
            std::cout << "error: cannot read '" << line << "'" << std::endl;
            continue;
        }

        sender.batch = std::move (events);
        const auto batch = sender.pendingBatch.load() + 1;
        sender.pendingBatch.store (batch, std::memory_order_release);

        while (sender.sentBatch.load (std::memory_order_acquire) != batch)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        std::cout << "sent" << std::endl;
    }

    jack_deactivate (sender.client);
    jack_client_close (sender.client);
    return 0;
}
