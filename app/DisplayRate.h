#pragma once

/** The frame rate taken for a display that reports none (Xvfb, many VNC servers). JUCE paces each
    window's painting by its display's rate and falls back to 100 Hz for such a display, waking the
    program 100 times a second for frames no screen shows; 60 Hz is what nearly every screen runs at. */
constexpr double unreportedDisplayRateHz = 60.0;

/** Gives every display in JUCE's list that reports no frame rate unreportedDisplayRateHz. A window
    takes its display's rate when it is created or placed, and JUCE rebuilds the list when the desktop's
    scale or the screens change: call this before creating a window and after each such change, before
    the window is placed again. Message thread. */
void assumeRateOfDisplaysWithoutOne();
