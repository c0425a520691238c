#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The fixed map from a foot controller's MIDI messages to the strip's switches and presets.

    CC 80 DOWN 1/2 STEP, 81 TUNER, 82 GATE, 83 COMPRESSOR, 84 DISTORTION, 85 EQ, 86 RECORD/STOP, on
    any channel; a value of 64 or more is "down", below 64 "up". Both kinds of footswitch send the
    same values (a latching one 127 on one press and 0 on the next, a momentary one 127 then 0 on
    every press), so they are told apart by time:
    - a rise (down after up, or the first down) toggles the switch;
    - a fall within tapMs of its rise is a momentary switch let go, and does nothing;
    - a later fall is a latching switch pressed again, and switches off.
    A momentary switch held longer than tapMs thus works as hold-to-engage, and a latching switch
    that got out of step with the panel is back in step after its next two presses.
    Program Change N (0 to 127) selects the preset at index N of the selector's list. Message thread. */
class FootSwitchMap
{
public:
    enum class Target
    {
        downtune,
        tuner,
        gate,
        compressor,
        distortion,
        equaliser,
        record
    };

    /** What one message asks for. */
    struct Action
    {
        enum class Kind
        {
            none,
            toggle,
            switchOff,
            selectPreset
        };

        Kind kind = Kind::none;
        Target target = Target::downtune;
        /** The preset index, for selectPreset. */
        int presetIndex = -1;

        bool operator== (const Action& other) const noexcept;
    };

    static constexpr int firstController = 80;
    static constexpr int numTargets = 7;
    /** Longest time from a rise to its fall that counts as a tap of a momentary switch. */
    static constexpr double tapMs = 500.0;

    /** The action for a message arriving at timeMs (milliseconds on any steady clock). */
    Action handle (const juce::MidiMessage& message, double timeMs) noexcept;

    /** What a controller message does to a switch on its controller, whichever that is (toggle,
        switchOff or none), by the rules above; it also keeps the controller's last value. */
    Action::Kind switchEdge (const juce::MidiMessage& controllerMessage, double timeMs) noexcept;

    /** Forgets every switch's last value, as if no message had come yet. */
    void reset() noexcept;

private:
    struct SwitchState
    {
        bool isDown = false;
        double riseMs = 0.0;
    };

    // One state per channel and controller: two pedals on different channels never share an edge.
    // Every controller has one, as the player may bind any of them to a switch.
    std::array<std::array<SwitchState, 128>, 16> states {};
};
