/*
 * Tests the editor as a user would see it: child components are found by type and order,
 * parameters or the processor's published values are changed, the fixture ticks the editor, and
 * the result is read from component state or from a painted image. Text is checked by painting the
 * expected string over the expected background and comparing pixels, so positions, fonts and
 * colours here have to agree with the panel's layout. The order of steps matters: set values,
 * tick, then paint. Some tests run audio through the processor first, so that the tuner and
 * latency read-outs show what it worked out itself.
 */
#include "MouseTestHelpers.h"
#include "PaintTestHelpers.h"
#include "PanelTestFixtures.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace PaintTestHelpers;

namespace
{
// The fill of a section frame whose switch is on. It also serves as the background of reference
// texts, whose smoothed edges blend with what lies behind them.
const juce::Colour litFill { 0xff1b1f24 };
// The fill of a section frame whose switch is off.
const juce::Colour unlitFill { 0xff171a1e };

/** The panel, painted into images. */
class EditorFixture : public PanelFixture
{
protected:
    // The image is a snapshot, so a later change needs another tick and another call.
    juce::Image paintPanel() { return paintComponent (*editor); }
};

// Parallel to framePoints: switch i lights the frame at point i, so the two arrays must be
// reordered together.
const char* const sectionSwitches[] = { ParameterIds::downTuneOn, ParameterIds::gateOn, ParameterIds::compressorOn,
                                        ParameterIds::distortionOn, ParameterIds::eqOn };

/** A point inside each section frame, in the order above, that no child covers. */
const juce::Point<int> framePoints[] = { { 20, 250 }, { 212, 370 }, { 485, 370 }, { 20, 600 }, { 330, 450 } };

// In the order in which the editor's sliders are found. Tests use the positions as indices: 0 to 2
// gate, 3 to 5 compressor, 6 to 8 distortion, 9 to 12 equaliser, 13 output.
const char* const knobParameters[] = {
    ParameterIds::gateThreshold, ParameterIds::gateRelease, ParameterIds::gateGain, ParameterIds::compThreshold,
    ParameterIds::compRatio,     ParameterIds::compGain,    ParameterIds::drive,    ParameterIds::mix,
    ParameterIds::distGain,      ParameterIds::bass,        ParameterIds::lowMid,   ParameterIds::middle,
    ParameterIds::treble,        ParameterIds::output,
};

// Parallel to knobParameters. GAIN occurs three times and THRESHOLD twice, so only the position
// tells which knob a caption belongs to.
const char* const knobCaptions[] = { "THRESHOLD", "RELEASE", "GAIN", "THRESHOLD", "RATIO",  "GAIN",   "DRIVE",
                                     "MIX",       "GAIN",    "BASS", "LOW MID",   "MIDDLE", "TREBLE", "OUTPUT" };
} // namespace

TEST_F (EditorFixture, hasTheFixedPanelSize)
{
    // The reference images and pixel positions in the other tests assume this size.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 760, 720));
    EXPECT_FALSE (editor->isResizable());
}

TEST_F (EditorFixture, eachFrameIsLitByItsOwnSwitchOnly)
{
    // Five rounds with one section on in each, and five frames looked at per round.
    for (size_t lit = 0; lit < std::size (sectionSwitches); ++lit)
    {
        SCOPED_TRACE (sectionSwitches[lit]);

        // Sets the off switches too, so nothing carries over from the round before.
        for (size_t i = 0; i < std::size (sectionSwitches); ++i)
            setSwitch (sectionSwitches[i], i == lit);

        // The tuner switch is in the downtune frame but never lights it.
        setSwitch (ParameterIds::tunerOn, true);
        tick();
        const auto image = paintPanel();

        for (size_t i = 0; i < std::size (framePoints); ++i)
        {
            SCOPED_TRACE ("frame " + juce::String ((int) i));
            EXPECT_EQ (hex (image.getPixelAt (framePoints[i].x, framePoints[i].y)),
                       hex (i == lit ? litFill : unlitFill));
        }

        // The recorder frame inside the equaliser frame is always lit.
        EXPECT_EQ (hex (image.getPixelAt (335, 600)), hex (litFill));
    }
}

