#include "MouseTestHelpers.h"
#include "PaintTestHelpers.h"
#include "PanelTestFixtures.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    setSwitch (ParameterIds::tunerOn, true);
    processor->tunerFrequency = 110.0f;
    tick();

    // The reading changes between the tick and the paint: the paint still shows the tick's A, as the tuner
    // display above it does.
    processor->tunerFrequency = 82.41f;
    auto image = paintComponent (*editor);
    const auto noteArea = juce::Rectangle<float> (30.0f, 331.0f, 150.0f, 30.0f);
    const auto noteOf = [&] (const char* note)
    { return referenceText (760, 720, unlitFill, note, juce::Colour (0xfff0f1f2), boldFont (27.0f), noteArea); };
    // Both readings are in tune, so the tuner's note and deviation are green.
    const auto inputOf = [&] (const char* note, const char* cents)
    { return tunerReading (unlitFill, note, juce::Colour (0xff45c95a), cents, juce::Colour (0xff45c95a)); };

    EXPECT_EQ (countDifferentPixels (image, noteOf ("A2"), noteArea.toNearestInt()), 0);
    EXPECT_EQ (countDifferentPixels (image, inputOf ("A2", "0.0 ct"), tunerReadingArea), 0);

    // The next tick takes the new reading for both.
    tick();
    image = paintComponent (*editor);
    EXPECT_EQ (countDifferentPixels (image, noteOf ("E2"), noteArea.toNearestInt()), 0);
    EXPECT_EQ (countDifferentPixels (image, inputOf ("E2", "+0.1 ct"), tunerReadingArea), 0);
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
    // The name and the range, then what the knob does.
    EXPECT_TRUE (slider.getTooltip().startsWith (juce::String (c.tooltip) + " - ")) << slider.getTooltip();

    // Every value the knob can show fits the 72-pixel box whole, unit included.
    const auto room = (float) box.getBorderSize().subtractedFrom (box.getLocalBounds()).getWidth();
    EXPECT_EQ (box.getWidth(), 72);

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
    auto& treble = knob (ParameterIds::treble);
    const auto rotary = treble.getBounds().withHeight (58);

    // The accent arc dimmed to 35 % over the unlit frame.
    const auto dimmedArc = unlitFill.overlaidWith (accent.withAlpha (0.35f));
    const auto countArcPixels = [&] (const juce::Image& image)
    {
        int count = 0;

        for (int y = rotary.getY(); y < rotary.getBottom(); ++y)
            for (int x = rotary.getX(); x < rotary.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 3; };

                if (near (p.getRed(), dimmedArc.getRed()) && near (p.getGreen(), dimmedArc.getGreen())
                    && near (p.getBlue(), dimmedArc.getBlue()))
                    ++count;
            }

        return count;
    };

    setSwitch (ParameterIds::eqOn, false);

    // The arc's length follows the value: none at the bottom of the range, the whole track at the top.
    int previous = -1;

    for (const auto proportion : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (proportion);
        parameter (ParameterIds::treble).setValueNotifyingHost (proportion);
        tick();
        ASSERT_FALSE (treble.isEnabled());
        const auto count = countArcPixels (paintComponent (*editor));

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

TEST_F (PanelControls, muteSwitchSitsUnderTunerAtTheSmallestCaptionSize)
{
    auto* mute = switchCaptioned (childrenOfType<juce::ToggleButton>(), "MUTE");
    ASSERT_NE (mute, nullptr);
    EXPECT_EQ (mute->getBounds(), juce::Rectangle<int> (30, 226, 50, 14));

    // A click reaches it over the tuner read-out and switches the parameter.
    setSwitch (ParameterIds::tunerOn, true);
    tick();
    EXPECT_FLOAT_EQ (mute->getAlpha(), 1.0f);
    EXPECT_EQ (clickAt (*editor, { 55, 233 }), mute);
    EXPECT_TRUE (isOn (ParameterIds::tunerMute));

    // Lit: a red lamp and the caption in bright text at the panel's smallest caption size, whole within the
    // switch (the caption starts two thirds of a section switch's 20 pixels in).
    const auto image = paintComponent (*mute);
    EXPECT_EQ (hex (image.getPixelAt (6, 7)), hex (juce::Colour (0xffff5c5c)));
    const auto captionArea = juce::Rectangle<float> (40.0f / 3.0f, 0.0f, 50.0f - 50.0f / 3.0f, 14.0f);
    const auto caption = referenceText (50, 14, {}, "MUTE", juce::Colour (0xfff0f1f2), boldFont (10.0f), captionArea);
    EXPECT_EQ (countDifferentPixels (image, caption, { 12, 0, 38, 14 }), 0);
    EXPECT_LE (boldFont (10.0f).getStringWidthFloat ("MUTE"), captionArea.getWidth());

    // With the tuner off it stays as readable as any unlit switch.
    setSwitch (ParameterIds::tunerOn, false);
    tick();
    EXPECT_TRUE (mute->isVisible());
    EXPECT_FLOAT_EQ (mute->getAlpha(), 1.0f);
}

TEST_F (PanelControls, smallTunerControlsAreNoFainterThanOtherDimmedCaptions)
{
    // The brightest pixel of a text over the frame: how readable it is.
    const auto brightest = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        auto best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, image.getPixelAt (x, y).getPerceivedBrightness());
        return best;
    };

    // A dimmed knob caption: the EQ switched off dims BASS.
    setSwitch (ParameterIds::eqOn, false);
    setSwitch (ParameterIds::tunerMute, false);

    for (const auto tunerOn : { false, true })
    {
        SCOPED_TRACE (tunerOn ? "tuner on" : "tuner off");
        setSwitch (ParameterIds::tunerOn, tunerOn);
        tick();
        const auto image = paintComponent (*editor);
        const auto dimmedCaption = brightest (image, knob (ParameterIds::bass).getBounds().withY (502).withHeight (22));

        struct Control
        {
            const char* name;
            juce::Rectangle<int> textArea;
        };

        const Control controls[] = { { "MUTE", { 43, 226, 37, 14 } }, { "A4 box", { 120, 226, 60, 14 } } };

        for (const auto& control : controls)
        {
            SCOPED_TRACE (control.name);
            EXPECT_GE (brightest (image, control.textArea), dimmedCaption);
        }
    }

    auto* label = referenceLabel (childrenOfType<juce::Label>());
    ASSERT_NE (label, nullptr);
    EXPECT_GE (label->getFont().getHeight(), 10.0f);
}

