#pragma once

#include "processor/QuorleBassStripAudioProcessor.h"

/** The strip with the factory presets as its programs, the list a host shows: choosing one sets every
    parameter. The app's and the VST3's processors build on it. */
class FactoryProgramsProcessor : public QuorleBassStripAudioProcessor
{
public:
    FactoryProgramsProcessor() = default;

    /** The factory presets in list order. Message thread. */
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;

private:
    /** The factory preset last chosen as a program. */
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FactoryProgramsProcessor)
};