// Checks the binding in both directions, from parameter to knob and from knob to parameter, then
// the captions.
TEST_F (EditorFixture, knobsAreBoundToTheirParametersInOrder)
{
    const auto sliders = childrenOfType<juce::Slider>();
    // Guards the indexing below, which walks both lists with one index.
    ASSERT_EQ (sliders.size(), std::size (knobParameters));

    for (size_t i = 0; i < sliders.size(); ++i)
    {
        SCOPED_TRACE (knobParameters[i]);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor->apvts.getParameter (knobParameters[i]));
        ASSERT_NE (parameter, nullptr);

        // Parameters take normalised values from 0 to 1 while sliders hold real units, hence the
        // conversion in the comparison.
        parameter->setValueNotifyingHost (0.3f);
        EXPECT_FLOAT_EQ ((float) sliders[i]->getValue(), parameter->convertFrom0to1 (0.3f));
        EXPECT_FLOAT_EQ ((float) sliders[i]->getMinimum(), parameter->getNormalisableRange().start);
        EXPECT_FLOAT_EQ ((float) sliders[i]->getMaximum(), parameter->getNormalisableRange().end);

        // Turning the knob moves the parameter.
        sliders[i]->setValue (parameter->convertFrom0to1 (0.7f), juce::sendNotificationSync);
        // Leaves a little room, as a range with a step may round the value on its way through.
        EXPECT_NEAR (parameter->getValue(), 0.7f, 0.01f);

        EXPECT_EQ (sliders[i]->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (sliders[i]->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (sliders[i]->isTextBoxEditable());
    }

    const auto labels = childrenOfType<juce::Label>();
    // There may be more labels than captions, but the knob captions have to come first, in knob
    // order.
    ASSERT_GE (labels.size(), std::size (knobCaptions));

    for (size_t i = 0; i < std::size (knobCaptions); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (labels[i]->getText(), juce::String (knobCaptions[i]));
        // The caption sits centred under its knob.
        EXPECT_EQ (labels[i]->getBounds().getCentreX(), sliders[i]->getBounds().getCentreX());
        // Allows the caption to start up to 2 pixels above or below the knob's lower edge.
        EXPECT_NEAR (labels[i]->getY(), sliders[i]->getBottom(), 2);
    }
}

// Switches one section off at a time with the other three on, which shows both that its own
// controls dim and that its neighbours' do not.
TEST_F (EditorFixture, switchingASectionOffDimsAndDisablesItsKnobsAndMeters)
{
    struct Section
    {
        // The knob range is inclusive and indexes knobParameters, the sliders and the labels
        // alike.
        const char* parameterId;
        int firstKnob;
        int lastKnob;
    };

    const Section sections[] = { { ParameterIds::gateOn, 0, 2 },
                                 { ParameterIds::compressorOn, 3, 5 },
                                 { ParameterIds::distortionOn, 6, 8 },
                                 { ParameterIds::eqOn, 9, 12 } };

    const auto sliders = childrenOfType<juce::Slider>();
    const auto labels = childrenOfType<juce::Label>();
    const auto meters = childrenOfType<QuorleBassStripAudioProcessorEditor::LevelMeter>();
    ASSERT_EQ (sliders.size(), 14u);
    ASSERT_EQ (meters.size(), 3u); // gate, compressor input, gain reduction

    for (const auto& off : sections)
    {
        SCOPED_TRACE (off.parameterId);

        // Entries are compared by address, so exactly the one that off refers to is switched off.
        for (const auto& s : sections)
            setSwitch (s.parameterId, &s != &off);

        tick();

        for (const auto& s : sections)
        {
            const auto isOn = &s != &off;

            for (int i = s.firstKnob; i <= s.lastKnob; ++i)
            {
                SCOPED_TRACE (knobParameters[i]);
                EXPECT_EQ (sliders[(size_t) i]->isEnabled(), isOn);
                // JUCE keeps a component's alpha in 8 bits, so 0.35 reads back as 89/255, about
                // 0.349; the tolerance covers that.
                EXPECT_NEAR (sliders[(size_t) i]->getAlpha(), isOn ? 1.0f : 0.35f, 0.005f);
                EXPECT_NEAR (labels[(size_t) i]->getAlpha(), isOn ? 1.0f : 0.35f, 0.005f);
                // The caption is dimmed by its alpha alone and stays enabled.
                EXPECT_TRUE (labels[(size_t) i]->isEnabled());
            }
        }

        // OUTPUT, the strip's output gain, stays live whichever section is off.
        EXPECT_TRUE (sliders[13]->isEnabled());
        EXPECT_FLOAT_EQ (sliders[13]->getAlpha(), 1.0f);
        EXPECT_FLOAT_EQ (labels[13]->getAlpha(), 1.0f);

        // Compares pointers, not text, which works because the table above holds these same
        // constants.
        const auto gateOn = off.parameterId != ParameterIds::gateOn;
        const auto compressorOn = off.parameterId != ParameterIds::compressorOn;
        // Meters dim further than knobs, to 0.25. Meter 0 goes with the gate, 1 and 2 with the
        // compressor.
        EXPECT_NEAR (meters[0]->getAlpha(), gateOn ? 1.0f : 0.25f, 0.005f);
        EXPECT_NEAR (meters[1]->getAlpha(), compressorOn ? 1.0f : 0.25f, 0.005f);
        EXPECT_NEAR (meters[2]->getAlpha(), compressorOn ? 1.0f : 0.25f, 0.005f);
    }

    // A dimmed knob is drawn fainter: the TREBLE knob's pixels lose contrast against the frame.
    setSwitch (ParameterIds::eqOn, true);
    tick();
    const auto litImage = paintPanel();
    setSwitch (ParameterIds::eqOn, false);
    tick();
    const auto dimImage = paintPanel();
    // Keeps the upper 58 pixels of the slider, away from the text box at its bottom.
    const auto knobArea = sliders[12]->getBounds().withHeight (58);
    EXPECT_GT (countPixels (litImage, knobArea, juce::Colour (0xffe5a536)), 20);
    // At reduced alpha the knob's colour mixes with the frame behind it, so the pure colour no
    // longer turns up.
    EXPECT_EQ (countPixels (dimImage, knobArea, juce::Colour (0xffe5a536)), 0);
}

// Downtune lowers the note by a half step, so the note shown is the one heard after the strip, not
// the one played.
TEST_F (EditorFixture, outputNoteShowsTheNoteLeavingTheStrip)
{
    struct Case
    {
        // The expected colour goes with the downtune switch, whether or not there is a note.
        bool downtune;
        float tunerHz;
        const char* note;
        juce::uint32 colour;
    };

    // 110 Hz is A2 and reads Ab2 when tuned down. 32.7 Hz is C1, so its half step down crosses
    // into the octave below and reads B0. A frequency of 0 stands for no note. The tuned-down
    // cases use flats and the plain ones sharps.
    const Case cases[] = {
        { false, 110.0f, "A2", 0xfff0f1f2 }, { true, 110.0f, "Ab2", 0xffffc247 },  { false, 0.0f, "--", 0xfff0f1f2 },
        { true, 0.0f, "--", 0xffffc247 },    { true, 41.2f, "Eb1", 0xffffc247 },   { false, 41.2f, "E1", 0xfff0f1f2 },
        { true, 32.7f, "B0", 0xffffc247 },   { false, 185.0f, "F#3", 0xfff0f1f2 },
    };

    // The note is drawn only while the tuner is on.
    setSwitch (ParameterIds::tunerOn, true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tunerHz) + " Hz, downtune " + (c.downtune ? "on" : "off"));
        setSwitch (ParameterIds::downTuneOn, c.downtune);
        // Written straight into the published value, so no audio has to be processed.
        processor->tunerFrequency = c.tunerHz;
        tick();
        const auto image = paintPanel();
        // The note lies in the downtune frame, whose fill changes with the switch; the reference
        // needs the same one behind its letters.
        const auto frameFill = c.downtune ? litFill : unlitFill;

        const auto note = referenceText (760, 720, frameFill, c.note, juce::Colour (c.colour), boldFont (27.0f),
                                         { 30.0f, 331.0f, 150.0f, 30.0f });
        // No pixel may differ, so a wrong glyph, colour or offset all show up.
        EXPECT_EQ (countDifferentPixels (image, note, { 30, 331, 150, 30 }), 0);

        const auto caption = referenceText (760, 720, frameFill, "OUTPUT", juce::Colour (0xff777f89), boldFont (11.0f),
                                            { 30.0f, 316.0f, 150.0f, 16.0f });
        // Compares rows 327 to 330 only. The caption's box reaches down to row 331, where the
        // note's area begins.
        EXPECT_EQ (countDifferentPixels (image, caption, { 30, 327, 150, 4 }), 0);
    }
}

