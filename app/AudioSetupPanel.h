#pragma once

#include "app/FootController.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The AUDIO SETUP dialog's content: JUCE's device selector, with the MIDI inputs the system offers,
    and below it the program's own JACK MIDI port, switched on and off like them. Its height follows
    the selector's. Message thread. */
class AudioSetupPanel : public juce::Component,
                        private juce::ComponentListener,
                        private juce::Timer
{
public:
    AudioSetupPanel (juce::AudioDeviceManager& deviceManager, FootController& footControllerToUse);
    ~AudioSetupPanel() override;

    static constexpr int widthPixels = 500;

    /** Called after the JACK MIDI port was switched on or off here. */
    std::function<void()> onJackInputChanged;

    /** The JACK MIDI port's switch; its text names the port, or says that no JACK server runs. */
    juce::ToggleButton jackMidiButton;

    /** Shows percent as the chosen panel zoom. */
    void setZoom (int percent);
    /** Called with the level the player chose in the zoom menu, in percent. */
    std::function<void (int percent)> onZoomChosen;
    /** The panel zoom's menu: one item per level, its ID the level in percent. */
    juce::ComboBox zoomSelector;

    void resized() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void timerCallback() override;
    void updateJackMidiButton();

    FootController& footController;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label jackMidiLabel;
    juce::Label zoomLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSetupPanel)
};
