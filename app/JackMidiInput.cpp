/*
 * Runs a JACK client whose process callback stamps incoming MIDI events and queues them for
 * another thread. open() and close() manage the client's life. The shutdown callback only sets a
 * flag; the dead handle is released by the next close(), which open() also calls before it
 * connects anew.
 */
#include "app/JackMidiInput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

JackMidiInput::~JackMidiInput()
{
    close();
}

bool JackMidiInput::open()
{
    if (client != nullptr && ! isServerGone.load())
        return true;

    close();

    jack_status_t status {};
    client = jack_client_open (clientName, JackNoStartServer, &status);
    if (client == nullptr)
        return false;

    // Port and sample rate are set before jack_activate, since process() may run and read them
    // from then on.
    port = jack_port_register (client, portName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    sampleRateHz = (double) jack_get_sample_rate (client);
    isServerGone = false;

    if (port == nullptr || jack_set_process_callback (client, process, this) != 0)
    {
        close();
        return false;
    }

    jack_on_shutdown (client, serverShutDown, this);

    if (jack_activate (client) != 0)
    {
        close();
        return false;
    }

    return true;
}

void JackMidiInput::close()
{
    if (client == nullptr)
        return;

    // A server that went away has stopped the callback already; the handle is still released.
    if (! isServerGone.load())
        jack_deactivate (client);

    jack_client_close (client);
    client = nullptr;
    port = nullptr;
    isServerGone = false;
}

bool JackMidiInput::isOpen() const noexcept
{
    return client != nullptr && ! isServerGone.load();
}

juce::String JackMidiInput::getFullPortName() const
{
    if (! isOpen())
        return {};

    // Asked of JACK, since the server may have given the client another name if clientName was
    // taken.
    return juce::String (jack_port_name (port));
}

int JackMidiInput::process (jack_nframes_t numFrames, void* self)
{
    auto& input = *static_cast<JackMidiInput*> (self);
    auto* buffer = jack_port_get_buffer (input.port, numFrames);
    const auto cycleStartMs = juce::Time::getMillisecondCounterHiRes();
    const auto count = jack_midi_get_event_count (buffer);

    for (jack_nframes_t i = 0; i < count; ++i)
    {
        jack_midi_event_t event {};

        // event.time counts frames from the start of the cycle: 480 at 48000 Hz adds 10 ms.
        if (jack_midi_event_get (&event, buffer, i) == 0)
            input.events.push (event.buffer, event.size, cycleStartMs + 1000.0 * event.time / input.sampleRateHz);
    }

    return 0;
}

void JackMidiInput::serverShutDown (void* self)
{
    static_cast<JackMidiInput*> (self)->isServerGone = true;
}
