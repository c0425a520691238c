/*
 * Gives the app's processor its panel, a new editor for each call, owned by the caller.
 */
#include "app/QuorleBassStripAppProcessor.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

juce::AudioProcessorEditor* QuorleBassStripAppProcessor::createEditor()
{
    return new QuorleBassStripAudioProcessorEditor (*this);
}

bool QuorleBassStripAppProcessor::hasEditor() const
{
    return true;
}
