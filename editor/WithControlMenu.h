#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

/** A control (a slider or a button) whose right-click calls onContextMenu in place of the control's
    own mouse handling, so that it neither toggles nor starts a drag. */
template <typename Control>
class WithControlMenu : public Control
{
public:
    using Control::Control;

    /** Called on a right-click; returns false when it offers no menu, and the control then handles the
        click as usual. */
    std::function<bool()> onContextMenu;

    void mouseDown (const juce::MouseEvent& e) override
    {
        isMenuClick = e.mods.isPopupMenu() && onContextMenu != nullptr && onContextMenu();

        if (! isMenuClick)
            Control::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! isMenuClick)
            Control::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! std::exchange (isMenuClick, false))
            Control::mouseUp (e);
    }

private:
    bool isMenuClick = false;
};
