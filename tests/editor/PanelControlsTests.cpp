/*
 * Drives the editor panel as a player would and checks the resulting parameters, component state
 * and pixels. Controls are found among the editor's children by caption, tooltip, type or text,
 * then clicked through hit-testing or given typed text. Changes made on the processor's side reach
 * the display through tick(), so a test sets its state, ticks and then looks or paints. Expected
 * pictures are drawn separately, at the size of the panel or of the component painted, and
 * compared inside one rectangle. The knob tests run once for each row of a table, on a fresh panel
 * each time.
 */
#include "MouseTestHelpers.h"
#include "PaintTestHelpers.h"
#include "PanelTestFixtures.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace PaintTestHelpers;
using MouseTestHelpers::clickAt;

namespace
{
// The two fills serve as backgrounds of reference images that are compared for equal ARGB values.
// If a fill differs from the panel's by a single step in one channel, the whole background counts
// as different.
const juce::Colour litFill { 0xff1b1f24 };
const juce::Colour unlitFill { 0xff171a1e };
const juce::Colour accent { 0xffe5a536 };

/** The panel, visible so that hit-testing finds its children; the timer is driven by hand. */
class PanelControls : public PanelFixture
{
protected:
    // The base class has to run first, since it creates the editor that is made visible here.
    void SetUp() override
    {
        PanelFixture::SetUp();
        editor->setVisible (true);
    }

    // The id must belong to an existing parameter, because the pointer found is dereferenced
    // without a check.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor->apvts.getParameter (id); }

    // getValue() is normalised to 0 to 1, and setSwitch writes 0 or 1, so the middle separates off
    // from on.
    bool isOn (const char* id) { return parameter (id).getValue() > 0.5f; }

    // Finds the slider by its tooltip, which starts with the parameter's name and a colon, as in
    // "Comp Gain: -12.0 dB to 18.0 dB". The colon keeps a longer name with the same beginning from
    // matching.
    juce::Slider& knob (const char* id)
    {
        for (auto* slider : childrenOfType<juce::Slider>())
            if (slider->getTooltip().startsWith (parameter (id).getName (100) + ":"))
                return *slider;

        // Records the failure and carries on, because a function that returns a reference cannot
        // use the fatal assertions, which return nothing. The first slider then stands in so the
        // caller has an object to work on.
        ADD_FAILURE() << "no knob for " << id;
        return *childrenOfType<juce::Slider>().front();
    }

    /** The text box of a knob, where a value is typed. */
    static juce::Label& valueBox (juce::Slider& slider)
    {
        // A JUCE slider keeps its text box as a child Label, so the box is reached through the
        // slider's children and not the editor's.
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;

        ADD_FAILURE() << "knob without a value box";
        return *dynamic_cast<juce::Label*> (slider.getChildren().getFirst());
    }
};

// Gives nullptr both when no button has the caption and when the button that has it is of another
// class, so callers assert on the result before using it.
QuorleBassStripAudioProcessorEditor::SectionToggleButton* switchCaptioned (const std::vector<juce::ToggleButton*>& all,
                                                                           const juce::String& caption)
{
    for (auto* button : all)
        if (button->getButtonText() == caption)
            return dynamic_cast<QuorleBassStripAudioProcessorEditor::SectionToggleButton*> (button);

    return nullptr;
}
} // namespace

