#pragma once

#include "app/MidiEventFifo.h"

#include <juce_core/juce_core.h>

#include <atomic>

struct _jack_client;
struct _jack_port;

/** The program's own JACK MIDI input: a client "Quorle Bass Strip MIDI" with one port "midi_in",
    for the MIDI devices a JACK server offers (JUCE's JACK device carries audio only). Its process
    callback copies each event into a MidiEventFifo that the message thread drains. */
class JackMidiInput
{
public:
    static constexpr const char* clientName = "Quorle Bass Strip MIDI";
    static constexpr const char* portName = "midi_in";

    JackMidiInput() = default;
    /** Closes the client. */
    ~JackMidiInput();

    /** Opens the client and its port when a JACK server runs (it never starts one); true when open.
        Message thread. */
    bool open();
    /** Closes the client; the port goes with it. Message thread. */
    void close();

    /** True while the client is open and its server runs. Message thread. */
    bool isOpen() const noexcept;
    /** The port's full name ("CLIENT:midi_in"), empty while closed. Message thread. */
    juce::String getFullPortName() const;

    /** The events the port received, oldest first. */
    MidiEventFifo& getEvents() noexcept { return events; }

private:
    static int process (unsigned int numFrames, void* self);
    static void serverShutDown (void* self);

    _jack_client* client = nullptr;
    _jack_port* port = nullptr;
    double sampleRateHz = 48000.0;
    std::atomic<bool> isServerGone { false };
    MidiEventFifo events;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackMidiInput)
};
