#include "plugin/QuorleBassStripPluginProcessor.h"

// The one processor JUCE's plug-in wrapper asks for (declared by juce_audio_processors).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuorleBassStripPluginProcessor();
}