// The frequency stays at 110 Hz throughout, so the two images differ only through the tuner
// switch.
TEST_F (EditorFixture, tunerReadOutFollowsTheTunerSwitch)
{
    processor->tunerFrequency = 110.0f;
    setSwitch (ParameterIds::downTuneOn, true);

    setSwitch (ParameterIds::tunerOn, false);
    tick();
    const auto offImage = paintPanel();
    // Neither the read-out nor the OUTPUT note is drawn: the frame shows through.
    EXPECT_EQ (countPixelsOtherThan (offImage, { 30, 246, 150, 110 }, litFill), 0);

    setSwitch (ParameterIds::tunerOn, true);
    tick();
    const auto onImage = paintPanel();
    // The read-out's green "A" and lamp, in tune.
    EXPECT_GT (countPixels (onImage, { 30, 240, 150, 30 }, juce::Colour (0xff45c95a)), 20);
    // The lamp is looked for at (105, 288), in the horizontal middle of the 150-pixel-wide
    // read-out.
    EXPECT_EQ (hex (onImage.getPixelAt (30 + 75, 226 + 62)), hex (juce::Colour (0xff45c95a)));
}

// Takes the whole path from audio to pixels: a sine is processed in blocks, the processor finds
// its pitch, and one tick shows it.
TEST_F (EditorFixture, tunerReadOutShowsAPlayedNoteInTune)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    // Comes before the first block, so that the processor knows the rate the sine is made for.
    processor->prepareToPlay (sampleRate, blockSize);
    setSwitch (ParameterIds::tunerOn, true);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Runs 188 blocks, 48128 samples, just over a second of sound.
    for (int start = 0; start < (int) sampleRate; start += blockSize)
    {
        // processBlock works in place, so the last block's output has to go before the next input
        // is written; it also leaves the second channel silent.
        buffer.clear();

        // The phase is taken from the running sample number start + i, so the sine goes on without
        // a jump at block borders.
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (
                0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 110.0 * (start + i) / sampleRate));

        processor->processBlock (buffer, midi);
    }

    tick();
    const auto image = paintPanel();

    // The note, and beside it its deviation: a steady sine reads within a twentieth of a cent.
    const auto note = tunerReading (unlitFill, "A2", juce::Colour (0xff45c95a), "0.0 ct", juce::Colour (0xff45c95a));
    // The reference is painted over the unlit fill, so this relies on downtune being off by
    // default.
    EXPECT_EQ (countDifferentPixels (image, note, tunerReadingArea), 0);

    const auto hint = referenceText (760, 720, unlitFill, "IN TUNE", juce::Colour (0xff45c95a), boldFont (9.0f),
                                     { 30.0f, 302.0f, 150.0f, 16.0f });
    EXPECT_EQ (countDifferentPixels (image, hint, { 30, 302, 150, 16 }), 0);
}

