#pragma once

#include "processor/StripParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QuorleBassStripAudioProcessor;

/** Command-line access to a processor's parameters: state files, ID=VALUE settings and a listing. */
namespace ParameterSettings
{
/** Restores a state file holding exactly the processor's state blob; fails for a missing, unreadable or
    foreign file, which changes nothing. */
juce::Result loadStateFile (QuorleBassStripAudioProcessor& processor, const juce::File& stateFile);

/** Parses one "ID=VALUE" setting without applying it; fails for an unknown ID or a value that does not parse
    or lies outside the parameter's range. */
juce::Result checkSetting (const StripParameters& parameters, const juce::String& setting);

/** Checks and applies one "ID=VALUE" setting; the value is in the parameter's own units and snaps to its step. */
juce::Result applySetting (const StripParameters& parameters, const juce::String& setting);

/** One line per parameter in index order: ID, name, range, default and unit, under a heading line. */
juce::String describeParameters (const StripParameters& parameters);
} // namespace ParameterSettings
