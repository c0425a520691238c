/*
 * Maps a host's program numbers straight onto indices of the factory preset table, so choosing one
 * applies that preset's sound.
 */
#include "presets/FactoryProgramsProcessor.h"

#include "presets/FactoryPresets.h"

int FactoryProgramsProcessor::getNumPrograms()
{
    return (int) FactoryPresets::all().size();
}
int FactoryProgramsProcessor::getCurrentProgram()
{
    return currentProgram;
}
void FactoryProgramsProcessor::setCurrentProgram (int index)
{
    // With three presets, 0 to 2 pass; -1 or 3 leaves both the program and the parameters as they
    // were.
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;

    // Set before apply, so a listener notified during it already reads the new program.
    currentProgram = index;
    FactoryPresets::apply (FactoryPresets::all()[(size_t) index], parameters);
}
const juce::String FactoryProgramsProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, getNumPrograms()) ? FactoryPresets::all()[(size_t) index].name : "";
}