TEST_F (PanelControls, referenceValueShowsA4AndTakesATypedPitch)
{
    auto* label = referenceLabel (childrenOfType<juce::Label>());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "A4 440.0");
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (120, 226, 60, 14));
    const juce::String tooltip ("Tuner Reference: 430.0 Hz to 450.0 Hz - the pitch of A4 that notes and cents are "
                                "reckoned from; click to type one");
    EXPECT_EQ (label->getTooltip(), tooltip);
    auto& reference = parameter (ParameterIds::tunerReference);

    struct Typed
    {
        const char* text;
        float referenceHz;
        bool isHeld; // outside the range: the box shows the range for a moment, the tooltip says so
    };

    const Typed typed[] = { { "442", 442.0f, false },     { "A4 436.5", 436.5f, false }, { "441.2 Hz", 441.2f, false },
                            { "a4 432", 432.0f, false },  { "500", 450.0f, true },       { "100", 430.0f, true },
                            { "sharp", 430.0f, false },   { "", 430.0f, false },         { " 445.04", 445.0f, false },
                            { "A4 450.04", 450.0f, true } };

    for (const auto& t : typed)
    {
        SCOPED_TRACE (t.text);
        // What the label does with text a player typed and confirmed.
        label->setText (t.text, juce::sendNotificationSync);
        EXPECT_NEAR (reference.convertFrom0to1 (reference.getValue()), t.referenceHz, 1.0e-3f);
        const auto shown = "A4 " + juce::String (t.referenceHz, 1);

        if (! t.isHeld)
        {
            EXPECT_EQ (label->getText(), shown);
            EXPECT_EQ (label->getTooltip(), tooltip);
            continue;
        }

        EXPECT_EQ (label->getText(), "A4 430-450");
        const auto held = "Held to " + juce::String (t.referenceHz, 1) + " Hz: A4 can be 430.0 to 450.0 Hz";
        EXPECT_EQ (label->getTooltip(), held);

        // The range stays for two and a half seconds of ticks, then the box shows the pitch it was held to;
        // the tooltip keeps the reason.
        for (int i = 0; i < 2500 / 33 - 1; ++i)
            tick();
        EXPECT_EQ (label->getText(), "A4 430-450");
        tick();
        EXPECT_EQ (label->getText(), shown);
        EXPECT_EQ (label->getTooltip(), held);
    }

    // A value set elsewhere (a host, a preset) shows after the next tick.
    reference.setValueNotifyingHost (reference.convertTo0to1 (447.3f));
    tick();
    EXPECT_EQ (label->getText(), "A4 447.3");

    // Drawn at the smallest caption size, in the status text's colour while the tuner is on.
    setSwitch (ParameterIds::tunerOn, true);
    tick();
    const auto image = paintComponent (*label);
    const auto text = referenceText (60, 14, {}, "A4 447.3", juce::Colour (0xffaeb4bc), boldFont (10.0f),
                                     label->getBorderSize().subtractedFrom (label->getLocalBounds()).toFloat(),
                                     juce::Justification::centredRight);
    EXPECT_EQ (countDifferentPixels (image, text, { 0, 0, 60, 14 }), 0);
}

