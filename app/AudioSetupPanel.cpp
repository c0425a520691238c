/*
 * Stacks two rows of its own, the panel zoom and the JACK MIDI switch, under a device selector.
 * Height flows from the selector to the panel: a selector resize reaches componentMovedOrResized,
 * which sizes the panel, and resized then places both rows from the selector's bottom edge. The
 * JACK switch acts on the FootController directly and then reports through onJackInputChanged,
 * while a zoom choice is only reported. A timer refreshes the port's text, since a server can come
 * or go without a call to this panel.
 */
#include "app/AudioSetupPanel.h"

#include "app/PanelZoom.h"

namespace
{
constexpr int rowHeightPixels = 24;
constexpr int bottomMarginPixels = 12;
// The zoom row and the JACK MIDI row below the selector.
constexpr int numOwnRows = 2;
constexpr int statusCheckMs = 500;
} // namespace

AudioSetupPanel::AudioSetupPanel (juce::AudioDeviceManager& deviceManager, FootController& footControllerToUse)
    : footController (footControllerToUse),
      selector (deviceManager, 2, 2, 2, 2, true, false, false, false)
{
    addAndMakeVisible (selector);
    // Listening starts before the first setSize below, so that this size change already gives the
    // panel its own height.
    selector.addComponentListener (this);

    jackMidiLabel.setText ("JACK MIDI input:", juce::dontSendNotification);
    jackMidiLabel.setJustificationType (juce::Justification::centredRight);
    jackMidiLabel.attachToComponent (&jackMidiButton, true);

    jackMidiButton.setToggleState (footController.isJackInputEnabled(), juce::dontSendNotification);
    jackMidiButton.setTooltip ("A JACK MIDI port of this program: connect a foot controller to it in JACK");
    jackMidiButton.onClick = [this]
    {
        // The port is switched first, so that the button's text and the callback both see the new
        // state.
        footController.setJackInputEnabled (jackMidiButton.getToggleState());
        updateJackMidiButton();

        if (onJackInputChanged != nullptr)
            onJackInputChanged();
    };
    addAndMakeVisible (jackMidiButton);
    updateJackMidiButton();

    zoomLabel.setText ("Panel zoom:", juce::dontSendNotification);
    zoomLabel.setJustificationType (juce::Justification::centredRight);
    zoomLabel.attachToComponent (&zoomSelector, true);

    for (const auto percent : PanelZoom::levelsPercent)
        zoomSelector.addItem (PanelZoom::describe (percent), percent);

    zoomSelector.setSelectedId (PanelZoom::levelsPercent[0], juce::dontSendNotification);
    zoomSelector.setTooltip ("Draws the whole window larger, for a high-resolution screen (Ctrl+plus, Ctrl+minus, "
                             "Ctrl+0)");
    zoomSelector.onChange = [this]
    {
        if (onZoomChosen != nullptr)
            onZoomChosen (zoomSelector.getSelectedId());
    };
    addAndMakeVisible (zoomSelector);

    // The selector lays itself out and takes the height its rows need; this panel follows.
    selector.setSize (widthPixels, 420);
    startTimer (statusCheckMs);
}

AudioSetupPanel::~AudioSetupPanel()
{
    // The selector outlives this body as a member, and a component tells its listeners when it is
    // destroyed; by then this panel must not be one.
    selector.removeComponentListener (this);
}

void AudioSetupPanel::resized()
{
    // Only place and width are set here; the height stays the selector's own.
    selector.setBounds (selector.getBounds().withPosition (0, 0).withWidth (getWidth()));
    // The zoom first: the JACK MIDI switch stays the last row, where it was before the zoom came.
    zoomSelector.setBounds (proportionOfWidth (0.35f), selector.getBottom() + 2, 100, rowHeightPixels - 4);
    jackMidiButton.setBounds (proportionOfWidth (0.35f), selector.getBottom() + rowHeightPixels,
                              proportionOfWidth (0.6f), rowHeightPixels);
}

void AudioSetupPanel::setZoom (int percent)
{
    // Set silently, so that a zoom applied from outside does not come back through onZoomChosen.
    zoomSelector.setSelectedId (PanelZoom::fromStored (percent), juce::dontSendNotification);
}

void AudioSetupPanel::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // A selector 420 high gives 420 + 2 * 24 + 12 = 480. A mere move changes nothing here.
    if (wasResized)
        setSize (widthPixels, selector.getHeight() + numOwnRows * rowHeightPixels + bottomMarginPixels);
}

void AudioSetupPanel::timerCallback()
{
    updateJackMidiButton();
}

void AudioSetupPanel::updateJackMidiButton()
{
    const auto& input = footController.getJackInput();
    juce::String text = juce::String (JackMidiInput::clientName) + ":" + JackMidiInput::portName;

    if (input.isOpen())
        text = input.getFullPortName();
    else if (footController.isJackInputEnabled())
        text += " (no JACK server)";

    jackMidiButton.setButtonText (text);
}
