/*
 * Picks zoom levels from a fixed ascending list, by stored value, by step or by key press. It
 * keeps no state: the caller passes the present percent in and applies the one it gets back.
 */
#include "app/PanelZoom.h"

#include <algorithm>

int PanelZoom::fromStored (int percent) noexcept
{
    return std::find (levelsPercent.begin(), levelsPercent.end(), percent) != levelsPercent.end() ? percent
                                                                                                  : levelsPercent[0];
}

int PanelZoom::stepped (int percent, int steps) noexcept
{
    // fromStored() turns an unlisted percent into the first level, so this search cannot miss. Two
    // steps up from 175 make index 3 + 2 = 5, which is held to 4 and gives 200.
    const auto current = std::find (levelsPercent.begin(), levelsPercent.end(), fromStored (percent));
    const auto index =
        juce::jlimit (0, (int) levelsPercent.size() - 1, (int) std::distance (levelsPercent.begin(), current) + steps);
    return levelsPercent[(size_t) index];
}

std::optional<int> PanelZoom::forKey (const juce::KeyPress& key, int percent)
{
    const auto modifiers = key.getModifiers();
    if (! modifiers.isCtrlDown() || modifiers.isAltDown())
        return std::nullopt;

    // Plus is the shifted = on most layouts, so both count, as does the keypad's.
    const auto code = key.getKeyCode();
    const auto character = key.getTextCharacter();

    if (code == '=' || code == '+' || character == '+' || code == juce::KeyPress::numberPadAdd)
        return stepped (percent, 1);

    if (code == '-' || character == '-' || code == juce::KeyPress::numberPadSubtract)
        return stepped (percent, -1);

    // Unlike the steps, this answer does not depend on percent.
    if (code == '0' || code == juce::KeyPress::numberPad0)
        return levelsPercent[0];

    return std::nullopt;
}

juce::String PanelZoom::describe (int percent)
{
    return juce::String (percent) + "%";
}
