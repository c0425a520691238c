/*
 * Checks how the editor treats right-clicks, by handing made-up mouse events to the component that
 * lies under a point of the panel. With onControlMenu set, a right-click has to reach that
 * callback with the control's id and component while parameters, gestures and the recorder stay
 * untouched. With the callback empty, a right-click toggles a switch like a left one. The last
 * test paints the editor and counts accent pixels to see which control setHighlightedControl
 * outlines.
 */
#include "MouseTestHelpers.h"
#include "PanelTestFixtures.h"

#include "processor/ParameterIds.h"

#include <map>

namespace
{
/** Counts gestures on any parameter, as a host would see them. */
struct GestureWatcher : juce::AudioProcessorListener
{
    // Value changes are counted apart from gesture starts, so a parameter written without a
    // gesture is noticed, and so is a gesture that ends up changing nothing.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }

    int changes = 0, begins = 0;
};

// Builds one event of a right-click in target's own coordinates. Its press position and time are
// the event's own and its dragged flag is false, even when it serves as a drag, so a handler sees
// movement only by comparing the position with the one it kept from mouseDown.
juce::MouseEvent rightButtonEvent (juce::Component& target, juce::Point<float> position, bool isButtonDown)
{
    const auto now = juce::Time::getCurrentTime();
    // The release has no button set, so a mouseUp handler cannot tell from these modifiers which
    // button it was.
    const auto mods =
        isButtonDown ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) : juce::ModifierKeys();

    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, position, now, 1, false);
}

/** Right-clicks at point (editor coordinates), dragging upwards by dragPixels between press and
    release, on the component a real click would reach; returns that component. */
juce::Component* rightClickAt (juce::Component& root, juce::Point<int> point, float dragPixels = 0.0f)
{
    // Hit-testing skips invisible components, so the root has to be visible; the result is null
    // when nothing is hit.
    auto* target = root.getComponentAt (point);

    if (target != nullptr)
    {
        // Mouse handlers expect positions relative to their own component, not to the editor.
        const auto local = target->getLocalPoint (&root, point).toFloat();
        target->mouseDown (rightButtonEvent (*target, local, true));
        const auto end = local.translated (0.0f, -dragPixels);

        // Y grows downwards, so a dragPixels of 30 ends 30 pixels above the press. At 0 no drag
        // event is sent, as in a still click.
        if (dragPixels != 0.0f)
            target->mouseDrag (rightButtonEvent (*target, end, true));

        // The release goes to the component that got the press, even if the drag ended outside its
        // bounds.
        target->mouseUp (rightButtonEvent (*target, end, false));
    }

    return target;
}

/** A point inside each knob and switch of the panel, from its layout. */
const std::map<juce::String, juce::Point<int>> controlPoints {
    { ParameterIds::gateThreshold, { 311, 165 } }, { ParameterIds::gateRelease, { 411, 165 } },
    { ParameterIds::gateGain, { 361, 290 } },      { ParameterIds::compThreshold, { 576, 165 } },
    { ParameterIds::compRatio, { 651, 165 } },     { ParameterIds::compGain, { 616, 290 } },
    { ParameterIds::drive, { 76, 495 } },          { ParameterIds::mix, { 165, 495 } },
    { ParameterIds::distGain, { 254, 495 } },      { ParameterIds::bass, { 373, 455 } },
    { ParameterIds::lowMid, { 453, 455 } },        { ParameterIds::middle, { 533, 455 } },
    { ParameterIds::treble, { 613, 455 } },        { ParameterIds::output, { 693, 455 } },
    { ParameterIds::downTuneOn, { 105, 145 } },    { ParameterIds::downTuneStudio, { 105, 179 } },
    { ParameterIds::tunerOn, { 105, 206 } },       { ParameterIds::tunerMute, { 55, 233 } },
    { ParameterIds::gateOn, { 337, 105 } },        { ParameterIds::compressorOn, { 612, 105 } },
    { ParameterIds::distortionOn, { 165, 415 } },  { ParameterIds::eqOn, { 535, 415 } },
};

// Adds a visible editor and a gesture watcher to the panel fixture; the watcher is registered by
// address and so has to stay in place while a test runs.
class ControlMenuTest : public PanelFixture
{
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // Without this getComponentAt would find nothing to click.
        editor->setVisible (true);
        processor->addListener (&gestures);
    }

    void TearDown() override
    {
        // Deregistered before the base class tears down, while the processor is still there to be
        // asked.
        processor->removeListener (&gestures);
        PanelFixture::TearDown();
    }

    // Raw values are floats, 0 or 1 for a switch, so the middle separates the two states.
    bool isOn (const juce::String& id) const { return processor->apvts.getRawParameterValue (id)->load() > 0.5f; }

    GestureWatcher gestures;
};
} // namespace