TEST_F (PanelControls, noteNamesAndCentsFollowTheReference)
{
    setSwitch (ParameterIds::tunerOn, true);
    auto& reference = parameter (ParameterIds::tunerReference);
    reference.setValueNotifyingHost (reference.convertTo0to1 (450.0f));

    // 428.9 Hz is a flat A with A4 at 440 Hz, and an Ab 16.9 cents sharp with A4 at 450 Hz.
    processor->tunerFrequency = 428.9f;
    tick();
    const auto image = paintComponent (*editor);

    const auto input =
        tunerReading (unlitFill, "Ab4", juce::Colour (0xfff0f1f2), "+16.9 ct", juce::Colour (0xffe5a536));
    EXPECT_EQ (countDifferentPixels (image, input, tunerReadingArea), 0);

    const auto output = referenceText (760, 720, unlitFill, "Ab4", juce::Colour (0xfff0f1f2), boldFont (27.0f),
                                       { 30.0f, 331.0f, 150.0f, 30.0f });
    EXPECT_EQ (countDifferentPixels (image, output, { 30, 331, 150, 30 }), 0);
}

//==============================================================================
TEST_F (PanelControls, outputKnobStaysLiveWhateverTheEqualizerSwitch)
{
    struct Case
    {
        const char* knobId;
        bool eqOn;
        bool isLive;
    };

    // OUTPUT is the strip's output gain, not an EQ band; TREBLE, beside it, follows the switch.
    const Case cases[] = { { ParameterIds::output, true, true },
                           { ParameterIds::output, false, true },
                           { ParameterIds::treble, true, true },
                           { ParameterIds::treble, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knobId) + (c.eqOn ? ", EQ on" : ", EQ off"));
        setSwitch (ParameterIds::eqOn, c.eqOn);
        auto& value = parameter (c.knobId);
        value.setValueNotifyingHost (0.5f);
        tick();

        auto& slider = knob (c.knobId);
        EXPECT_EQ (slider.getBounds().getCentreX(), c.knobId == ParameterIds::output ? 693 : 613);
        EXPECT_EQ (slider.isEnabled(), c.isLive);
        EXPECT_NEAR (slider.getAlpha(), c.isLive ? 1.0f : 0.35f, 0.005f);

        // The wheel over the knob, where the pointer finds it. A slider takes one wheel event per moment in
        // time, so each case's comes later than the last.
        juce::Thread::sleep (5);
        const auto centre = slider.getBounds().getCentre();
        auto* hit = editor->getComponentAt (centre);
        ASSERT_TRUE (hit == &slider || slider.isParentOf (hit));
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = 0.25f;
        slider.mouseWheelMove (
            MouseTestHelpers::leftButtonEvent (slider, slider.getLocalPoint (editor.get(), centre).toFloat(), false),
            wheel);
        EXPECT_EQ (value.getValue() > 0.5f, c.isLive) << value.getValue();
    }
}