TEST_F (EditorFixture, metersFollowThePublishedLevelsWithBallistics)
{
    const auto meters = childrenOfType<QuorleBassStripAudioProcessorEditor::LevelMeter>();
    // Meter 0, the gate's, is the one that shows the input level.
    ASSERT_EQ (meters.size(), 3u);

    // One tick towards 0 dB from -80 rises by 65 %: -28 dB, a green bar reaching 52/80 of the inner height.
    processor->inputLevelDb = 0.0f;
    // Exactly one tick, as a further one would move the bar again.
    tick();
    auto image = paintComponent (*meters[0]);
    // The scale runs from row 199 at -80 dB up 175 rows to 0 dB. For -28 dB that is 199 - 52/80 *
    // 175 = 85.25, rounded up to 86, so row 87 has to be green and row 84 empty.
    const auto expectedTop = 199.0f - (-28.0f + 80.0f) / 80.0f * 175.0f;
    EXPECT_EQ (hex (image.getPixelAt (20, (int) std::ceil (expectedTop) + 1)), hex (juce::Colour (0xff45c95a)));
    EXPECT_EQ (hex (image.getPixelAt (20, (int) std::ceil (expectedTop) - 2)), hex (juce::Colour (0xff0b0d10)));

    // Falling back is slower: 10 % per tick.
    processor->inputLevelDb = -80.0f;
    tick();
    image = paintComponent (*meters[0]);
    // The bar falls by a tenth of the 52 dB between -28 and -80, which is 5.2 dB, to -33.2 dB. Its
    // top is then at 96.625, rounded up to 97: row 98 is green, and row 95, inside the bar a tick
    // ago, is empty.
    const auto fallenTop = 199.0f - (-28.0f - 5.2f + 80.0f) / 80.0f * 175.0f;
    EXPECT_EQ (hex (image.getPixelAt (20, (int) std::ceil (fallenTop) + 1)), hex (juce::Colour (0xff45c95a)));
    EXPECT_EQ (hex (image.getPixelAt (20, (int) std::ceil (fallenTop) - 2)), hex (juce::Colour (0xff0b0d10)));

    // The gate meter's marker follows the gate threshold parameter (-55 dB by default).
    const auto markerY = 199.0f - (-55.0f + 80.0f) / 80.0f * 175.0f;
    // By the same scale -55 dB falls at 144.3, so row 144. Only a strong red part is asked for,
    // not an exact colour.
    EXPECT_GT (image.getPixelAt (7, (int) markerY).getFloatRed(), 0.5f);
}

