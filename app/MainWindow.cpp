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
    fixedSize = { getWidth(), getHeight() };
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

    // Right before a new window's first paint JUCE places it once more, without a move or resize.
    if (auto* peer = getPeer(); peer != nullptr && peer != peerHeldAfterFirstPaint)
    {
        peerHeldAfterFirstPaint = peer;
        holdSizeInWindowManager();
    }
}

void QuorleBassStripApplication::MainWindow::holdSizeInWindowManager()
{
    if (auto* peer = getPeer())
        holdWindowSize (*peer, fixedSize.x, fixedSize.y);
}