//==============================================================================
TEST_F (PanelControls, everyPixelOfTheEqualizerSwitchTogglesIt)
{
    auto* eqSwitch = switchCaptioned (childrenOfType<juce::ToggleButton>(), "EQUALIZER");
    ASSERT_NE (eqSwitch, nullptr);
    // The bounds fix the ranges scanned below: 200 columns from 435 to 634 and 28 rows from 401 to
    // 428. If the layout moves, this assertion stops the test before the scan reports misleading
    // points.
    ASSERT_EQ (eqSwitch->getBounds(), juce::Rectangle<int> (435, 401, 200, 28));

    // The rows the EQ knobs' bounds overlap (from y = 422) belong to the switch, like all the others.
    for (int y = 401; y < 429; ++y)
        for (int x = 435; x < 635; ++x)
            if (editor->getComponentAt (x, y) != eqSwitch)
                FAIL() << "(" << x << ", " << y << ") does not reach the switch";

    // Real clicks on the bottom row, at both ends and in the middle, each toggle it.
    for (const auto x : { 435, 471, 534, 611, 634 })
    {
        // Each click is compared with the state just before it, so the starting state does not
        // matter. Columns 435 and 634 are the switch's first and last.
        SCOPED_TRACE (x);
        const auto wasOn = isOn (ParameterIds::eqOn);
        EXPECT_EQ (clickAt (*editor, { x, 428 }), eqSwitch);
        EXPECT_NE (isOn (ParameterIds::eqOn), wasOn);
    }

    // Just below the switch the knobs take their clicks again.
    EXPECT_EQ (editor->getComponentAt (453, 429), &knob (ParameterIds::lowMid));
    EXPECT_EQ (editor->getComponentAt (613, 440), &knob (ParameterIds::treble));
}

TEST_F (PanelControls, paintDrawsTheNoteTheTickStored)
{
    // The tuner is switched on and given 110 Hz before the tick, so that this one tick stores an A
    // for the paint to use.
    setSwitch (ParameterIds::tunerOn, true);
    processor->tunerFrequency = 110.0f;
    tick();

    // The reading changes between the tick and the paint: the paint still shows the tick's A, as the tuner
    // display above it does.
    processor->tunerFrequency = 82.41f;
    auto image = paintComponent (*editor);
    // This is the large note lower down on the panel; the tuner's own reading, with its cents,
    // sits in tunerReadingArea at y = 240. The two are compared separately and must agree.
    const auto noteArea = juce::Rectangle<float> (30.0f, 331.0f, 150.0f, 30.0f);
    const auto noteOf = [&] (const char* note)
    { return referenceText (760, 720, unlitFill, note, juce::Colour (0xfff0f1f2), boldFont (27.0f), noteArea); };
    // Both readings are in tune, so the tuner's note and deviation are green.
    const auto inputOf = [&] (const char* note, const char* cents)
    { return tunerReading (unlitFill, note, juce::Colour (0xff45c95a), cents, juce::Colour (0xff45c95a)); };

    EXPECT_EQ (countDifferentPixels (image, noteOf ("A"), noteArea.toNearestInt()), 0);
    EXPECT_EQ (countDifferentPixels (image, inputOf ("A", "0.0"), tunerReadingArea), 0);

    // The next tick takes the new reading for both.
    tick();
    // 82.41 Hz lies about 0.07 cents above the E at 82.407 Hz, which shows as +0.1 with one
    // decimal.
    image = paintComponent (*editor);
    EXPECT_EQ (countDifferentPixels (image, noteOf ("E"), noteArea.toNearestInt()), 0);
    EXPECT_EQ (countDifferentPixels (image, inputOf ("E", "+0.1"), tunerReadingArea), 0);
}

TEST_F (PanelControls, clickOnTheOutputMeterResetsClip)
{
    auto meters = childrenOfType<QuorleBassStripAudioProcessorEditor::OutputMeter>();
    ASSERT_EQ (meters.size(), 1u);
    auto& meter = *meters[0];
    EXPECT_EQ (meter.getTooltip(), "Click to reset");

    const auto valueArea = juce::Rectangle<int> (375, 671, 64, 18);
    const auto clipText = referenceText (760, 720, litFill, "CLIP", juce::Colour (0xffff5c5c), boldFont (10.0f),
                                         valueArea.toFloat(), juce::Justification::centredLeft);

    processor->outputLevelDb = -4.7f;
    processor->outputClipped = true;

    // Forty ticks with no click in between let the display run on, so a CLIP that went out by
    // itself within that time would fail the comparison below.
    for (int i = 0; i < 40; ++i)
        tick();

    ASSERT_EQ (countDifferentPixels (paintComponent (*editor), clipText, valueArea), 0);

    // Ticks alone keep CLIP lit; a click anywhere on the meter clears it at once.
    EXPECT_EQ (clickAt (*editor, { 360, 650 }), &meter);
    // No tick has run since the click, so the click itself must clear the processor's flag as well
    // as what the panel paints. Otherwise the next tick could light CLIP again from the flag.
    EXPECT_FALSE (processor->outputClipped.load());
    auto image = paintComponent (*editor);
    // Two views of the same change: more than 20 pixels differ from the CLIP picture, and none of
    // its exact red remains. What appears in its place is checked after the next tick.
    EXPECT_GT (countDifferentPixels (image, clipText, valueArea), 20);
    EXPECT_EQ (countPixels (image, valueArea, juce::Colour (0xffff5c5c)), 0);

    tick();
    // The level returns to the place where CLIP stood, with the same font and alignment but in
    // grey.
    const auto levelText = referenceText (760, 720, litFill, "-4.7 dB", juce::Colour (0xff777f89), boldFont (10.0f),
                                          valueArea.toFloat(), juce::Justification::centredLeft);
    EXPECT_EQ (countDifferentPixels (paintComponent (*editor), levelText, valueArea), 0);
}

