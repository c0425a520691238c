#include "app/QuorleBassStripApplication.h"
#include "app/DisplayRate.h"
#include "app/StandaloneMainComponent.h"

#include <csignal>

const juce::String QuorleBassStripApplication::getApplicationName()
{
    return name;
}

const juce::String QuorleBassStripApplication::getApplicationVersion()
{
    return version;
}

bool QuorleBassStripApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void QuorleBassStripApplication::initialise (const juce::String&)
{
    instanceLock = std::make_unique<SingleInstanceLock>();

    // Without the lock and without an owner (no folder to put it in) the program runs unguarded
    // rather than not at all.
    if (! instanceLock->isHeld() && instanceLock->getOwnerProcessId() > 0)
    {
        ::kill (instanceLock->getOwnerProcessId(), SignalWatcher::raiseSignal);
        instanceLock.reset();
        quit();
        return;
    }

    signalWatcher =
        std::make_unique<SignalWatcher> ([this] { systemRequestedQuit(); }, [this] { bringWindowToFront(); });

    mainWindow.reset();
    pendingXEvents = std::make_unique<PendingXEventDispatcher>();
    assumeRateOfDisplaysWithoutOne();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void QuorleBassStripApplication::shutdown()
{
    mainWindow.reset();
    pendingXEvents.reset();
    signalWatcher.reset();
    // Released last, once the files are written, so a new start never reads them half-saved.
    instanceLock.reset();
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

void QuorleBassStripApplication::bringWindowToFront()
{
    if (mainWindow == nullptr)
        return;

    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);

    mainWindow->setVisible (true);
    mainWindow->toFront (true);
}
