#pragma once

// Declared, not included: the source file must include JUCE's GUI module itself, with its X11 parts.
namespace juce
{
class ComponentPeer;
}

/** Tells the window manager that the peer's window can be neither smaller nor larger than width x height
    (its designed size, not whatever size it passes through while it is mapped), so it offers no resizing
    and no maximising. JUCE sets these hints for a window that is not resizable, but replaces them with
    position hints each time it places the window; call this after every placement. Does nothing without
    an X display. Message thread. */
void holdWindowSize (juce::ComponentPeer& peer, int width, int height);
