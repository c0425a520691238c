// JUCE's X11 declarations (its symbol table and display lock) are meant for code that talks to X
// beside JUCE, as this does. They clash with other JUCE modules' names, so this file includes
// nothing else.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/WindowTitle.h"

void setUtf8WindowTitle (juce::Component& window)
{
#if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto handle = (::Window) window.getWindowHandle();

    if (display == nullptr || handle == 0)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    const auto title = window.getName().toStdString();

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const auto utf8String = x11->xInternAtom (display, "UTF8_STRING", False);

    for (const auto* property : { "_NET_WM_NAME", "_NET_WM_ICON_NAME" })
        x11->xChangeProperty (display, handle, x11->xInternAtom (display, property, False), utf8String, 8,
                              PropModeReplace, reinterpret_cast<const unsigned char*> (title.data()),
                              (int) title.size());
#else
    juce::ignoreUnused (window);
#endif
}
