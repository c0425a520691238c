#include "app/StandaloneMainComponent.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <algorithm>

namespace
{
constexpr int widthPixels = 760;
constexpr int heightPixels = 790;
constexpr int barHeightPixels = 50;

const juce::Identifier bassInputKey { "bassInput" };
const juce::Identifier diTakeKey { "recordDi" };

/** Cuts a slot off the left of what remains of the bar and insets it; sizes never go below zero. */
juce::Rectangle<int> takeSlot (juce::Rectangle<int>& bar, int slotWidth, int insetX, int insetY)
{
    return bar.removeFromLeft (slotWidth).reduced (insetX, insetY);
}
} // namespace

StandaloneMainComponent::StandaloneMainComponent()
    : settingsFile (std::make_unique<juce::PropertiesFile> (getSettingsOptions()))
{
    loadProcessorState();

    inputLabel.setText ("BASS INPUT", juce::dontSendNotification);
    inputLabel.setColour (juce::Label::textColourId, Palette::knobCaption);
    inputLabel.setFont (boldFont (12.0f));
    inputLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (inputLabel);

    inputSelector.setColour (juce::ComboBox::backgroundColourId, Palette::litFrameFill);
    inputSelector.setColour (juce::ComboBox::textColourId, Palette::brightText);
    inputSelector.setColour (juce::ComboBox::outlineColourId, Palette::accent);
    addAndMakeVisible (inputSelector);

    audioSetupButton.setColour (juce::TextButton::buttonColourId, Palette::knobOutline);
    audioSetupButton.setColour (juce::TextButton::textColourOffId, Palette::brightText);
    addAndMakeVisible (audioSetupButton);

    refreshInputChoices();

    const auto storedInput = settingsFile->getIntValue (bassInputKey);
    const auto numItems = std::max (1, inputSelector.getNumItems());
    inputSelector.setSelectedId (juce::jlimit (1, numItems, storedInput + 1), juce::dontSendNotification);
    applyInputSelection();

    inputSelector.onChange = [this]
    {
        applyInputSelection();
        saveSettings();
    };

    audioSetupButton.onClick = [this] { showAudioSettings(); };

    auto& recorder = audioEngine.getProcessor().recordEngine;
    recorder.setDiTakeEnabled (settingsFile->getBoolValue (diTakeKey, true));

    editor = std::make_unique<QuorleBassStripAudioProcessorEditor> (audioEngine.getProcessor());
    editor->onDiTakeChanged = [this] (bool isOn)
    {
        // Written once the player has chosen; until then the default (on) holds.
        settingsFile->setValue (diTakeKey, isOn);
        settingsFile->saveIfNeeded();
    };
    addAndMakeVisible (*editor);

    // Takes an earlier run could not finish (a crash, a kill, a power loss) are saved now, in the background.
    recorder.recoverUnfinishedTakes (audioEngine.getProcessor().currentSampleRate.load());

    setSize (widthPixels, heightPixels);
}

StandaloneMainComponent::~StandaloneMainComponent()
{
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
    inputSelector.setBounds (takeSlot (bar, 220, 5, 8));
    bar.removeFromLeft (10);
    audioSetupButton.setBounds (takeSlot (bar, 130, 5, 8));

    if (editor != nullptr)
        editor->setBounds (area);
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

    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (audioEngine.getDeviceManager(), 2, 2, 2, 2,
                                                                          false, false, false, false);
    selector->setSize (500, 420);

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
}

void StandaloneMainComponent::applyInputSelection()
{
    audioEngine.setInputChannel (std::max (0, inputSelector.getSelectedId() - 1));
}

void StandaloneMainComponent::saveSettings()
{
    if (settingsFile == nullptr)
        return;

    settingsFile->setValue (bassInputKey, std::max (0, inputSelector.getSelectedId() - 1));
    settingsFile->saveIfNeeded();
}

//==============================================================================
void StandaloneMainComponent::loadProcessorState()
{
    const auto file = getStateFile();
    juce::MemoryBlock data;

    if (file.existsAsFile() && file.loadFileAsData (data) && data.getSize() > 0)
        audioEngine.getProcessor().setStateInformation (data.getData(), static_cast<int> (data.getSize()));
}

void StandaloneMainComponent::saveProcessorState()
{
    juce::MemoryBlock data;
    audioEngine.getProcessor().getStateInformation (data);

    // A failed write leaves the previous file in place; there is nowhere to report it.
    if (data.getSize() > 0)
        getStateFile().replaceWithData (data.getData(), data.getSize());
}

juce::File StandaloneMainComponent::getStateFile()
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quorle Audio");
    folder.createDirectory();
    return folder.getChildFile ("QuorleBassStrip.state");
}

juce::PropertiesFile::Options StandaloneMainComponent::getSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorle Bass Strip";
    options.filenameSuffix = ".settings";
    options.folderName = "Quorle Audio";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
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

    recorder.requestStop();

    if (editor != nullptr)
        editor->setClosingAfterSave (true);

    quitWhenRecorderIsIdle (this);
    return true;
}
