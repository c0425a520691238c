#include "app/WindowSizeHints.h"

// JUCE's X11 declarations, meant for code that talks to X beside JUCE, as this does. They are kept out
// of every other file: Xlib's macros clash with names in JUCE's other modules.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

bool holdWindowSize (juce::ComponentPeer& peer, int widthPixels, int heightPixels)
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return true;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto bounds = peer.getBounds();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    if (auto* hints = x11->xAllocSizeHints())
    {
        // The position hints JUCE would set, and minimum = maximum = the window's size.
        hints->flags = USPosition | USSize | PMinSize | PMaxSize;
        hints->x = bounds.getX();
        hints->y = bounds.getY();
        hints->width = hints->min_width = hints->max_width = widthPixels;
        hints->height = hints->min_height = hints->max_height = heightPixels;
        x11->xSetWMNormalHints (display, (::Window) peer.getNativeHandle(), hints);
        x11->xFree (hints);
    }

    // A window manager applies new size hints only to the next request. A window it mapped while
    // the hints still held the size of the window as first created keeps that size, so the window
    // asks for its own size once more when the X window is not that size.
    ::XWindowAttributes attributes {};

    if (x11->xGetWindowAttributes (display, (::Window) peer.getNativeHandle(), &attributes) == 0)
        return true;

    if (attributes.width == widthPixels && attributes.height == heightPixels)
        return true;

    x11->xResizeWindow (display, (::Window) peer.getNativeHandle(), (unsigned int) widthPixels,
                        (unsigned int) heightPixels);
    return false;
#else
    juce::ignoreUnused (peer, widthPixels, heightPixels);
    return true;
#endif
}
