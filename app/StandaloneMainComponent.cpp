#include "app/StandaloneMainComponent.h"

#include "app/AtomicFileWriter.h"
#include "app/AudioSetupPanel.h"
#include "app/DisplayRate.h"
#include "app/PanelZoom.h"
#include "app/UserConfigFolder.h"
#include "common/BoundedFileReader.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "processor/StateBlobReader.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace
{
constexpr int barHeightPixels = 50;
constexpr int presetBarWidthPixels = 210;
constexpr int checkIntervalMs = 250;
constexpr const char* resetToDefaultsText = "SETTINGS RESET TO DEFAULTS";

/** Cuts a slot off the left of what remains of the bar and insets it; sizes never go below zero. */
juce::Rectangle<int> takeSlot (juce::Rectangle<int>& bar, int slotWidth, int insetX, int insetY)
{
    return bar.removeFromLeft (slotWidth).reduced (insetX, insetY);
}
} // namespace

StandaloneMainComponent::StandaloneMainComponent()
{
    // A folder in the file's place is left alone, and saving reports it.
    if (const auto result = settings.load(); result.failed() && ! settings.getFile().isDirectory())
        keepAsideUnreadable (settings.getFile(), "The saved input and MIDI choices", result.getErrorMessage());

    loadProcessorState();

    // Before the window exists, so that it opens at the zoomed size.
    panelZoomPercent = settings.getPanelZoom();
    applyPanelZoom();

    inputLabel.setText ("BASS INPUT", juce::dontSendNotification);
    inputLabel.setColour (juce::Label::textColourId, Palette::knobCaption);
    inputLabel.setFont (boldFont (12.0f));
    inputLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (inputLabel);

    inputSelector.setColour (juce::ComboBox::backgroundColourId, Palette::litFrameFill);
    inputSelector.setColour (juce::ComboBox::textColourId, Palette::brightText);
    inputSelector.setColour (juce::ComboBox::outlineColourId, Palette::accent);
    addAndMakeVisible (inputSelector);

    noDeviceLabel.setText ("NO AUDIO DEVICE", juce::dontSendNotification);
    noDeviceLabel.setColour (juce::Label::textColourId, Palette::red);
    noDeviceLabel.setJustificationType (juce::Justification::centred);
    noDeviceLabel.setTooltip ("No audio device is open: choose one under AUDIO SETUP");
    addChildComponent (noDeviceLabel);

    audioSetupButton.setColour (juce::TextButton::buttonColourId, Palette::knobOutline);
    audioSetupButton.setColour (juce::TextButton::textColourOffId, Palette::brightText);
    addAndMakeVisible (audioSetupButton);

    settingsStatusLabel.setColour (juce::Label::textColourId, Palette::accent);
    settingsStatusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (settingsStatusLabel);

    refreshInputChoices();

    const auto storedInput = settings.getInputIndex();
    const auto numItems = std::max (1, inputSelector.getNumItems());
    inputSelector.setSelectedId (juce::jlimit (1, numItems, storedInput + 1), juce::dontSendNotification);
    applyInputSelection();

    inputSelector.onChange = [this]
    {
        applyInputSelection();
        saveSettings();
    };

    audioSetupButton.onClick = [this] { showAudioSettings(); };

    addAndMakeVisible (presetBar);
    addKeyListener (&presetBar);

    auto& recorder = audioEngine.getProcessor().recordEngine;
    recorder.setDiTakeEnabled (settings.isDiTakeEnabled());

    editor = std::make_unique<QuorleBassStripAudioProcessorEditor> (audioEngine.getProcessor());
    editor->onDiTakeChanged = [this] (bool isOn) { settings.setDiTakeEnabled (isOn); };
    addAndMakeVisible (*editor);

    settings.restoreMidiInputs();
    // Set after the restore: what the file holds needs no saving.
    footController.onLearnChanged = [this] { applyLearnChange(); };
    footController.onRecordSwitch = [this] (bool shouldRecord) { applyRecordSwitch (shouldRecord); };
    editor->onControlMenu = [this] (const juce::String& controlId, juce::Component& control)
    { showMidiLearnMenu (controlId, control); };

    // Takes an earlier run could not finish (a crash, a kill, a power loss) are saved now, in the background.
    recorder.recoverUnfinishedTakes (audioEngine.getProcessor().currentSampleRate.load());

    setSize (fixedWidthPixels, fixedHeightPixels);

    updateDeviceStatus();
    audioEngine.getDeviceManager().addChangeListener (this);
    audioEngine.getProcessor().addListener (this);
    startTimer (checkIntervalMs);
}

