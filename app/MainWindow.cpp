#include "app/QuorleBassStripApplication.h"
#include "app/StandaloneMainComponent.h"
#include "app/WindowSizeHints.h"
#include "app/WindowTitle.h"
#include "editor/Palette.h"

QuorleBassStripApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, Palette::panelBackground, juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setContentOwned (new StandaloneMainComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setUtf8WindowTitle (*this);
    setVisible (true);
    holdSizeInWindowManager();
}

void QuorleBassStripApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

void QuorleBassStripApplication::MainWindow::moved()
{
    juce::DocumentWindow::moved();
    holdSizeInWindowManager();
}

void QuorleBassStripApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    holdSizeInWindowManager();
}

void QuorleBassStripApplication::MainWindow::paintOverChildren (juce::Graphics& g)
{
    juce::DocumentWindow::paintOverChildren (g);

    // Right before a new window's first paint JUCE places it once more, without a move or resize; and
    // until the X window has been seen at its size, every paint checks it again.
    if (auto* peer = getPeer(); peer != nullptr && peer != peerHeldAfterFirstPaint)
        if (holdSizeInWindowManager())
            peerHeldAfterFirstPaint = peer;
}

bool QuorleBassStripApplication::MainWindow::holdSizeInWindowManager()
{
    // The fixed size, not the content's current one: the content follows the window, and a window
    // that the window manager has placed under the small limits JUCE sets while it builds the window
    // would otherwise be held at that small size. The native title bar adds nothing to the size.
    // The X window's size is the fixed one times the zoom (JUCE's desktop scale) and the display's own scale.
    if (auto* peer = getPeer())
    {
        const auto scale = getDesktopScaleFactor() * peer->getPlatformScaleFactor();
        return holdWindowSize (*peer, juce::roundToInt (StandaloneMainComponent::fixedWidthPixels * scale),
                               juce::roundToInt (StandaloneMainComponent::fixedHeightPixels * scale));
    }

    return false;
}

bool QuorleBassStripApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // With no component focused, keys come to the window; the content handles them as when one is.
    if (auto* content = dynamic_cast<StandaloneMainComponent*> (getContentComponent()))
        if (content->keyPressed (key))
            return true;

    return juce::DocumentWindow::keyPressed (key);
}
