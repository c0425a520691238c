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

    void resized() override;

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void timerCallback() override;
    void updateJackMidiButton();

    FootController& footController;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label jackMidiLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSetupPanel)
};