StandaloneMainComponent::~StandaloneMainComponent()
{
    removeKeyListener (&presetBar);
    stopTimer();
    audioEngine.getProcessor().removeListener (this);
    audioEngine.getDeviceManager().removeChangeListener (this);

    // The dialog's selector listens to the device manager, which goes with the engine below, so an
    // open dialog is closed first. Deleting it ends its modal state; the dismissal callback only
    // ever runs later, and by then its pointer to this component is null.
    if (auto* dialog = audioSetupDialog.getComponent())
        delete dialog;

    saveProcessorState();
    saveSettings();

    // The panel stops its timer and goes before any other member, while the processor still runs.
    editor.reset();
}

void StandaloneMainComponent::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (std::min (barHeightPixels, area.getHeight()));

    inputLabel.setBounds (takeSlot (bar, 115, 10, 8));
    const auto selectorSlot = takeSlot (bar, 220, 5, 8);
    inputSelector.setBounds (selectorSlot);
    noDeviceLabel.setBounds (selectorSlot);
    bar.removeFromLeft (10);
    audioSetupButton.setBounds (takeSlot (bar, 130, 5, 8));
    // The settings status fits between AUDIO SETUP and the presets, on two lines where it must.
    settingsStatusLabel.setBounds (
        bar.removeFromLeft (std::max (0, bar.getWidth() - presetBarWidthPixels)).reduced (5, 8));
    presetBar.setBounds (bar);

    if (editor != nullptr)
        editor->setBounds (area);
}

bool StandaloneMainComponent::keyPressed (const juce::KeyPress& key)
{
    if (const auto zoom = PanelZoom::forKey (key, panelZoomPercent))
    {
        setPanelZoom (*zoom);
        return true;
    }

    return false;
}

void StandaloneMainComponent::setPanelZoom (int percent)
{
    percent = PanelZoom::fromStored (percent);
    if (percent == panelZoomPercent)
        return;

    panelZoomPercent = percent;
    applyPanelZoom();
    settings.setPanelZoom (panelZoomPercent);
    saveSettings();
}

void StandaloneMainComponent::applyPanelZoom()
{
    // JUCE's desktop scale draws every window of the program larger, the audio setup dialog too, while
    // the components keep their sizes and places; a new scale makes the window take its size anew.
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) panelZoomPercent / 100.0f);
    // A new scale rebuilds the list of displays, rates and all; the window takes its rate as it is placed below.
    assumeRateOfDisplaysWithoutOne();

    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->setContentComponentSize (fixedWidthPixels, fixedHeightPixels);
}

