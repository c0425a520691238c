#include "app/QuorleBassStripApplication.h"
#include "app/StandaloneMainComponent.h"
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
}

void QuorleBassStripApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