//==============================================================================
namespace
{
/** A knob's value box: the text at the parameter's default, what its ends read, and how typed values land. */
struct KnobCase
{
    // Becomes the suffix of the generated test's name, so it must be unique in the table and made
    // of letters, digits or underscores.
    const char* name;
    const char* parameterId;
    const char* defaultText;
    const char* tooltip;
    const char* typedWithUnit;
    // The same value with the spacing changed. Where the display has no space before the unit, as
    // in "60%" and "4.5:1", this form adds one: "60 %" and "4.5 :1".
    const char* typedWithUnitUnspaced;
    const char* typedBare;
    // In the parameter's own unit, not normalised: 320 means 320 ms. It must differ from the
    // default, or the typing test stops at its assertion.
    float typedValue;
};

// GoogleTest finds this function by its argument's namespace and uses it to print a failing case
// by name; without it the struct would be printed as raw bytes.
void PrintTo (const KnobCase& knobCase, std::ostream* os)
{
    *os << knobCase.name;
}

const KnobCase knobCases[] = {
    { "gateThreshold", ParameterIds::gateThreshold, "-55.0 dB", "Gate Threshold: -80.0 dB to -10.0 dB", "-42.5 dB",
      "-42.5dB", "-42.5", -42.5f },
    { "gateRelease", ParameterIds::gateRelease, "150 ms", "Gate Release: 20 ms to 500 ms", "320 ms", "320ms", "320",
      320.0f },
    { "gateGain", ParameterIds::gateGain, "0.0 dB", "Gate Gain: -24.0 dB to 12.0 dB", "-3.5 dB", "-3.5dB", "-3.5",
      -3.5f },
    { "compThreshold", ParameterIds::compThreshold, "-30.0 dB", "Comp Threshold: -60.0 dB to 0.0 dB", "-18.0 dB",
      "-18dB", "-18", -18.0f },
    { "compRatio", ParameterIds::compRatio, "3.0:1", "Comp Ratio: 1.0:1 to 20.0:1", "4.5:1", "4.5 :1", "4.5", 4.5f },
    { "compGain", ParameterIds::compGain, "2.0 dB", "Comp Gain: -12.0 dB to 18.0 dB", "6.0 dB", "6dB", "6", 6.0f },
    { "drive", ParameterIds::drive, "5.0 dB", "Drive: 0.0 dB to 24.0 dB", "12.3 dB", "12.3dB", "12.3", 12.3f },
    { "mix", ParameterIds::mix, "25%", "Distortion Mix: 0% to 100%", "60%", "60 %", "60", 60.0f },
    { "distGain", ParameterIds::distGain, "0.0 dB", "Distortion Gain: -18.0 dB to 12.0 dB", "-9.0 dB", "-9dB", "-9",
      -9.0f },
    { "bass", ParameterIds::bass, "0.0 dB", "Bass: -12.0 dB to 12.0 dB", "4.2 dB", "4.2dB", "4.2", 4.2f },
    { "lowMid", ParameterIds::lowMid, "0.0 dB", "Low Mid: -12.0 dB to 12.0 dB", "-2.0 dB", "-2dB", "-2", -2.0f },
    { "middle", ParameterIds::middle, "0.0 dB", "Middle: -12.0 dB to 12.0 dB", "1.5 dB", "1.5dB", "1.5", 1.5f },
    { "treble", ParameterIds::treble, "0.0 dB", "Treble: -12.0 dB to 12.0 dB", "-7.7 dB", "-7.7dB", "-7.7", -7.7f },
    { "output", ParameterIds::output, "0.0 dB", "Output: -24.0 dB to 12.0 dB", "-6.5 dB", "-6.5dB", "-6.5", -6.5f },
};

// Joins the panel fixture with a table row, so a test body can use knob() and parameter() together
// with GetParam().
class KnobValueBox : public PanelControls,
                     public ::testing::WithParamInterface<KnobCase>
{
};
} // namespace

