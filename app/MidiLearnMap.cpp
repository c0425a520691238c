/*
 * Keeps one array with a control ID per controller number, where an empty string means unbound.
 * Lookups by controller index it and lookups by ID search it, so there is no second table to keep
 * in step. Reading a saved map goes through bind(), which holds it to the same one-to-one rule.
 */
#include "app/MidiLearnMap.h"

#include <algorithm>

void MidiLearnMap::bind (int controller, const juce::String& controlId)
{
    jassert (juce::isPositiveAndBelow (controller, numControllers) && controlId.isNotEmpty());

    // Cleared first so that an ID never stands in two slots: with "drive" on 7, binding it to 11
    // empties slot 7, then overwrites whatever slot 11 held.
    forget (controlId);
    controls[(size_t) controller] = controlId;
}

bool MidiLearnMap::forget (const juce::String& controlId)
{
    const auto controller = findController (controlId);

    if (controller < 0)
        return false;

    controls[(size_t) controller] = {};
    return true;
}

juce::String MidiLearnMap::findControl (int controller) const
{
    return juce::isPositiveAndBelow (controller, numControllers) ? controls[(size_t) controller] : juce::String();
}

int MidiLearnMap::findController (const juce::String& controlId) const
{
    // Unbound slots hold empty strings, so searching for an empty ID would report the first free
    // slot as its controller.
    if (controlId.isEmpty())
        return -1;

    const auto found = std::find (controls.begin(), controls.end(), controlId);
    return found != controls.end() ? (int) std::distance (controls.begin(), found) : -1;
}

bool MidiLearnMap::isEmpty() const
{
    return std::all_of (controls.begin(), controls.end(), [] (const auto& id) { return id.isEmpty(); });
}

juce::String MidiLearnMap::toString() const
{
    juce::StringArray pairs;

    for (int controller = 0; controller < numControllers; ++controller)
        if (const auto& id = controls[(size_t) controller]; id.isNotEmpty())
            pairs.add (juce::String (controller) + "=" + id);

    return pairs.joinIntoString (",");
}

MidiLearnMap MidiLearnMap::fromString (const juce::String& text,
                                       const std::function<bool (const juce::String&)>& isKnownControl)
{
    MidiLearnMap map;

    for (const auto& pair : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto number = pair.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto id = pair.fromFirstOccurrenceOf ("=", false, false).trim();

        // Digits only: getIntValue would read "7x" as 7 and "" as 0.
        if (! pair.contains ("=") || number.isEmpty() || number.length() > 3 || ! number.containsOnly ("0123456789"))
            continue;

        const auto controller = number.getIntValue();

        // Three digits still let 120 to 999 through, so the range is checked here, which also
        // keeps bind()'s assertion true.
        if (controller < numControllers && id.isNotEmpty() && isKnownControl (id))
            map.bind (controller, id);
    }

    return map;
}
