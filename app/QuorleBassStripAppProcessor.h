#pragma once

#include "presets/FactoryProgramsProcessor.h"

/** The processor as the app runs it: the strip with its programs, and the panel as its editor. */
class QuorleBassStripAppProcessor : public FactoryProgramsProcessor
{
public:
    QuorleBassStripAppProcessor() = default;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorleBassStripAppProcessor)
};