TEST_P (KnobValueBox, showsItsUnitWhereItFitsAndNamesItsRange)
{
    const auto& c = GetParam();
    auto& slider = knob (c.parameterId);
    auto& box = valueBox (slider);

    EXPECT_EQ (box.getText(), c.defaultText);
    EXPECT_EQ (slider.getTooltip(), c.tooltip);

    // Every value the knob can show fits the 72-pixel box whole, unit included.
    const auto room = (float) box.getBorderSize().subtractedFrom (box.getLocalBounds()).getWidth();
    EXPECT_EQ (box.getWidth(), 72);

    // Tries both ends of the range and a value between them. The text is asked of the slider
    // directly, so neither the knob nor the parameter moves.
    for (const auto proportion : { 0.0f, 0.37f, 1.0f })
    {
        const auto text = slider.getTextFromValue (parameter (c.parameterId).convertFrom0to1 (proportion));
        SCOPED_TRACE (text);
        EXPECT_LE (box.getFont().getStringWidthFloat (text), room);
    }
}

TEST_P (KnobValueBox, typedValueLandsWithOrWithoutItsUnit)
{
    const auto& c = GetParam();
    auto& slider = knob (c.parameterId);
    auto& box = valueBox (slider);
    auto& target = parameter (c.parameterId);

    for (const auto* typed : { c.typedWithUnit, c.typedWithUnitUnspaced, c.typedBare })
    {
        SCOPED_TRACE (typed);
        // Back to the default before each spelling. Otherwise the second and third would find the
        // value already in place and pass even if their text were ignored. The assertion after it
        // confirms that the starting value differs.
        target.setValueNotifyingHost (target.getDefaultValue());
        ASSERT_NE (target.convertFrom0to1 (target.getValue()), c.typedValue);

        // What the box does with text a player typed and confirmed.
        box.setText (typed, juce::sendNotificationSync);

        // The synchronous notification has run the label's listeners by now, so no tick or message
        // loop is needed. The small tolerance allows for rounding in the conversion to 0 to 1 and
        // back.
        EXPECT_NEAR (target.convertFrom0to1 (target.getValue()), c.typedValue, 1.0e-3f);
        // The box does not keep the text as typed but shows the value in the knob's own format,
        // unit included, whichever of the three spellings was used.
        EXPECT_EQ (box.getText(), slider.getTextFromValue (c.typedValue));
    }
}

