#include "app/QuorleBassStripApplication.h"
#include "app/StandaloneMainComponent.h"

const juce::String QuorleBassStripApplication::getApplicationName()
{
    return "Quorle Bass Strip";
}

const juce::String QuorleBassStripApplication::getApplicationVersion()
{
    return "1.0.0";
}

bool QuorleBassStripApplication::moreThanOneInstanceAllowed()
{
    return false;
}

void QuorleBassStripApplication::initialise (const juce::String&)
{
    mainWindow.reset();
    pendingXEvents = std::make_unique<PendingXEventDispatcher>();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void QuorleBassStripApplication::shutdown()
{
    mainWindow.reset();
    pendingXEvents.reset();
}

void QuorleBassStripApplication::anotherInstanceStarted (const juce::String&)
{
}

void QuorleBassStripApplication::systemRequestedQuit()
{
    // A take that runs or saves is finished first; the window says so meanwhile.
    if (mainWindow != nullptr)
        if (auto* content = dynamic_cast<StandaloneMainComponent*> (mainWindow->getContentComponent()))
            if (content->deferQuitUntilTakeIsSaved())
                return;

    quit();
}
