#include "app/WindowSizeHints.h"

// JUCE's X11 declarations, meant for code that talks to X beside JUCE, as this does. They are kept out
// of every other file: Xlib's macros clash with names in JUCE's other modules.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

void holdWindowSize (juce::ComponentPeer& peer, int width, int height)
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto bounds = peer.getBounds();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (auto* hints = x11->xAllocSizeHints())
    {
        // The position hints JUCE would set, and minimum = maximum = the window's size.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = width;
        hints->height = hints->min_height = hints->max_height = height;
        x11->xSetWMNormalHints (display, (::Window) peer.getNativeHandle(), hints);
        x11->xFree (hints);
    }
#else
    juce::ignoreUnused (peer, width, height);
#endif
}
