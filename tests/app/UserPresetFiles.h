#pragma once

#include "app/PresetBar.h"

#include <gtest/gtest.h>

/** Saves a user preset straight through the bar's store: the default settings with one parameter
    set to value (in its own units). */
inline void writeUserPreset (PresetBar& bar, const juce::String& name, const char* parameterId, float value)
{
    QuorleBassStripAudioProcessor other;
    auto* parameter = other.apvts.getParameter (parameterId);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    juce::MemoryBlock blob;
    other.getStateInformation (blob);
    ASSERT_TRUE (bar.getStore().save (name, blob).wasOk());
}
