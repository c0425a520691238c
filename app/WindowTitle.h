#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Sets the window's title as the desktop's window lists and pagers read it (_NET_WM_NAME and
    _NET_WM_ICON_NAME in UTF-8) beside the WM_NAME that JUCE sets. Does nothing for a window that is
    not on an X display. Message thread. */
void setUtf8WindowTitle (juce::Component& window);