INSTANTIATE_TEST_SUITE_P (Knobs, KnobValueBox, ::testing::ValuesIn (knobCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
TEST_F (PanelControls, dimmedKnobStillShowsItsValueArc)
{
    auto& output = knob (ParameterIds::output);
    // Keeps the top 58 rows of the knob's bounds, so that whatever is drawn below them stays out
    // of the pixel count.
    const auto rotary = output.getBounds().withHeight (58);

    // The accent arc dimmed to 35 % over the unlit frame.
    const auto dimmedArc = unlitFill.overlaidWith (accent.withAlpha (0.35f));
    const auto countArcPixels = [&] (const juce::Image& image)
    {
        int count = 0;

        for (int y = rotary.getY(); y < rotary.getBottom(); ++y)
            for (int x = rotary.getX(); x < rotary.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Blending rounds each channel, so a difference of up to 3 still counts as the
                // arc's colour. The target is about (95, 75, 38): red, for instance, is 23 + 0.35
                // * (229 - 23) = 95.
                const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 3; };

                if (near (p.getRed(), dimmedArc.getRed()) && near (p.getGreen(), dimmedArc.getGreen())
                    && near (p.getBlue(), dimmedArc.getBlue()))
                    ++count;
            }

        return count;
    };

    // With the equalizer off the output knob is disabled, which is the state this test needs. The
    // tick inside the loop brings it to the panel, and isEnabled() is asserted before any pixel is
    // counted.
    setSwitch (ParameterIds::eqOn, false);

    // The arc's length follows the value: none at the bottom of the range, the whole track at the top.
    int previous = -1;

    for (const auto proportion : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (proportion);
        parameter (ParameterIds::output).setValueNotifyingHost (proportion);
        tick();
        ASSERT_FALSE (output.isEnabled());
        const auto count = countArcPixels (paintComponent (*editor));

        // Up to 9 stray pixels of a similar colour are accepted at the bottom of the range. From
        // there each count must beat the one before by more than 50: after 4 at the bottom, the
        // middle needs at least 55.
        if (proportion == 0.0f)
            EXPECT_LT (count, 10);
        else
            EXPECT_GT (count, previous + 50);

        previous = count;
    }
}

//==============================================================================
namespace
{
// Finds the tuner's reference value by the "A4 " its text starts with, or gives nullptr. The
// knobs' value boxes are not in the list, as they are children of the sliders and not of the
// editor.
juce::Label* referenceLabel (const std::vector<juce::Label*>& labels)
{
    for (auto* label : labels)
        if (label->getText().startsWith ("A4 "))
            return label;

    return nullptr;
}
} // namespace

TEST_F (PanelControls, muteSwitchSitsUnderTunerAndIsDimmedWhileTheTunerIsOff)
{
    auto* mute = switchCaptioned (childrenOfType<juce::ToggleButton>(), "MUTE");
    ASSERT_NE (mute, nullptr);
    EXPECT_EQ (mute->getBounds(), juce::Rectangle<int> (30, 226, 50, 14));

    // A click reaches it over the tuner read-out and switches the parameter.
    setSwitch (ParameterIds::tunerOn, true);
    tick();
    EXPECT_FLOAT_EQ (mute->getAlpha(), 1.0f);
    // The point is the centre of the switch, 30 + 25 and 226 + 7. Getting the switch back from the
    // click shows that nothing else covers it there.
    EXPECT_EQ (clickAt (*editor, { 55, 233 }), mute);
    EXPECT_TRUE (isOn (ParameterIds::tunerMute));

    // Lit: a red lamp and the caption in bright text, whole within the switch.
    const auto image = paintComponent (*mute);
    // The switch was painted by itself, so these coordinates count from its own top left corner
    // and not from the panel's.
    EXPECT_EQ (hex (image.getPixelAt (5, 7)), hex (juce::Colour (0xffff5c5c)));
    const auto caption =
        referenceText (50, 14, {}, "MUTE", juce::Colour (0xfff0f1f2), boldFont (9.0f), { 12.0f, 0.0f, 35.0f, 14.0f });
    // The compared area runs to the switch's right edge, 3 pixels beyond the 35 given to the text,
    // so those columns must be empty too.
    EXPECT_EQ (countDifferentPixels (image, caption, { 12, 0, 38, 14 }), 0);
    // drawText shortens text that is too wide with an ellipsis, and the reference picture would be
    // shortened in the same way. This check makes sure that the matching pictures show the whole
    // word.
    EXPECT_LE (boldFont (9.0f).getStringWidthFloat ("MUTE"), 35.0f);

    setSwitch (ParameterIds::tunerOn, false);
    tick();
    EXPECT_TRUE (mute->isVisible());
    // JUCE stores a component's alpha in 8 bits, so 0.35 comes back as a nearby multiple of 1/255;
    // the tolerance covers that step.
    EXPECT_NEAR (mute->getAlpha(), 0.35f, 0.005f);
}

TEST_F (PanelControls, referenceValueShowsA4AndTakesATypedPitch)
{
    auto* label = referenceLabel (childrenOfType<juce::Label>());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "A4 440.0");
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (120, 226, 60, 14));
    EXPECT_EQ (label->getTooltip(), "Tuner Reference: 430.0 Hz to 450.0 Hz");
    auto& reference = parameter (ParameterIds::tunerReference);

    struct Typed
    {
        const char* text;
        float referenceHz;
    };

    // Besides plain numbers, the entries cover the label's own prefix in either case, a unit, and
    // leading space. Values outside the range land on its nearer end, 500 at 450 and 100 at 430;
    // "sharp", with no number in it, ends at 430. " 445.04" lands on 445.0, one decimal being
    // kept.
    const Typed typed[] = { { "442", 442.0f },    { "A4 436.5", 436.5f }, { "441.2 Hz", 441.2f },
                            { "a4 432", 432.0f }, { "500", 450.0f },      { "100", 430.0f },
                            { "sharp", 430.0f },  { "", 430.0f },         { " 445.04", 445.0f } };

    for (const auto& t : typed)
    {
        SCOPED_TRACE (t.text);
        // What the label does with text a player typed and confirmed.
        label->setText (t.text, juce::sendNotificationSync);
        EXPECT_NEAR (reference.convertFrom0to1 (reference.getValue()), t.referenceHz, 1.0e-3f);
        // The label is rewritten in its own form straight away, without a tick: "442" becomes "A4
        // 442.0".
        EXPECT_EQ (label->getText(), "A4 " + juce::String (t.referenceHz, 1));
    }

    // A value set elsewhere (a host, a preset) shows after the next tick.
    reference.setValueNotifyingHost (reference.convertTo0to1 (447.3f));
    tick();
    EXPECT_EQ (label->getText(), "A4 447.3");

    // Drawn in the tuner block's caption colour at its small size.
    setSwitch (ParameterIds::tunerOn, true);
    tick();
    const auto image = paintComponent (*label);
    // The text area is the label's bounds less its border, since the label draws inside that. The
    // background stays transparent, as in the picture of the label alone.
    const auto text = referenceText (60, 14, {}, "A4 447.3", juce::Colour (0xff777f89), boldFont (9.0f),
                                     label->getBorderSize().subtractedFrom (label->getLocalBounds()).toFloat(),
                                     juce::Justification::centredRight);
    EXPECT_EQ (countDifferentPixels (image, text, { 0, 0, 60, 14 }), 0);
}

