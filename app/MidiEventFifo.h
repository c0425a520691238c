#pragma once

#include "app/MessageThreadWakeUp.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>

/** Raw MIDI events from one producer thread (a MIDI or JACK callback) to the message thread, in a
    fixed-capacity ring: pushing never allocates, locks or waits. An event longer than maxEventBytes
    (a long SysEx) is dropped; the foot control map uses none. */
class MidiEventFifo
{
public:
    static constexpr int capacity = 512;
    static constexpr size_t maxEventBytes = 16;

    struct Event
    {
        /** Arrival time in milliseconds (juce::Time::getMillisecondCounterHiRes). */
        double timeMs = 0.0;
        size_t numBytes = 0;
        std::array<std::uint8_t, maxEventBytes> bytes {};
    };

    /** Makes every push wake the message thread through wakeUp, which must outlive the queue's producer.
        Message thread, before the producer starts. */
    void wakeOnPush (MessageThreadWakeUp& wakeUp) noexcept { wakeUpOnPush = &wakeUp; }

    /** Appends an event; false when it is too long or the ring is full. Producer thread. */
    bool push (const std::uint8_t* data, size_t numBytes, double timeMs) noexcept
    {
        if (numBytes == 0 || numBytes > maxEventBytes)
            return false;

        {
            const auto scope = fifo.write (1);
            if (scope.blockSize1 < 1)
                return false;

            auto& event = events[(size_t) scope.startIndex1];
            event.timeMs = timeMs;
            event.numBytes = numBytes;
            std::copy (data, data + numBytes, event.bytes.begin());
        }

        // Only once the event is readable: the message thread may drain as soon as it wakes.
        if (wakeUpOnPush != nullptr)
            wakeUpOnPush->wake();

        return true;
    }

    /** Hands every waiting event, oldest first, to handler (const Event&). Message thread. */
    template <typename Handler>
    void drain (Handler&& handler)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([&] (int index) { handler (events[(size_t) index]); });
    }

private:
    juce::AbstractFifo fifo { capacity };
    MessageThreadWakeUp* wakeUpOnPush = nullptr;
    std::array<Event, (size_t) capacity> events {};
};