//==============================================================================
void StandaloneMainComponent::showAudioSettings()
{
    // One dialog at a time: the destructor closes the one it knows of.
    if (auto* openDialog = audioSetupDialog.getComponent())
    {
        openDialog->toFront (true);
        return;
    }

    auto selector = std::make_unique<AudioSetupPanel> (audioEngine.getDeviceManager(), footController);
    selector->onJackInputChanged = [this]
    {
        settings.setJackMidiInputEnabled (footController.isJackInputEnabled());
        saveSettings();
    };
    selector->setZoom (panelZoomPercent);
    selector->onZoomChosen = [this] (int percent) { setPanelZoom (percent); };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Setup";
    options.dialogBackgroundColour = Palette::litFrameFill;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;
    options.content.setOwned (selector.release());

    auto* dialog = options.launchAsync();
    audioSetupDialog = dialog;

    auto onDismissed = [safeThis = juce::Component::SafePointer<StandaloneMainComponent> (this)] (int)
    {
        if (safeThis != nullptr)
        {
            safeThis->refreshInputChoices();
            safeThis->saveSettings();
        }
    };

    juce::ModalComponentManager::getInstance()->attachCallback (dialog,
                                                                juce::ModalCallbackFunction::create (onDismissed));
}

void StandaloneMainComponent::refreshInputChoices()
{
    const auto previousId = std::max (1, inputSelector.getSelectedId());

    inputSelector.clear (juce::dontSendNotification);

    if (auto* device = audioEngine.getDeviceManager().getCurrentAudioDevice())
    {
        const auto names = device->getInputChannelNames();

        for (int i = 0; i < names.size(); ++i)
            inputSelector.addItem (names[i].isNotEmpty() ? names[i] : "Input " + juce::String (i + 1), i + 1);
    }

    if (inputSelector.getNumItems() == 0)
    {
        inputSelector.addItem ("Input 1", 1);
        inputSelector.addItem ("Input 2", 2);
    }

    inputSelector.setSelectedId (std::min (previousId, inputSelector.getNumItems()), juce::dontSendNotification);
    applyInputSelection();
    updateDeviceStatus();
}

void StandaloneMainComponent::applyInputSelection()
{
    audioEngine.setInputChannel (std::max (0, inputSelector.getSelectedId() - 1));

    // The device hands over only its active inputs; the chosen one must be among them.
    if (audioEngine.getActiveInputIndex() < 0)
        audioEngine.activateChosenInput();
}

bool StandaloneMainComponent::saveSettings()
{
    const auto result = settings.save (std::max (0, inputSelector.getSelectedId() - 1));
    hasFailedSettingsSave = result.failed();

    if (result.failed())
        showSettingsStatus ("SETTINGS NOT SAVED", result.getErrorMessage());
    else if (! hasFailedStateSave && getSettingsStatus() == "SETTINGS NOT SAVED")
        showSettingsStatus ({}, {});

    return result.wasOk();
}

void StandaloneMainComponent::showMidiLearnMenu (const juce::String& controlId, juce::Component& control)
{
    createMidiLearnMenu (controlId).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control));
}

juce::PopupMenu StandaloneMainComponent::createMidiLearnMenu (const juce::String& controlId)
{
    const auto controller = footController.getLearntMap().findController (controlId);
    const auto isLearning = footController.getLearningControl() == controlId;
    const juce::Component::SafePointer<StandaloneMainComponent> safeThis (this);

    juce::PopupMenu menu;

    if (controller >= 0)
        menu.addSectionHeader ("MIDI CC " + juce::String (controller));

    // Ticked while it waits; chosen again, it stops waiting.
    menu.addItem ("Learn MIDI", true, isLearning,
                  [safeThis, controlId, isLearning]
                  {
                      if (safeThis != nullptr)
                          safeThis->footController.learn (isLearning ? juce::String() : controlId);
                  });
    menu.addItem ("Forget MIDI", controller >= 0, false,
                  [safeThis, controlId]
                  {
                      if (safeThis != nullptr)
                          safeThis->footController.forget (controlId);
                  });

    if (! hasMidiInput())
    {
        menu.addSeparator();
        menu.addItem ("No MIDI input is chosen: tick one under AUDIO SETUP", false, false, [] {});
    }

    return menu;
}

bool StandaloneMainComponent::hasMidiInput()
{
    const auto& deviceManager = audioEngine.getDeviceManager();
    const auto devices = juce::MidiInput::getAvailableDevices();

    return footController.isJackInputEnabled()
        || std::any_of (devices.begin(), devices.end(),
                        [&] (const auto& device)
                        { return deviceManager.isMidiInputDeviceEnabled (device.identifier); });
}

