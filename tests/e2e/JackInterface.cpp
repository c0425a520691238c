// A stand-in for a four-input audio interface, for the end-to-end tests: a JACK client whose four
// physical output ports "capture_1".."capture_4" each carry a sine of their own, so a program that
// takes its input from them shows by its output which one it hears. It also records the program's
// first two outputs when asked.
//
//   quorle-e2e-jack-interface HZ1 HZ2 HZ3 HZ4
//
// It prints "ready" once its ports exist, then reads commands from its standard input, one a line:
//
//   record APP_CLIENT FRAMES PATH   connects APP_CLIENT:out_1/out_2, records FRAMES frames of them as
//                                   raw interleaved float32 stereo into PATH, and prints "recorded"
//                                   (or "error: ..." when that failed)
//
// and ends at the end of its input. The server is the one JACK_DEFAULT_SERVER names.

#include "JackClientSupport.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using jack_client_support::waitForPort;
using jack_client_support::writeInterleavedStereo;

constexpr int numCapturePorts = 4;
constexpr int settleCycles = 16;
constexpr float amplitude = 0.25f;

struct Interface
{
    jack_client_t* client = nullptr;
    jack_port_t* capturePorts[numCapturePorts] {};
    jack_port_t* recordPorts[2] {};
    double phaseIncrements[numCapturePorts] {};
    double phases[numCapturePorts] {};

    std::vector<float> records[2];
    std::atomic<bool> isArmed { false };
    std::atomic<bool> isDone { false };
    int cyclesArmed = 0;
    size_t position = 0;
};

int process (jack_nframes_t numFrames, void* arg)
{
    auto& device = *static_cast<Interface*> (arg);

    for (int c = 0; c < numCapturePorts; ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (device.capturePorts[c], numFrames));

        for (jack_nframes_t i = 0; i < numFrames; ++i)
        {
            out[i] = amplitude * (float) std::sin (device.phases[c]);
            device.phases[c] = std::fmod (device.phases[c] + device.phaseIncrements[c], 2.0 * M_PI);
        }
    }

    // Connections made by the main thread take effect some cycles later.
    if (! device.isArmed.load() || device.isDone.load() || ++device.cyclesArmed <= settleCycles)
        return 0;

    const auto total = device.records[0].size();

    for (int c = 0; c < 2; ++c)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (device.recordPorts[c], numFrames));

        for (jack_nframes_t i = 0; i < numFrames && device.position + i < total; ++i)
            device.records[c][device.position + i] = in[i];
    }

    device.position += numFrames;

    if (device.position >= total)
        device.isDone.store (true);

    return 0;
}

std::string record (Interface& device, const std::string& app, size_t frames, const std::string& path)
{
    if (device.isArmed.load())
        return "error: already recording";

    for (auto& channel : device.records)
        channel.assign (frames, 0.0f);

    device.position = 0;
    device.cyclesArmed = 0;
    device.isDone.store (false);

    for (int c = 0; c < 2; ++c)
    {
        const auto appOut = app + ":out_" + std::to_string (c + 1);

        if (! waitForPort (device.client, appOut))
            return "error: " + appOut + " did not appear";

        if (jack_connect (device.client, appOut.c_str(), jack_port_name (device.recordPorts[c])) != 0)
            return "error: cannot connect " + appOut;
    }

    device.isArmed.store (true);

    const auto limit = std::chrono::steady_clock::now()
                     + std::chrono::seconds (30 + 3 * (int) (frames / jack_get_sample_rate (device.client)));

    while (! device.isDone.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    device.isArmed.store (false);

    for (int c = 0; c < 2; ++c)
        jack_disconnect (device.client, (app + ":out_" + std::to_string (c + 1)).c_str(),
                         jack_port_name (device.recordPorts[c]));

    if (! device.isDone.load())
        return "error: timed out while recording";

    return writeInterleavedStereo (device.records, frames, path) ? "recorded" : "error: cannot write " + path;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 1 + numCapturePorts)
    {
        std::cerr << "usage: HZ1 HZ2 HZ3 HZ4\n";
        return 2;
    }

    Interface device;
    jack_status_t status {};
    device.client = jack_client_open ("quorle-e2e-interface", JackNoStartServer, &status);

    if (device.client == nullptr)
    {
        std::cerr << "jack interface: cannot reach the JACK server\n";
        return 1;
    }

    const auto sampleRate = (double) jack_get_sample_rate (device.client);

    for (int c = 0; c < numCapturePorts; ++c)
    {
        device.phaseIncrements[c] = 2.0 * M_PI * std::stod (argv[c + 1]) / sampleRate;
        const auto name = "capture_" + std::to_string (c + 1);
        // Physical and terminal, as a sound card's capture ports are.
        device.capturePorts[c] = jack_port_register (device.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                                     JackPortIsOutput | JackPortIsPhysical | JackPortIsTerminal, 0);
    }

    for (int c = 0; c < 2; ++c)
        device.recordPorts[c] = jack_port_register (device.client, ("record_" + std::to_string (c + 1)).c_str(),
                                                    JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

    jack_set_process_callback (device.client, process, &device);

    if (jack_activate (device.client) != 0)
    {
        std::cerr << "jack interface: cannot activate\n";
        return 1;
    }

    std::cout << "ready" << std::endl;

    std::string line;

    while (std::getline (std::cin, line))
    {
        std::istringstream words (line);
        std::string command, app, path;
        size_t frames = 0;
        words >> command;

        if (command == "record" && (words >> std::quoted (app) >> frames >> path))
            std::cout << record (device, app, frames, path) << std::endl;
        else
            std::cout << "error: unknown command: " << line << std::endl;
    }

    jack_deactivate (device.client);
    jack_client_close (device.client);
    return 0;
}