TEST_F (PanelControls, everyControlHasAOneLineTooltip)
{
    // Every control a player can click, drag or type into says what it does.
    int controls = 0;
    for (auto* child : editor->getChildren())
    {
        auto* label = dynamic_cast<juce::Label*> (child);
        const auto isControl = dynamic_cast<juce::Button*> (child) != nullptr
                            || dynamic_cast<juce::Slider*> (child) != nullptr
                            || (label != nullptr && label->isEditableOnSingleClick());
        if (! isControl)
            continue;

        auto* client = dynamic_cast<juce::TooltipClient*> (child);
        ASSERT_NE (client, nullptr);
        const auto tooltip = client->getTooltip();
        SCOPED_TRACE (child->getBounds().toString() + ": " + tooltip);
        EXPECT_GT (tooltip.length(), 20);
        EXPECT_FALSE (tooltip.containsAnyOf ("\n\r"));
        ++controls;
    }
    // At least the 14 knobs, DOWN 1/2 STEP, the five section switches, MUTE, RECORD, STOP, +DI and the A4 box:
    // none of them was skipped. (The engine choice is a selector of its own, whose tests cover its tooltips.)
    EXPECT_GE (controls, 25);

    // What each switch and button says.
    struct Expected
    {
        const char* caption;
        const char* saysAbout;
    };

    const Expected expected[] = {
        { "DOWN 1/2 STEP", "half step" },
        { "TUNER", "note you play" },
        { "MUTE", "speakers" },
        { "NOISE GATE", "noise gate" },
        { "COMPRESSOR", "compressor" },
        { "DISTORTION", "distortion" },
        { "EQUALIZER", "EQ" },
        { "RECORD", "Quorle Bass Strip" },
        { "STOP", "Ends the take" },
        { "+DI", "re-amp" },
    };

    const auto buttons = childrenOfType<juce::Button>();
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.caption);
        const auto found = std::find_if (buttons.begin(), buttons.end(),
                                         [&] (juce::Button* b) { return b->getButtonText() == e.caption; });
        ASSERT_NE (found, buttons.end());
        EXPECT_TRUE ((*found)->getTooltip().contains (e.saysAbout)) << (*found)->getTooltip();
    }

    // RECORD names the folder the take goes to.
    const auto record =
        std::find_if (buttons.begin(), buttons.end(), [] (juce::Button* b) { return b->getButtonText() == "RECORD"; });
    EXPECT_TRUE ((*record)->getTooltip().endsWith (juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                                                       .getChildFile ("Quorle Bass Strip")
                                                       .getFullPathName()));

    // A knob's tooltip keeps its name and range and adds what it does.
    const auto& parameters = processor->parameters;
    for (auto* p : std::initializer_list<const juce::RangedAudioParameter*> {
             &parameters.gate.thresholdDb, &parameters.compressor.ratio, &parameters.distortion.mixPercent,
             &parameters.equaliser.bassDb, &parameters.output.gainDb })
    {
        SCOPED_TRACE (p->getParameterID());
        const auto tooltip = knob (p->getParameterID().toRawUTF8()).getTooltip();
        const auto nameAndRange = p->getName (100) + ": " + p->getText (0.0f, 0);
        EXPECT_TRUE (tooltip.startsWith (nameAndRange)) << tooltip;
        EXPECT_TRUE (tooltip.contains (p->getText (1.0f, 0)));
        EXPECT_GT (tooltip.fromFirstOccurrenceOf (" - ", false, false).length(), 10) << tooltip;
    }
}