void StandaloneMainComponent::applyLearnChange()
{
    if (editor != nullptr)
        editor->setHighlightedControl (footController.getLearningControl());

    if (settings.hasLearntMapChanged())
        saveSettings();
}

void StandaloneMainComponent::applyRecordSwitch (bool shouldRecord)
{
    if (editor == nullptr)
        return;

    const auto& recorder = audioEngine.getProcessor().recordEngine;

    if (shouldRecord && ! recorder.isBusy() && ! isQuitPending)
        editor->startTake();
    else if (! shouldRecord && recorder.isRecording())
        editor->stopTake();
}

//==============================================================================
void StandaloneMainComponent::loadProcessorState()
{
    // Only read: the folder is made when there is something to save.
    const auto file = UserConfigFolder::getStateFile();

    // Nothing in its place (not even a dangling link) is a first run. A folder there is not a state
    // file: it is left alone, and saving reports it.
    if ((! file.exists() && ! file.isSymbolicLink()) || file.isDirectory())
        return;

    juce::MemoryBlock data;
    auto result = BoundedFileReader::read (file, StateBlobReader::maxBlobBytes, data, BoundedFileReader::Links::follow);

    if (result.wasOk())
        result = audioEngine.getProcessor().restoreState (data.getData(), data.getSize());

    if (result.wasOk())
    {
        savedState = data;
        return;
    }

    keepAsideUnreadable (file, "The saved settings", result.getErrorMessage());
}

void StandaloneMainComponent::keepAsideUnreadable (const juce::File& file, const juce::String& what,
                                                   const juce::String& reason)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
    const auto aside = file.getSiblingFile (file.getFileName() + "-" + stamp + ".unreadable");
    const auto keptAs = aside.exists() ? aside.getNonexistentSibling (false) : aside;

    // A rename in the same folder moves whatever is there (a pipe, a link, a dangling link) without opening it.
    const auto detail = std::rename (file.getFullPathName().toRawUTF8(), keptAs.getFullPathName().toRawUTF8()) == 0
                          ? what + " could not be read (" + reason + "). They were kept as " + keptAs.getFullPathName()
                                + "; the defaults are in use."
                          : what + " at " + file.getFullPathName() + " could not be read (" + reason
                                + "), nor moved aside; the defaults are in use.";

    // Both files may be unreadable at one start; the tooltip then tells of both.
    const auto earlier = getSettingsStatus() == resetToDefaultsText ? getSettingsStatusDetail() + "\n" : juce::String();
    showSettingsStatus (resetToDefaultsText, earlier + detail);
}

bool StandaloneMainComponent::saveProcessorState()
{
    juce::MemoryBlock data;
    audioEngine.getProcessor().getStateInformation (data);

    if (data.getSize() == 0)
        return false;

    if (data == savedState && ! hasFailedStateSave)
        return true;

    // getStateFile makes the folder; where it cannot, the write says why.
    const auto result = AtomicFileWriter::replace (getStateFile(), data.getData(), data.getSize());
    hasFailedStateSave = result.failed();

    if (result.failed())
    {
        showSettingsStatus ("SETTINGS NOT SAVED", result.getErrorMessage());
        return false;
    }

    savedState = data;

    // A change the user made has reached the disk: notes about older trouble are out of date.
    if (! hasFailedSettingsSave)
        showSettingsStatus ({}, {});

    return true;
}

juce::File StandaloneMainComponent::getStateFile()
{
    const auto file = UserConfigFolder::getStateFile();
    file.getParentDirectory().createDirectory();
    return file;
}

PresetBar& StandaloneMainComponent::getPresetBar() noexcept
{
    return presetBar;
}

FootController& StandaloneMainComponent::getFootController() noexcept
{
    return footController;
}

