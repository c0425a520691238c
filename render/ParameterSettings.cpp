/*
 * Translates between command-line text and the processor's parameters. A setting is split into ID
 * and value, matched to a parameter, and parsed by kind: switch, choice or number. The outcome is
 * a normalised value from 0 to 1, which checkSetting() discards and applySetting() sends to the
 * parameter. State files bypass this path and go to the processor as a blob, while the listing
 * runs the conversion the other way, from normalised defaults to readable text.
 */
#include "render/ParameterSettings.h"

#include "common/BoundedFileReader.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "processor/StateBlobReader.h"
#include "render/StrictNumberParsing.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace
{
bool isSwitch (const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr;
}

const juce::AudioParameterChoice* asChoice (const juce::RangedAudioParameter& parameter)
{
    return dynamic_cast<const juce::AudioParameterChoice*> (&parameter);
}

/** The choices in lower case, in index order: "live | studio | spectral". */
juce::String describeChoices (const juce::AudioParameterChoice& choice)
{
    return choice.choices.joinIntoString (" | ").toLowerCase();
}

// Ignores case, and leaves isOn untouched when the text is none of the six words.
bool parseSwitch (const juce::String& text, bool& isOn)
{
    const auto word = text.toLowerCase();
    if (word == "on" || word == "true" || word == "1")
        isOn = true;
    else if (word == "off" || word == "false" || word == "0")
        isOn = false;
    else
        return false;

    return true;
}

// Gives up to six significant digits without trailing zeros, so 0.5 prints as "0.5" and 20000 as
// "20000".
juce::String formatNumber (double value)
{
    std::ostringstream text;
    text << std::setprecision (6) << value;
    return text.str();
}

/** A parsed setting: the parameter and its new normalised value. */
struct Setting
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalisedValue = 0.0f;
};

// Changes no parameter, which lets checking and applying share the same rules. result can be used
// only after success, because its parameter is filled in before the value is parsed.
juce::Result parseSetting (const StripParameters& parameters, const juce::String& setting, Setting& result)
{
    // Splits at the first '=', so "a=b=c" has the value "b=c". Without a '=' the whole text lands
    // in id, and the test below rejects it.
    const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
    const auto valueText = setting.fromFirstOccurrenceOf ("=", false, false);

    if (! setting.containsChar ('='))
        return juce::Result::fail ("--set needs ID=VALUE, not '" + setting + "'");

    auto* parameter = parameters.find (id);
    if (parameter == nullptr)
        return juce::Result::fail ("unknown parameter ID '" + id + "' (see --list)");

    result.parameter = parameter;

    if (isSwitch (*parameter))
    {
        bool isOn = false;
        if (! parseSwitch (valueText, isOn))
            return juce::Result::fail ("switch " + id + " takes on/off, true/false or 1/0, not '" + valueText + "'");

        result.normalisedValue = isOn ? 1.0f : 0.0f;
        return juce::Result::ok();
    }

    if (const auto* choice = asChoice (*parameter))
    {
        // A choice by its name, or by its stored index. The engine choice was a switch whose off and on
        // are its first two choices, so a switch's words still pick them.
        auto index = choice->choices.indexOf (valueText, true);
        bool isOn = false;
        double number = 0.0;
        // A name match wins over a number. "2.0" counts as index 2 if there are at least three
        // choices, while 1.5 or an index past the end is left for the error below.
        if (index < 0 && StrictNumberParsing::parseFiniteNumber (valueText, number) && number == std::floor (number)
            && number >= 0.0 && number < (double) choice->choices.size())
            index = (int) number;
        else if (index < 0 && choice == &parameters.downtune.engine && parseSwitch (valueText, isOn))
            index = isOn ? StripParameters::engineStudio : StripParameters::engineLive;

        if (index < 0)
            return juce::Result::fail (id + " takes " + describeChoices (*choice) + " (or 0 to "
                                       + juce::String (choice->choices.size() - 1) + "), not '" + valueText + "'");

        // With three choices, index 1 becomes 0.5.
        result.normalisedValue = choice->convertTo0to1 ((float) index);
        return juce::Result::ok();
    }

    const auto& range = parameter->getNormalisableRange();
    double value = 0.0;
    if (! StrictNumberParsing::parseFiniteNumber (valueText, value))
        return juce::Result::fail ("value of " + id + " is not a number: '" + valueText + "'");

    // Both ends of the range are allowed. The test comes before the conversion because
    // convertTo0to1() clamps, which would turn a value outside the range into the nearest end
    // without a message.
    if (value < (double) range.start || value > (double) range.end)
        return juce::Result::fail ("value of " + id + " must lie from " + formatNumber (range.start) + " to "
                                   + formatNumber (range.end) + ", not " + valueText);

    result.normalisedValue = range.convertTo0to1 ((float) value);
    return juce::Result::ok();
}
} // namespace

