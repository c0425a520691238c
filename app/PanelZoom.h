#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

/** The app's panel zoom: the whole window drawn larger at one of a few fixed levels, through JUCE's
    desktop scale, so that every component keeps its place and size in the panel's own coordinates. */
namespace PanelZoom
{
/** The levels offered, in percent, smallest first; the first is the panel's own size. */
inline constexpr std::array<int, 5> levelsPercent { 100, 125, 150, 175, 200 };

/** The settings file's key; its value is the level in percent. */
inline constexpr const char* settingsKey = "panelZoom";

/** A level read from the settings file: itself when it is one of the levels, else 100. */
int fromStored (int percent) noexcept;

/** The level steps above or below percent (negative steps go down), held to the smallest and largest. */
int stepped (int percent, int steps) noexcept;

/** The level a key asks for from percent: Ctrl with plus (or =) goes up, with minus down, with 0 back to 100.
    Empty for any other key. */
std::optional<int> forKey (const juce::KeyPress& key, int percent);

/** The text the zoom menu shows for a level: "125%". */
juce::String describe (int percent);
} // namespace PanelZoom
