#include "app/QuorleBassStripApplication.h"
#include "app/StandaloneMainComponent.h"

QuorleBassStripApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name, juce::Colour (0xff111317), juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    setContentOwned (new StandaloneMainComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void QuorleBassStripApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
