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
    // The content's size is fixed and the native title bar adds nothing, so it is the window's size
    // whatever size the window happens to have at this moment.
    auto* content = getContentComponent();

    if (auto* peer = getPeer(); peer != nullptr && content != nullptr)
        return holdWindowSize (*peer, content->getWidth(), content->getHeight());

    return false;
}