//==============================================================================
void StandaloneMainComponent::checkDeviceAndPendingSave()
{
    checkDeviceAndPendingSave (juce::Time::getMillisecondCounter());
}

void StandaloneMainComponent::checkDeviceAndPendingSave (juce::uint32 nowMs)
{
    updateDeviceStatus();

    // The wait runs from the first change not yet saved, so a stream of changes (a pedal sweeping a
    // knob) cannot put the save off.
    if (hasStateChanged.exchange (false) && ! isSavePending)
    {
        isSavePending = true;
        firstUnsavedChangeMs = nowMs;
    }

    if (isSavePending && nowMs - firstUnsavedChangeMs >= (juce::uint32) autosaveDelayMs)
    {
        // A failed save is not repeated on its own: the next change tries again.
        isSavePending = false;
        saveProcessorState();
    }
}

void StandaloneMainComponent::timerCallback()
{
    checkDeviceAndPendingSave();
}

void StandaloneMainComponent::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    // Any thread may move a parameter; the message thread's timer does the saving.
    hasStateChanged = true;
}

void StandaloneMainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateDeviceStatus();
}

void StandaloneMainComponent::updateDeviceStatus()
{
    auto& deviceManager = audioEngine.getDeviceManager();
    const auto hasDevice = deviceManager.getCurrentAudioDevice() != nullptr && audioEngine.isDeviceRunning();

    inputSelector.setVisible (hasDevice);
    noDeviceLabel.setVisible (! hasDevice);
    audioEngine.getProcessor().recordEngine.setUnavailableReason (hasDevice ? juce::String() : "NO AUDIO DEVICE");
}

void StandaloneMainComponent::showSettingsStatus (const juce::String& text, const juce::String& detail)
{
    settingsStatusLabel.setText (text, juce::dontSendNotification);
    settingsStatusLabel.setTooltip (detail);
    settingsStatusLabel.setColour (juce::Label::textColourId,
                                   text == "SETTINGS NOT SAVED" ? Palette::red : Palette::accent);
}

juce::String StandaloneMainComponent::getSettingsStatus() const
{
    return settingsStatusLabel.getText();
}

juce::String StandaloneMainComponent::getSettingsStatusDetail()
{
    return settingsStatusLabel.getTooltip();
}

bool StandaloneMainComponent::isShowingNoDevice() const noexcept
{
    return noDeviceLabel.isVisible();
}

StandaloneAudioEngine& StandaloneMainComponent::getAudioEngine() noexcept
{
    return audioEngine;
}

juce::DialogWindow* StandaloneMainComponent::getAudioSetupDialog() const noexcept
{
    return audioSetupDialog.getComponent();
}

namespace
{
/** Quits once the recorder is idle; polled, so the window keeps showing how far the save has come. */
void quitWhenRecorderIsIdle (juce::Component::SafePointer<StandaloneMainComponent> component)
{
    juce::Timer::callAfterDelay (50,
                                 [component]
                                 {
                                     if (component != nullptr
                                         && component->getAudioEngine().getProcessor().recordEngine.isBusy())
                                         quitWhenRecorderIsIdle (component);
                                     else
                                         juce::JUCEApplicationBase::quit();
                                 });
}
} // namespace

bool StandaloneMainComponent::deferQuitUntilTakeIsSaved()
{
    auto& recorder = audioEngine.getProcessor().recordEngine;

    if (! recorder.isBusy())
        return false;

    // One wait is enough however often the window is asked to close meanwhile.
    if (std::exchange (isQuitPending, true))
        return true;

    // A recovery is not worth waiting for: it stops within a chunk and its spool waits for the next start.
    if (recorder.isRecovering())
        recorder.abandonRecovery();
    else
        recorder.requestStop();

    if (editor != nullptr)
        editor->setClosingAfterSave (true);

    quitWhenRecorderIsIdle (this);
    return true;
}
