#include "editor/TunerDisplay.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"
#include "processor/NoteNames.h"

#include <cmath>
#include <tuple>

using TunerDisplay = PanelWidgets::TunerDisplay;

namespace
{
constexpr float inTuneCents = 5.0f;

/** How far a frequency lies from its nearest equal-tempered note. */
struct PitchReading
{
    juce::String noteName;
    // Negative when the note is flat, positive when it is sharp.
    float cents = 0.0f;
    bool isInTune = false;
    int arrowCount = 0;
};

PitchReading readPitch (float frequencyHz, float referenceHz)
{
    PitchReading reading;
    reading.noteName = noteNameWithOctave (frequencyHz, referenceHz);
    reading.cents = centsFromNearestNote (frequencyHz, referenceHz);

    const auto deviation = std::abs (reading.cents);
    reading.isInTune = deviation <= inTuneCents;
    reading.arrowCount = reading.isInTune ? 0 : (deviation > 30.0f ? 3 : (deviation > 15.0f ? 2 : 1));
    return reading;
}

/** Everything the display draws from a frequency: two frequencies that give the same picture need no repaint. */
auto drawnReading (float frequencyHz, float referenceHz)
{
    const auto hasPitch = frequencyHz > 0.0f;
    const auto reading = hasPitch ? readPitch (frequencyHz, referenceHz) : PitchReading { "--" };
    return std::make_tuple (hasPitch, reading.noteName, TunerDisplay::formatCents (reading.cents), reading.isInTune,
                            reading.arrowCount, reading.cents > inTuneCents, reading.cents < 0.0f);
}

juce::Path triangle (float tipX, float baseX)
{
    juce::Path path;
    // Points left when tipX is below baseX, otherwise right. The tip's height of 62 is also the
    // centre of the round lamp that paint() draws.
    path.addTriangle (tipX, 62.0f, baseX, 55.0f, baseX, 69.0f);
    return path;
}
} // namespace

TunerDisplay::TunerDisplay()
{
    // Clicks pass through to whatever lies behind the display.
    setInterceptsMouseClicks (false, false);
}

void TunerDisplay::setFrequency (float hz)
{
    // A reading that moves by less than the display shows keeps the picture, so it is not repainted.
    if (hz == frequency)
        return;

    const auto changesPicture = drawnReading (hz, referenceHz) != drawnReading (frequency, referenceHz);
    frequency = hz;

    if (changesPicture)
        repaint();
}

void TunerDisplay::setReference (float newReferenceHz)
{
    if (newReferenceHz == referenceHz)
        return;

    referenceHz = newReferenceHz;
    repaint();
}

juce::String TunerDisplay::formatCents (float cents)
{
    // One decimal and the unit, and a sign on either side of the note; a reading that rounds to zero has none.
    const auto text = juce::String (cents, 1);
    if (text == "0.0" || text == "-0.0")
        return "0.0 ct";
    return (cents > 0.0f ? "+" + text : text) + " ct";
}

void TunerDisplay::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto centreX = width * 0.5f;

    g.setColour (Palette::caption);
    g.setFont (boldFont (10.0f));
    g.drawText ("INPUT", juce::Rectangle<float> (0.0f, 0.0f, width, juce::jmin (height, 14.0f)),
                juce::Justification::centred, true);

    const auto hasPitch = frequency > 0.0f;
    const auto reading = hasPitch ? readPitch (frequency, referenceHz) : PitchReading { "--" };

    g.setColour (hasPitch && reading.isInTune ? Palette::green : Palette::brightText);
    g.setFont (boldFont (26.0f));
    g.drawText (reading.noteName, juce::Rectangle<float> (0.0f, 14.0f, width, 30.0f), juce::Justification::centred,
                true);

    // The deviation in cents to the right of the note, in the hint's colour; the widest ("+12.5 ct") keeps
    // clear of the widest note with its octave ("C#2").
    if (hasPitch)
    {
        g.setColour (reading.isInTune ? Palette::green : Palette::accent);
        g.setFont (boldFont (11.0f));
        g.drawText (formatCents (reading.cents), juce::Rectangle<float> (width - 48.0f, 22.0f, 46.0f, 16.0f),
                    juce::Justification::centredRight, true);
    }

    // Outermost arrows light first; a sharp note lights the left-pointing ones (tune down).
    for (int i = 0; i < 3; ++i)
    {
        const auto offset = 15.0f * (float) i;
        const auto isLitPair = hasPitch && i < reading.arrowCount;

        g.setColour (isLitPair && reading.cents > inTuneCents ? Palette::accent : Palette::unlitLamp);
        g.fillPath (triangle (12.0f + offset, 22.0f + offset));

        g.setColour (isLitPair && reading.cents < -inTuneCents ? Palette::accent : Palette::unlitLamp);
        g.fillPath (triangle (width - 12.0f - offset, width - 22.0f - offset));
    }

    g.setColour (hasPitch && reading.isInTune ? Palette::green : Palette::dimText);
    g.fillEllipse (centreX - 5.0f, 57.0f, 10.0f, 10.0f);

    const auto hintArea = juce::Rectangle<float> (0.0f, 76.0f, width, 16.0f);

    if (hasPitch)
    {
        g.setColour (reading.isInTune ? Palette::green : Palette::accent);
        g.setFont (boldFont (9.0f));
        g.drawText (reading.isInTune ? "IN TUNE" : (reading.cents < 0.0f ? "TUNE UP" : "TUNE DOWN"), hintArea,
                    juce::Justification::centred, true);
    }
    else
    {
        g.setColour (Palette::dimText);
        g.setFont (9.0f);
        g.drawText ("PLAY A NOTE", hintArea, juce::Justification::centred, true);
    }
}
