#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

/** The controllers the player bound to the panel's controls by MIDI learn: each controller number
    (0 to 119, on any channel) drives at most one control, and each control is driven by at most one
    controller. A control is named by its ID (a parameter ID, or the recorder's). Message thread. */
class MidiLearnMap
{
public:
    /** Controllers 0 to 119; 120 to 127 are channel mode messages. */
    static constexpr int numControllers = 120;

    /** Binds controller to controlId, taking the controller from any other control and the control
        from any other controller. */
    void bind (int controller, const juce::String& controlId);
    /** Unbinds controlId; false when it had no controller. */
    bool forget (const juce::String& controlId);

    /** The control bound to controller; empty when none. */
    juce::String findControl (int controller) const;
    /** The controller bound to controlId; -1 when none. */
    int findController (const juce::String& controlId) const;
    bool isEmpty() const;

    /** The map as the settings file keeps it: "controller=controlId" pairs in controller order,
        separated by commas ("7=drive,11=mix"); empty for an empty map. */
    juce::String toString() const;
    /** Reads what toString() writes. Pairs that are malformed, have a controller outside 0 to 119,
        or name a control that isKnownControl refuses are skipped; a later pair wins over an earlier
        one for the same controller or control. */
    static MidiLearnMap fromString (const juce::String& text,
                                    const std::function<bool (const juce::String&)>& isKnownControl);

    bool operator== (const MidiLearnMap& other) const { return controls == other.controls; }

private:
    std::array<juce::String, (size_t) numControllers> controls;
};
