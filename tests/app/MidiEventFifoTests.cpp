/*
 * Checks a fixed-size queue that carries short MIDI events with their times from one thread to
 * another. Events go in through push(), which returns false when it cannot take one, and come out
 * oldest first through drain(), which passes them to a function. The tests cover wrapping around
 * the ring's end, refusal of what does not fit, and a producer and a consumer running at once.
 */
#include "app/MidiEventFifo.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
std::vector<MidiEventFifo::Event> drainAll (MidiEventFifo& fifo)
{
    // The events are copied out, so a test can still look at them after their slots have been
    // reused.
    std::vector<MidiEventFifo::Event> events;
    fifo.drain ([&] (const MidiEventFifo::Event& event) { events.push_back (event); });
    return events;
}
} // namespace

TEST (MidiEventFifo, keepsOrderBytesAndTimesAcrossTheRingsEnd)
{
    MidiEventFifo fifo;

    // Three rounds of two thirds of the ring each, so that the later rounds wrap around its end.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        const auto count = MidiEventFifo::capacity * 2 / 3;

        for (int i = 0; i < count; ++i)
        {
            // The last byte is 1, 41 or 81 depending on the round, so bytes left in a slot by an
            // earlier round would be noticed. The length pushed below cycles through 1, 2 and 3.
            const std::uint8_t bytes[] { 0xb0, (std::uint8_t) (i % 128), (std::uint8_t) (round * 40 + 1) };
            ASSERT_TRUE (fifo.push (bytes, (size_t) (1 + i % 3), 1000.0 * round + i));
        }

        const auto events = drainAll (fifo);
        ASSERT_EQ ((int) events.size(), count);

        for (int i = 0; i < count; ++i)
        {
            const auto& event = events[(size_t) i];
            EXPECT_DOUBLE_EQ (event.timeMs, 1000.0 * round + i);
            ASSERT_EQ (event.numBytes, (size_t) (1 + i % 3));
            const std::uint8_t sent[] { 0xb0, (std::uint8_t) (i % 128), (std::uint8_t) (round * 40 + 1) };
            // Only the bytes that were pushed are compared; an event of length 1 says nothing
            // about the other two.
            for (size_t b = 0; b < event.numBytes; ++b)
                EXPECT_EQ (event.bytes[b], sent[b]) << "byte " << b << " of event " << i;
        }

        EXPECT_TRUE (drainAll (fifo).empty());
    }
}

TEST (MidiEventFifo, dropsWhatDoesNotFitAndKeepsWhatCameFirst)
{
    MidiEventFifo fifo;
    // One byte more than an event may hold. It is refused whole, not cut short, and so is an empty
    // event.
    const std::uint8_t longSysEx[MidiEventFifo::maxEventBytes + 1] { 0xf0 };
    EXPECT_FALSE (fifo.push (longSysEx, sizeof (longSysEx), 0.0));
    EXPECT_FALSE (fifo.push (longSysEx, 0, 0.0));

    const std::uint8_t programChange[] { 0xc0, 0x05 };
    // Ten more than the capacity are offered and one slot stays free, so the last 11 are refused.
    // The full count also shows that the two refused events above took no slot.
    int accepted = 0;
    for (int i = 0; i < MidiEventFifo::capacity + 10; ++i)
        accepted += fifo.push (programChange, sizeof (programChange), (double) i) ? 1 : 0;

    // The ring keeps one slot free to tell full from empty.
    EXPECT_EQ (accepted, MidiEventFifo::capacity - 1);
    const auto events = drainAll (fifo);
    ASSERT_EQ ((int) events.size(), accepted);
    EXPECT_DOUBLE_EQ (events.front().timeMs, 0.0);
    // The times run from 0 to accepted - 1, so a full ring turns new events away and does not
    // overwrite old ones.
    EXPECT_DOUBLE_EQ (events.back().timeMs, (double) (accepted - 1));

    EXPECT_TRUE (fifo.push (programChange, sizeof (programChange), 99.0));
}

TEST (MidiEventFifo, handsEveryEventOverFromAnotherThreadInOrder)
{
    MidiEventFifo fifo;
    constexpr int total = 20000;

    std::thread producer ([&]
                          {
                              // The index advances only when a push succeeds. A full ring makes
                              // the producer try the same event again, so none is skipped.
                              for (int i = 0; i < total;)
                              {
                                  const std::uint8_t bytes[] { 0xb0, (std::uint8_t) (i % 128), 0x7f };
                                  if (fifo.push (bytes, sizeof (bytes), (double) i))
                                      ++i;
                                  else
                                      std::this_thread::yield();
                              }
                          });

    int next = 0;
    bool isInOrder = true;
    while (next < total)
        fifo.drain ([&] (const MidiEventFifo::Event& event)
                    {
                        // The time holds the full index and the second byte its remainder by 128,
                        // so an event whose parts came from different pushes would show. The
                        // result is gathered in one flag and checked once at the end.
                        isInOrder = isInOrder && event.timeMs == (double) next && event.bytes[1] == next % 128;
                        ++next;
                    });

    producer.join();
    EXPECT_TRUE (isInOrder);
    EXPECT_EQ (next, total);
}