TEST_F (PanelControls, noteNamesAndCentsFollowTheReference)
{
    setSwitch (ParameterIds::tunerOn, true);
    auto& reference = parameter (ParameterIds::tunerReference);
    // setValueNotifyingHost expects 0 to 1, so the 450 Hz are converted first. Both the reference
    // and the frequency are in place before the one tick that reads them.
    reference.setValueNotifyingHost (reference.convertTo0to1 (450.0f));

    // 428.9 Hz is a flat A with A4 at 440 Hz, and an Ab 16.9 cents sharp with A4 at 450 Hz.
    processor->tunerFrequency = 428.9f;
    tick();
    const auto image = paintComponent (*editor);

    // At 16.9 cents off, the reading is no longer in the green used for pitches in tune: the note
    // is drawn in bright text and the deviation in the accent colour.
    const auto input = tunerReading (unlitFill, "Ab", juce::Colour (0xfff0f1f2), "+16.9", juce::Colour (0xffe5a536));
    EXPECT_EQ (countDifferentPixels (image, input, tunerReadingArea), 0);

    // The large note further down must follow the same reference. If it were still named against
    // 440 Hz, it would show A here.
    const auto output = referenceText (760, 720, unlitFill, "Ab", juce::Colour (0xfff0f1f2), boldFont (27.0f),
                                       { 30.0f, 331.0f, 150.0f, 30.0f });
    EXPECT_EQ (countDifferentPixels (image, output, { 30, 331, 150, 30 }), 0);
}
