/*
 * Turns footswitch edges and program changes into actions, remembering for each channel and
 * controller whether the switch was last down and when it rose.
 */
#include "app/FootSwitchMap.h"

bool FootSwitchMap::Action::operator== (const Action& other) const noexcept
{
    if (kind != other.kind)
        return false;

    // Only the field that the kind uses is compared, so two none actions are equal whatever target
    // they hold.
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

    auto& state = states[(size_t) (message.getChannel() - 1)][(size_t) index];
    // Relies on Target's order matching the controllers: CC 82 gives index 2, gate.
    const auto target = static_cast<Target> (index);
    const auto isDown = message.getControllerValue() >= 64;

    if (isDown == state.isDown)
        return {};

    state.isDown = isDown;

    if (isDown)
    {
        state.riseMs = timeMs;
        return { Action::Kind::toggle, target, -1 };
    }

    // With a rise at 1000 ms, a fall at 1300 does nothing and one at 1500 switches off.
    if (timeMs - state.riseMs < tapMs)
        return {};

    return { Action::Kind::switchOff, target, -1 };
}

void FootSwitchMap::reset() noexcept
{
    states = {};
}