TEST_F (EditorFixture, clipFlagReachesTheOutputMeter)
{
    processor->outputClipped = true;
    // The flag is set directly, without audio that clips; the tick carries it to the meter.
    tick();
    const auto image = paintPanel();
    const auto clip = referenceText (760, 720, litFill, "CLIP", juce::Colour (0xffff5c5c), boldFont (10.0f),
                                     { 375.0f, 671.0f, 64.0f, 18.0f }, juce::Justification::centredLeft);
    // No switch is set here, so the reference relies on the meter's surroundings being lit in the
    // default state.
    EXPECT_EQ (countDifferentPixels (image, clip, { 375, 671, 64, 18 }), 0);
}

// Needs no fixture, as the formatter is called on the class without an editor.
TEST (ElapsedTime, formatsMinutesAndSecondsOfATake)
{
    struct Case
    {
        int64_t frames;
        double sampleRateHz;
        const char* text;
    };

    // Seconds are cut, not rounded: 44099 frames at 44100 Hz still read 00:00. Minutes run on past
    // 59 instead of turning into hours, so 6000 s read 100:00. Rates below 1 Hz count as 1 Hz, so
    // 100 frames at 0.5 Hz are 100 s, or 01:40.
    const Case cases[] = {
        { 0, 44100.0, "00:00" },
        { 44099, 44100.0, "00:00" },
        { 44100, 44100.0, "00:01" },
        { 44100 * 59 + 44099, 44100.0, "00:59" },
        { 44100 * 187, 44100.0, "03:07" },
        { (int64_t) 48000 * 6000, 48000.0, "100:00" },
        { (int64_t) 96000 * 7500, 96000.0, "125:00" },
        { 100, 0.0, "01:40" }, // a rate of 0 counts as 1 Hz
        { 100, 0.5, "01:40" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (QuorleBassStripAudioProcessorEditor::formatElapsedTime (c.frames, c.sampleRateHz),
                   juce::String (c.text));
    }
}

//==============================================================================
TEST_F (EditorFixture, engineSelectorSitsUnderDownHalfStepIsBoundAndIsDimmedWithTheDowntune)
{
    using EngineSelector = QuorleBassStripAudioProcessorEditor::EngineSelector;
    // Visible, so that hit-testing finds the choices.
    editor->setVisible (true);
    // Exactly one selector is required before front() is used.
    const auto selectors = childrenOfType<EngineSelector>();
    ASSERT_EQ (selectors.size(), 1u);
    auto& selector = *selectors.front();
    juce::ToggleButton* downTune = nullptr;
    for (auto* button : childrenOfType<juce::ToggleButton>())
        if (button->getButtonText() == "DOWN 1/2 STEP")
            downTune = button;
    // The button is found by its caption, so a changed caption ends the test here.
    ASSERT_NE (downTune, nullptr);

    // Inside the downtune frame, right under DOWN 1/2 STEP, clear of every other child.
    EXPECT_EQ (downTune->getBounds(), juce::Rectangle<int> (35, 120, 140, 50));
    const auto bounds = selector.getBounds();
    EXPECT_TRUE (juce::Rectangle<int> (15, 85, 180, 300).contains (bounds));
    // The selector starts on the very row where the button ends, with no gap.
    EXPECT_EQ (bounds.getY(), downTune->getBottom());
    for (auto* child : editor->getChildren())
    {
        // Rectangles that only share an edge do not intersect, so the button right above passes
        // this check.
        if (child != &selector && child->isVisible())
        {
            EXPECT_FALSE (child->getBounds().intersects (bounds)) << child->getBounds().toString();
        }
    }

    // Three choices left to right, LIVE, SPECTRAL, STUDIO, each saying what it is for and what it costs.
    struct Choice
    {
        int engineIndex;
        const char* caption;
        std::vector<const char*> tooltipWords;
    };
    // Listed in panel order from left to right, which the position checks below depend on; the
    // engine indices need not rise in that order.
    const Choice choices[] { { StripParameters::engineLive, "LIVE", { "playing", "milliseconds" } },
                             { StripParameters::engineSpectral, "SPECTRAL", { "spectral", "21 ms" } },
                             { StripParameters::engineStudio, "STUDIO", { "re-amping", "mixing", "host", "85 ms" } } };
    // choiceBounds is relative to the selector, while clicks and pixels are addressed in editor
    // coordinates.
    const auto onPanel = [&] (int engineIndex)
    { return editor->getLocalArea (&selector, selector.choiceBounds (engineIndex)); };
    // Starts at the selector's left edge and moves to the right edge of the choice last seen, so a
    // choice that overlaps its neighbour or is out of order fails.
    auto previousRight = bounds.getX();
    for (const auto& choice : choices)
    {
        SCOPED_TRACE (choice.caption);
        EXPECT_EQ (EngineSelector::captionFor (choice.engineIndex), choice.caption);
        EXPECT_GE (onPanel (choice.engineIndex).getX(), previousRight);
        EXPECT_GE (onPanel (choice.engineIndex).getWidth(), 40);
        previousRight = onPanel (choice.engineIndex).getRight();
        const auto tooltip = EngineSelector::tooltipFor (choice.engineIndex);
        EXPECT_TRUE (tooltip.startsWith (choice.caption)) << tooltip;
        EXPECT_FALSE (tooltip.containsChar ('\n'));
        for (const auto* word : choice.tooltipWords)
            EXPECT_TRUE (tooltip.contains (word)) << tooltip;
    }
    // With the start at the left edge, this keeps the row of choices within the selector's width.
    EXPECT_LE (previousRight, bounds.getRight());

    // A click picks the engine; a change of the parameter (a preset, a host) lights its choice alone.
    setSwitch (ParameterIds::downTuneOn, true);
    // Downtune has to be on for the clicks, as the selector is disabled without it.
    tick();
    const auto accent = juce::Colour (0xffe5a536);
    // STUDIO comes first and last: should it be the engine in force at the start, the first click
    // would prove nothing, but the last one comes from LIVE.
    for (const auto& choice : { choices[2], choices[1], choices[0], choices[2] })
    {
        SCOPED_TRACE (choice.caption);
        // The hit component is the selector itself for each choice, so it works out from the
        // position which one was meant.
        EXPECT_EQ (MouseTestHelpers::clickAt (*editor, onPanel (choice.engineIndex).getCentre()), &selector);
        EXPECT_EQ (processor->parameters.downtune.engine.getIndex(), choice.engineIndex);
        EXPECT_EQ (selector.getChosenEngine(), choice.engineIndex);

        // The lit choice alone is filled with the accent: a pixel a little inside each choice's top left corner.
        const auto image = paintPanel();
        for (const auto& other : choices)
        {
            // Four pixels in from the corner, to stay clear of the choice's edge and of its
            // caption in the middle.
            const auto corner = onPanel (other.engineIndex).getTopLeft() + juce::Point<int> (4, 4);
            const auto isAccent = image.getPixelAt (corner.x, corner.y).getARGB() == accent.getARGB();
            EXPECT_EQ (isAccent, other.engineIndex == choice.engineIndex) << other.caption;
        }
    }

    // The parameter takes normalised values, so the engine index is converted first.
    processor->parameters.downtune.engine.setValueNotifyingHost (
        processor->parameters.downtune.engine.convertTo0to1 ((float) StripParameters::engineSpectral));
    // Read without a tick: the selector has to follow the parameter at once.
    EXPECT_EQ (selector.getChosenEngine(), StripParameters::engineSpectral);

    // Dimmed and disabled like a section's knobs while downtune is off; a click then changes nothing.
    for (const auto on : { false, true, false })
    {
        // The last round leaves downtune off, which the click below needs.
        setSwitch (ParameterIds::downTuneOn, on);
        tick();
        EXPECT_EQ (selector.isEnabled(), on);
        EXPECT_NEAR (selector.getAlpha(), on ? 1.0f : 0.35f, 0.01f);
    }
    // Aims at LIVE while SPECTRAL is chosen, so a click that got through would show in the
    // parameter.
    MouseTestHelpers::clickAt (*editor, onPanel (StripParameters::engineLive).getCentre());
    EXPECT_EQ (processor->parameters.downtune.engine.getIndex(), StripParameters::engineSpectral);
}

TEST_F (EditorFixture, latencyReadOutShowsTheEngineInForce)
{
    // Used three ways: to lay out the reference text, to find the tooltip's component and to limit
    // the pixel comparison.
    const juce::Rectangle<float> latencyArea { 25.0f, 362.0f, 160.0f, 18.0f };
    processor->prepareToPlay (48000.0, 256);
    setSwitch (ParameterIds::downTuneOn, true);

    // What a tooltip over the read-out says: for LIVE how far a held note drifts, for the others nothing more.
    juce::SettableTooltipClient* tooltipArea = nullptr;
    // The component is recognised by its exact bounds, so moving the read-out means changing
    // latencyArea as well.
    for (auto* child : editor->getChildren())
        if (child->getBounds() == latencyArea.toNearestInt())
            tooltipArea = dynamic_cast<juce::SettableTooltipClient*> (child);
    ASSERT_NE (tooltipArea, nullptr);

    // The LIVE latency is asked of the processor and turned from samples into milliseconds; below
    // 10 ms means fewer than 480 samples at 48 kHz.
    const auto liveMs = processor->engineLatencySamples (DowntuneStage::Engine::live) * 1000.0 / 48000.0;
    const auto liveText = "LATENCY: " + juce::String (liveMs, 1) + " ms";
    ASSERT_GT (liveMs, 0.0);
    ASSERT_LT (liveMs, 10.0);

    // With downtune off the app's dry path delays nothing, whatever the engine: 0 ms.
    struct Case
    {
        int engine;
        bool isOn;
        juce::String text;
    };
    // At 48 kHz 85.3 ms are 4096 samples and 21.3 ms are 1024. LIVE comes again at the end, to see
    // the read-out recover after downtune was off.
    for (const auto& [engine, isOn, text] : { Case { StripParameters::engineLive, true, liveText },
                                              Case { StripParameters::engineStudio, true, "LATENCY: 85.3 ms" },
                                              Case { StripParameters::engineSpectral, true, "LATENCY: 21.3 ms" },
                                              Case { StripParameters::engineSpectral, false, "LATENCY: 0.0 ms" },
                                              Case { StripParameters::engineLive, true, liveText } })
    {
        SCOPED_TRACE (text);
        setSwitch (ParameterIds::downTuneOn, isOn);
        auto& parameter = processor->parameters.downtune.engine;
        parameter.setValueNotifyingHost (parameter.convertTo0to1 ((float) engine));
        juce::AudioBuffer<float> block (2, 256);
        block.clear();
        juce::MidiBuffer midi;
        // A silent block runs between the parameter change and the tick, so the read-out is taken
        // after the processor has worked with the new settings.
        processor->processBlock (block, midi);
        tick();

        const auto expected = referenceText (760, 720, isOn ? litFill : unlitFill, text, juce::Colour (0xffaeb4bc),
                                             boldFont (10.0f), latencyArea);
        EXPECT_EQ (countDifferentPixels (paintPanel(), expected, latencyArea.toNearestInt()), 0);

        const auto tooltip = tooltipArea->getTooltip();
        // With downtune on, the tooltip must contain the figure after "LATENCY: ", such as "85.3
        // ms"; with it off, the whole text must match.
        EXPECT_TRUE (isOn ? tooltip.contains (text.fromFirstOccurrenceOf (": ", false, false))
                          : tooltip == "Nothing is delayed")
            << tooltip;
        const auto drift = juce::String (processor->maximumDelayMs.load(), 1) + " ms";
        // Works both ways: the drift has to be mentioned for LIVE with downtune on, and must be
        // missing in the other cases.
        EXPECT_EQ (tooltip.contains ("sustained note") && tooltip.contains (drift),
                   isOn && engine == StripParameters::engineLive)
            << tooltip;
    }
}