namespace ParameterSettings
{
juce::Result loadStateFile (QuorleBassStripAudioProcessor& processor, const juce::File& stateFile)
{
    juce::MemoryBlock blob;
    // The file is read into the blob before the processor is touched, so a failed read leaves the
    // current settings as they were.
    if (const auto result =
            BoundedFileReader::read (stateFile, StateBlobReader::maxBlobBytes, blob, BoundedFileReader::Links::follow);
        result.failed())
        return juce::Result::fail ("cannot read state file '" + stateFile.getFullPathName() + "' ("
                                   + result.getErrorMessage() + ")");

    // The processor ignores a foreign blob silently; here that would render with settings the user never chose.
    if (const auto result = processor.restoreState (blob.getData(), blob.getSize()); result.failed())
        return juce::Result::fail ("'" + stateFile.getFullPathName() + "' is not a state file of this processor ("
                                   + result.getErrorMessage() + ")");

    return juce::Result::ok();
}

juce::Result checkSetting (const StripParameters& parameters, const juce::String& setting)
{
    Setting parsed;
    return parseSetting (parameters, setting, parsed);
}

juce::Result applySetting (const StripParameters& parameters, const juce::String& setting)
{
    Setting parsed;
    const auto result = parseSetting (parameters, setting, parsed);
    // The parameter expects the normalised value, not the one in its own units. A setting that
    // failed to parse leaves it unchanged.
    if (result.wasOk())
        parsed.parameter->setValueNotifyingHost (parsed.normalisedValue);

    return result;
}

juce::String describeParameters (const StripParameters& parameters)
{
    constexpr int idWidth = 16, nameWidth = 18, rangeWidth = 28, defaultWidth = 10;

    // paddedRight() does not cut, so a text wider than its column pushes the later ones to the
    // right. trimEnd() removes the padding that is left when a parameter has no unit.
    auto line = [&] (const juce::String& id, const juce::String& name, const juce::String& range,
                     const juce::String& defaultValue, const juce::String& unit)
    {
        return (id.paddedRight (' ', idWidth) + name.paddedRight (' ', nameWidth) + range.paddedRight (' ', rangeWidth)
                + defaultValue.paddedRight (' ', defaultWidth) + unit)
                   .trimEnd()
             + "\n";
    };

    auto text = line ("ID", "NAME", "RANGE", "DEFAULT", "UNIT");

    for (const auto* ranged : parameters.inIndexOrder())
    {
        // Limits the name to 16 characters in a column of 18, so at least two spaces separate it
        // from the range.
        const auto name = ranged->getName (nameWidth - 2);

        if (isSwitch (*ranged))
        {
            text << line (ranged->getParameterID(), name, "off | on", ranged->getDefaultValue() > 0.5f ? "on" : "off",
                          ranged->getLabel());
            continue;
        }

        if (const auto* choice = asChoice (*ranged))
        {
            // getDefaultValue() is normalised, so it is converted back to an index first: with
            // three choices, 0.5 gives 1. Rounding absorbs small float errors in that conversion.
            text << line (
                ranged->getParameterID(), name, describeChoices (*choice),
                choice->choices[juce::roundToInt (ranged->convertFrom0to1 (ranged->getDefaultValue()))].toLowerCase(),
                ranged->getLabel());
            continue;
        }

        const auto& range = ranged->getNormalisableRange();
        auto rangeText = formatNumber (range.start) + " to " + formatNumber (range.end);
        // An interval of 0 means a continuous range, which has no step to show.
        if (range.interval > 0.0f)
            rangeText << ", step " << formatNumber (range.interval);

        text << line (ranged->getParameterID(), name, rangeText,
                      formatNumber (range.convertFrom0to1 (ranged->getDefaultValue())), ranged->getLabel());
    }

    return text;
}
} // namespace ParameterSettings
