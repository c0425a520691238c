#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one place that builds fonts, so a move to JUCE 8's juce::FontOptions touches only this file. */
inline juce::Font boldFont (float heightPixels)
{
    return juce::Font (heightPixels, juce::Font::bold);
}
