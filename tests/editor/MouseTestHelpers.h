#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Synthetic mouse clicks that reach the component a real click would reach. */
namespace MouseTestHelpers
{
/** A left-button event at position (in target's coordinates), as the peer would deliver it. */
inline juce::MouseEvent leftButtonEvent (juce::Component& target, juce::Point<float> position, bool isButtonDown)
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = isButtonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 1, false);
}

/** Clicks at point (root's coordinates): the component found there by hit-testing, as for a real click,
    gets a mouse-down and a mouse-up. Returns that component (nullptr when nothing is hit). */
inline juce::Component* clickAt (juce::Component& root, juce::Point<int> point)
{
    auto* target = root.getComponentAt (point);

    if (target == nullptr)
        return nullptr;

    const auto local = target->getLocalPoint (&root, point).toFloat();
    target->mouseDown (leftButtonEvent (*target, local, true));
    target->mouseUp (leftButtonEvent (*target, local, false));
    return target;
}
} // namespace MouseTestHelpers