// Goes through 22 controls, in two switch states and with two kinds of click: 88 right-clicks,
// then two more on the recorder's buttons.
TEST_F (ControlMenuTest, rightClickOnEveryKnobAndSwitchAsksForItsMenuAndMovesNothing)
{
    std::vector<std::pair<juce::String, juce::Component*>> asked;
    editor->onControlMenu = [&asked] (const juce::String& id, juce::Component& control)
    { asked.emplace_back (id, &control); };

    // Every switch on as well as off: a right-click must not flip either way.
    for (const auto allOn : { false, true })
    {
        // The cast picks out the switches; parameters of another type keep their values.
        for (const auto& [id, point] : controlPoints)
            if (dynamic_cast<juce::AudioParameterBool*> (processor->apvts.getParameter (id)) != nullptr)
                setSwitch (id.toRawUTF8(), allOn);
        tick();

        // In place, where a switch would toggle, and dragged, where a knob would turn.
        for (const auto dragPixels : { 0.0f, 30.0f })
            for (const auto& [id, point] : controlPoints)
            {
                SCOPED_TRACE (id + (allOn ? " (on)" : " (off)") + (dragPixels > 0.0f ? ", dragged" : ""));
                // Emptied before the click, so that one entry afterwards means this click asked
                // exactly once.
                asked.clear();
                // Assigning a fresh watcher zeroes the counts but keeps the object's address, so
                // it stays registered with the processor.
                gestures = {};
                const auto wasOn = isOn (id);
                // isOn tells only the side of 0.5 a value lies on, and a knob going from 0.6 to
                // 0.7 would pass it; the raw value shows that too.
                const auto valueBefore = processor->apvts.getRawParameterValue (id)->load();

                auto* clicked = rightClickAt (*editor, point, dragPixels);
                ASSERT_NE (clicked, nullptr);
                // An assertion, because asked[0] below must exist.
                ASSERT_EQ (asked.size(), 1u);
                EXPECT_EQ (asked[0].first, id);
                EXPECT_EQ (asked[0].second, clicked);
                // The hit component, the one passed to the callback and the one found by id must
                // be the same object.
                EXPECT_EQ (editor->findControl (id), clicked);
                EXPECT_EQ (isOn (id), wasOn);
                EXPECT_EQ (processor->apvts.getRawParameterValue (id)->load(), valueBefore);
                EXPECT_EQ (gestures.begins, 0);
                EXPECT_EQ (gestures.changes, 0);
            }
    }

    // RECORD and STOP both stand for the recorder, and a right-click starts no take.
    std::vector<juce::Component*> recorderButtons;
    for (const auto point : { juce::Point<int> (518, 622), juce::Point<int> (649, 622) })
    {
        asked.clear();
        auto* clicked = rightClickAt (*editor, point);
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].first, QuorleBassStripAudioProcessorEditor::recordControlId);
        EXPECT_EQ (asked[0].second, clicked);
        EXPECT_FALSE (processor->recordEngine.isBusy());
        // Kept in click order: index 0 is RECORD and index 1 is STOP.
        recorderButtons.push_back (clicked);
    }
    // Two components share one id, while findControl can return only one of them.
    EXPECT_NE (recorderButtons[0], recorderButtons[1]);
    // RECORD is the one outlined while the recorder waits for a controller.
    EXPECT_EQ (editor->findControl (QuorleBassStripAudioProcessorEditor::recordControlId), recorderButtons[0]);
}

TEST_F (ControlMenuTest, leftClicksStillSwitchAndWithoutAMenuARightClickDoesWhatItAlwaysDid)
{
    int asked = 0;
    editor->onControlMenu = [&asked] (const juce::String&, juce::Component&) { ++asked; };

    const auto gateWasOn = isOn (ParameterIds::gateOn);
    // Checks on the way that the point really lies on the gate switch, so the toggle below is this
    // click's doing.
    ASSERT_EQ (MouseTestHelpers::clickAt (*editor, controlPoints.at (ParameterIds::gateOn)),
               editor->findControl (ParameterIds::gateOn));
    EXPECT_EQ (isOn (ParameterIds::gateOn), ! gateWasOn);
    EXPECT_EQ (asked, 0);

    // As in a plug-in, where no menu is offered: the framework's right-click, which toggles a switch.
    editor->onControlMenu = nullptr;
    const auto eqWasOn = isOn (ParameterIds::eqOn);
    // Only a hit is asserted here; the changed value below shows that the click worked the switch.
    ASSERT_NE (rightClickAt (*editor, controlPoints.at (ParameterIds::eqOn)), nullptr);
    EXPECT_EQ (isOn (ParameterIds::eqOn), ! eqWasOn);
}

TEST_F (ControlMenuTest, theHighlightedControlIsOutlinedInTheAccentColour)
{
    tick();
    // Taken once, as highlighting is not expected to move the knobs.
    const auto drive = editor->findControl (ParameterIds::drive)->getBounds();
    const auto mix = editor->findControl (ParameterIds::mix)->getBounds();
    // A strip just left of each knob, where the outline runs.
    const auto leftOf = [] (juce::Rectangle<int> bounds)
    { return juce::Rectangle<int> (bounds.getX() - 3, bounds.getCentreY() - 10, 2, 20); };

    // Paints the whole editor afresh at each call, so the count reflects the highlight set just
    // before.
    const auto countAccent = [this] (juce::Rectangle<int> area)
    { return PaintTestHelpers::countPixels (PaintTestHelpers::paintComponent (*editor), area, Palette::accent); };

    // The baseline: the strip has no accent pixels of its own, so those counted later come from
    // the outline.
    EXPECT_EQ (countAccent (leftOf (drive)), 0);

    editor->setHighlightedControl (ParameterIds::drive);
    // The strip is 2 pixels wide and 20 high, so 40 means the outline covers it completely.
    EXPECT_EQ (countAccent (leftOf (drive)), 40);
    EXPECT_EQ (countAccent (leftOf (mix)), 0);

    // Highlighting a second control has to take the outline off the first.
    editor->setHighlightedControl (ParameterIds::mix);
    EXPECT_EQ (countAccent (leftOf (drive)), 0);
    EXPECT_EQ (countAccent (leftOf (mix)), 40);

    // An empty id removes the outline altogether.
    editor->setHighlightedControl ({});
    EXPECT_EQ (countAccent (leftOf (mix)), 0);
}
