/*
 * Judges presses and releases against a remembered state per channel and controller. handle finds
 * the target from the controller number and leaves the timing to switchEdge, which also serves
 * controllers outside the fixed range.
 */
#include "app/FootSwitchMap.h"

bool FootSwitchMap::Action::operator== (const Action& other) const noexcept
{
    if (kind != other.kind)
        return false;

    // Only the field that the kind uses counts: two toggles of one target are equal whatever their
    // presetIndex.
    switch (kind)
    {
        case Kind::none:
            return true;
        case Kind::toggle:
        case Kind::switchOff:
            return target == other.target;
        case Kind::selectPreset:
            return presetIndex == other.presetIndex;
    }

    return false;
}

FootSwitchMap::Action FootSwitchMap::handle (const juce::MidiMessage& message, double timeMs) noexcept
{
    if (message.isProgramChange())
        return { Action::Kind::selectPreset, Target::downtune, message.getProgramChangeNumber() };

    if (! message.isController())
        return {};

    const auto index = message.getControllerNumber() - firstController;
    if (index < 0 || index >= numTargets)
        return {};

    return { switchEdge (message, timeMs), static_cast<Target> (index), -1 };
}

FootSwitchMap::Action::Kind FootSwitchMap::switchEdge (const juce::MidiMessage& controllerMessage,
                                                       double timeMs) noexcept
{
    jassert (controllerMessage.isController());

    auto& state =
        states[(size_t) (controllerMessage.getChannel() - 1)][(size_t) controllerMessage.getControllerNumber()];
    const auto isDown = controllerMessage.getControllerValue() >= 64;

    // A repeated value on the same side of 64 is no edge and leaves riseMs at the first press.
    if (isDown == state.isDown)
        return Action::Kind::none;

    state.isDown = isDown;

    if (isDown)
    {
        state.riseMs = timeMs;
        return Action::Kind::toggle;
    }

    // After a rise at 1000 ms, a fall at 1400 does nothing, while one at 1500 already switches
    // off.
    if (timeMs - state.riseMs < tapMs)
        return Action::Kind::none;

    return Action::Kind::switchOff;
}

void FootSwitchMap::reset() noexcept
{
    states = {};
}
