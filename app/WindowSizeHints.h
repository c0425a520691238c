#pragma once

// Declared, not included: the source file must include JUCE's GUI module itself, with its X11 parts.
namespace juce
{
class ComponentPeer;
}

/** Tells the window manager that the peer's window can be neither smaller nor larger than
    widthPixels x heightPixels, so it offers no resizing and no maximising. JUCE sets these hints for a
    window that is not resizable, but replaces them with position hints each time it places the window;
    call this after every placement. The size is the one the window must have, not the peer's current
    one: a late configure event from the window manager can leave the peer at the size of the window
    as first mapped, and hints taken from that would hold the window there. When the X window is not
    of that size, asks for it again and returns false. Does nothing without an X display. Message
    thread. */
bool holdWindowSize (juce::ComponentPeer& peer, int widthPixels, int heightPixels);
