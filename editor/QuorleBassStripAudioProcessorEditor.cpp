#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include "editor/Fonts.h"
#include "processor/NoteNames.h"
#include "editor/Palette.h"
#include "pitchshift/Tuning.h"

#include <cmath>

namespace
{
constexpr int timerIntervalMs = 33;
// A display frame refreshes the panel once this long has passed since the last refresh: every second frame
// at 60 Hz, every frame on a display slower than 30 Hz. The slack lets a frame that comes a little early count.
constexpr double frameRefreshIntervalMs = 1000.0 / 30.0 - 1.0;
// How long the A4 box shows the range a typed pitch was held to.
constexpr int referenceNoticeMs = 2500;

// The parts of the editor's own picture that change while it runs.
const juce::Rectangle<int> outputNoteArea { 30, 316, 150, 45 };
// paint() draws into this same rectangle, so it moves with its dirty area. The OUTPUT caption and
// note have their own rectangles there, spanning y 316 to 332 and 331 to 361; outputNoteArea has
// to keep covering both, or a changed note leaves old pixels behind.
const juce::Rectangle<int> latencyArea { 25, 362, 160, 18 };

// Knob indices per section, as laid out in the constructor.
constexpr int firstGateKnob = 0;
constexpr int firstCompressorKnob = 3;
constexpr int firstDistortionKnob = 6;
constexpr int firstEqualiserKnob = 9;
constexpr int outputKnob = 13;
constexpr int numKnobs = 14;

// Moves current by a fraction of its distance to target, with separate fractions for going up and
// down. From -80 towards -20 with rise 0.65 it gives -41, then -27.35; back from -20 towards -80
// with fall 0.10 it gives -26. Fractions between 0 and 1 keep it from overshooting.
float smoothTowards (float current, float target, float rise, float fall)
{
    return current + (target - current) * (target > current ? rise : fall);
}

// The 2-pixel outline is centred on the edge of area, so it reaches one pixel outside the
// rectangle as well as one inside.
void drawSectionFrame (juce::Graphics& g, juce::Rectangle<float> area, bool isLit)
{
    g.setColour (isLit ? Palette::litFrameFill : Palette::unlitFrameFill);
    g.fillRoundedRectangle (area, 10.0f);
    g.setColour (isLit ? Palette::litFrameOutline : Palette::unlitFrameOutline);
    g.drawRoundedRectangle (area, 10.0f, 2.0f);
}
} // namespace

//==============================================================================
QuorleBassStripAudioProcessorEditor::QuorleBassStripAudioProcessorEditor (QuorleBassStripAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p)
{
    downTuneButton.setButtonText ("DOWN 1/2 STEP");
    downTuneButton.setClickingTogglesState (true);
    downTuneButton.setColour (juce::ToggleButton::textColourId, Palette::knobCaption);
    downTuneButton.setColour (juce::ToggleButton::tickColourId, Palette::accent);
    downTuneButton.setColour (juce::ToggleButton::tickDisabledColourId, Palette::disabledTick);

    downTuneButton.setTooltip ("Lowers everything you play by a half step: E standard sounds as Eb standard");
    tunerButton.setTooltip ("Shows the note you play and how far off it is, read before the downtune");
    gateButton.setTooltip ("Switches the noise gate, which closes between notes to cut hum and hiss");
    compressorButton.setTooltip ("Switches the compressor, which evens out the level of your notes");
    distortionButton.setTooltip ("Switches the distortion: drive blended with the clean sound by MIX");
    eqButton.setTooltip ("Switches the four-band EQ; OUTPUT applies either way");

    auto& apvts = processorRef.apvts;
    const auto& parameters = processorRef.parameters;

    addAndMakeVisible (downTuneButton);
    addAndMakeVisible (engineSelector);
    addAndMakeVisible (tunerButton);
    addAndMakeVisible (tunerDisplay);
    downTuneAttachment =
        std::make_unique<ButtonAttachment> (apvts, parameters.downtune.on.getParameterID(), downTuneButton);
    tunerAttachment = std::make_unique<ButtonAttachment> (apvts, parameters.tuner.on.getParameterID(), tunerButton);

    addAndMakeVisible (gateButton);
    addAndMakeVisible (compressorButton);
    addAndMakeVisible (distortionButton);
    addAndMakeVisible (eqButton);
    gateAttachment = std::make_unique<ButtonAttachment> (apvts, parameters.gate.on.getParameterID(), gateButton);
    compressorAttachment =
        std::make_unique<ButtonAttachment> (apvts, parameters.compressor.on.getParameterID(), compressorButton);
    distortionAttachment =
        std::make_unique<ButtonAttachment> (apvts, parameters.distortion.on.getParameterID(), distortionButton);
    eqAttachment = std::make_unique<ButtonAttachment> (apvts, parameters.equaliser.on.getParameterID(), eqButton);

    addControlMenu (downTuneButton, parameters.downtune.on.getParameterID());
    addControlMenu (engineSelector, parameters.downtune.engine.getParameterID());
    addControlMenu (tunerButton, parameters.tuner.on.getParameterID());
    addControlMenu (tunerMuteButton, parameters.tuner.mute.getParameterID());
    addControlMenu (gateButton, parameters.gate.on.getParameterID());
    addControlMenu (compressorButton, parameters.compressor.on.getParameterID());
    addControlMenu (distortionButton, parameters.distortion.on.getParameterID());
    addControlMenu (eqButton, parameters.equaliser.on.getParameterID());
    addControlMenu (recordButton, recordControlId);
    addControlMenu (stopButton, recordControlId);

    addKnob ("THRESHOLD", parameters.gate.thresholdDb, "the gate closes while the bass stays below it");
    addKnob ("RELEASE", parameters.gate.releaseMs, "how long the gate takes to close after a note");
    addKnob ("GAIN", parameters.gate.gainDb, "the level after the gate");
    addKnob ("THRESHOLD", parameters.compressor.thresholdDb, "notes louder than this are held back");
    addKnob ("RATIO", parameters.compressor.ratio, "how strongly notes above the threshold are held back");
    addKnob ("GAIN", parameters.compressor.gainDb, "make-up gain after the compressor");
    addKnob ("DRIVE", parameters.distortion.driveDb, "how hard the bass is driven into the distortion");
    addKnob ("MIX", parameters.distortion.mixPercent, "how much distorted sound is blended with the clean");
    addKnob ("GAIN", parameters.distortion.gainDb, "the level after the distortion");
    addKnob ("BASS", parameters.equaliser.bassDb, "boosts or cuts the low end");
    addKnob ("LOW MID", parameters.equaliser.lowMidDb, "boosts or cuts the low mids, the body of the tone");
    addKnob ("MIDDLE", parameters.equaliser.middleDb, "boosts or cuts the mids, where the bass cuts through");
    addKnob ("TREBLE", parameters.equaliser.trebleDb, "boosts or cuts the highs: string noise and air");
    addKnob ("OUTPUT", parameters.output.gainDb, "the strip's master volume, whatever the EQ switch");
    jassert ((int) knobs.size() == numKnobs);

    // The EQUALIZER switch's bounds overlap the top of the equaliser knobs' bounds; above them, it takes
    // the clicks on every pixel where it shows.
    eqButton.toFront (false);

    addAndMakeVisible (gateMeter);
    addAndMakeVisible (compMeter);
    addAndMakeVisible (gainReductionMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (latencyTooltipArea);

    // CLIP stays lit until the player resets it here or starts a take.
    outputMeter.onClick = [this]
    {
        processorRef.outputClipped.exchange (false);
        outputMeter.setLevel (smoothedOutputDb, false);
    };

    setUpTunerControls();
    setUpRecorderControls();

    updateSectionStates();

    setSize (760, 720);
    startTimer (timerIntervalMs);
}

QuorleBassStripAudioProcessorEditor::~QuorleBassStripAudioProcessorEditor() = default;

void QuorleBassStripAudioProcessorEditor::addKnob (const juce::String& caption,
                                                   const juce::RangedAudioParameter& parameter,
                                                   const juce::String& whatItDoes)
{
    auto knob = std::make_unique<Knob>();

    auto& slider = knob->slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 20);
    slider.setColour (juce::Slider::rotarySliderFillColourId, Palette::accent);
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, Palette::knobOutline);
    slider.setColour (juce::Slider::thumbColourId, Palette::knobThumb);
    slider.setLookAndFeel (&knobLookAndFeel);

    auto& label = knob->caption;
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, Palette::knobCaption);
    label.setFont (boldFont (12.0f));

    addAndMakeVisible (slider);
    addAndMakeVisible (label);

    sliderAttachments.push_back (
        std::make_unique<SliderAttachment> (processorRef.apvts, parameter.getParameterID(), slider));

    // After the attachment, which sets the value texts: the box shows the unit, and a typed value is read
    // with or without it. A unit that is a word stands apart from the number ("150 ms"), a sign does not
    // ("3.0:1", "25%").
    const auto unit = parameter.getLabel();
    const auto suffix = juce::CharacterFunctions::isLetter (unit[0]) ? " " + unit : unit;
    slider.setTextValueSuffix (suffix);

    const auto tooltip = parameter.getName (100) + ": " + parameter.getText (0.0f, 0) + suffix + " to "
                       + parameter.getText (1.0f, 0) + suffix + " - " + whatItDoes;
    slider.setTooltip (tooltip);
    label.setTooltip (tooltip);
    addControlMenu (slider, parameter.getParameterID());
    knobs.push_back (std::move (knob));
}

template <typename Control>
void QuorleBassStripAudioProcessorEditor::addControlMenu (WithControlMenu<Control>& control,
                                                          const juce::String& controlId)
{
    menuControls.emplace_back (controlId, &control);

    control.onContextMenu = [this, controlId, &control]
    {
        if (onControlMenu == nullptr)
            return false;

        onControlMenu (controlId, control);
        return true;
    };
}

juce::Component* QuorleBassStripAudioProcessorEditor::findControl (const juce::String& controlId) const
{
    for (const auto& [id, control] : menuControls)
        if (id == controlId)
            return control;

    return nullptr;
}

void QuorleBassStripAudioProcessorEditor::setHighlightedControl (const juce::String& controlId)
{
    if (controlId == highlightedControl)
        return;

    repaint (highlightArea());
    highlightedControl = controlId;
    repaint (highlightArea());
}

juce::Rectangle<int> QuorleBassStripAudioProcessorEditor::highlightArea() const
{
    const auto* control = findControl (highlightedControl);
    return control != nullptr ? control->getBounds().expanded (3) : juce::Rectangle<int>();
}

//==============================================================================
QuorleBassStripAudioProcessorEditor::PanelPicture
QuorleBassStripAudioProcessorEditor::capturePicture (float tunerHz, float referenceHz) const
{
    PanelPicture picture;
    picture.downTuneLit = downTuneButton.getToggleState();
    picture.gateLit = gateButton.getToggleState();
    picture.compressorLit = compressorButton.getToggleState();
    picture.distortionLit = distortionButton.getToggleState();
    picture.eqLit = eqButton.getToggleState();
    picture.showsOutputNote = tunerButton.getToggleState();

    if (picture.showsOutputNote)
    {
        // The note that leaves the strip: the input note, a half step lower while downtune is on.
        const auto inputHz = tunerHz;
        picture.isDowntuned = processorRef.parameters.downtune.on.get();
        auto outputHz = inputHz;

        if (picture.isDowntuned)
            outputHz = inputHz > 0.0f ? inputHz * (float) Tuning::halfStepDownRatio : 0.0f;

        picture.outputNote = noteNameWithOctave (outputHz, referenceHz);
    }

    const auto latencyMs = processorRef.latencyMs.load (std::memory_order_relaxed);
    picture.latencyText = "LATENCY: " + juce::String (latencyMs, 1) + " ms";
    picture.latencyTooltip = latencyTooltip (latencyMs, processorRef.maximumDelayMs.load (std::memory_order_relaxed));
    return picture;
}

juce::String QuorleBassStripAudioProcessorEditor::latencyTooltip (double latencyMs, double maximumDelayMs)
{
    const auto ms = [] (double value) { return juce::String (value, 1) + " ms"; };

    // Only the live engine's delay moves: it drifts on a held note until a splice takes it back.
    if (maximumDelayMs > latencyMs + 0.05)
        return "Every attack comes " + ms (latencyMs) + " late; a sustained note or chord drifts up to "
             + ms (maximumDelayMs) + " late before the live engine catches up";

    if (latencyMs <= 0.0)
        return "Nothing is delayed";

    return "Everything comes " + ms (latencyMs) + " late";
}

void QuorleBassStripAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Paint draws what the last tick stored, so the OUTPUT note always matches the INPUT note the tick gave
    // the tuner display, and a note that changed since is painted by the next tick's repaint.
    if (! paintedPicture.has_value())
        paintedPicture = capturePicture (tunerDisplay.getFrequency(), processorRef.parameters.tuner.referenceHz.get());

    const auto& picture = *paintedPicture;

    paintFramesPicture (g, picture);

    if (picture.showsOutputNote)
    {
        g.setColour (Palette::caption);
        g.setFont (boldFont (11.0f));
        g.drawText ("OUTPUT", juce::Rectangle<float> (30.0f, 316.0f, 150.0f, 16.0f), juce::Justification::centred,
                    true);

        g.setColour (picture.isDowntuned ? Palette::downtuneNote : Palette::brightText);
        g.setFont (boldFont (27.0f));
        g.drawText (picture.outputNote, juce::Rectangle<float> (30.0f, 331.0f, 150.0f, 30.0f),
                    juce::Justification::centred, true);
    }

    g.setColour (Palette::secondaryText);
    g.setFont (boldFont (10.0f));
    g.drawText (picture.latencyText, latencyArea.toFloat(), juce::Justification::centred, true);
}

void QuorleBassStripAudioProcessorEditor::paintFramesPicture (juce::Graphics& g, const PanelPicture& picture)
{
    // The frames change only when a section is switched; while a signal plays, every read-out's repaint
    // paints them under it, so at the display's own pixel size they are drawn once into an image and
    // copied from it. Other scales draw them directly.
    const auto isOneToOne = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;

    if (! isOneToOne)
    {
        drawFrames (g, picture);
        return;
    }

    if (! framesImagePicture.has_value() || framesImagePicture->litFrames() != picture.litFrames()
        || framesImage.getBounds() != getLocalBounds())
    {
        framesImage = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), false);
        juce::Graphics imageGraphics (framesImage);
        drawFrames (imageGraphics, picture);
        framesImagePicture = picture;
    }

    g.drawImageAt (framesImage, 0, 0);
}

void QuorleBassStripAudioProcessorEditor::drawFrames (juce::Graphics& g, const PanelPicture& picture) const
{
    const auto width = (float) getWidth();

    g.fillAll (Palette::panelBackground);

    g.setColour (Palette::accent);
    g.setFont (boldFont (28.0f));
    g.drawText ("QUORLE BASS STRIP", juce::Rectangle<float> (25.0f, 15.0f, width - 50.0f, 40.0f),
                juce::Justification::centredLeft, true);

    g.setColour (Palette::caption);
    g.setFont (13.0f);
    g.drawText ("DOWNTUNE  >  GATE  >  COMPRESSOR  >  DISTORTION  >  EQ",
                juce::Rectangle<float> (28.0f, 50.0f, width - 56.0f, 22.0f), juce::Justification::centredLeft, true);

    drawSectionFrame (g, { 15.0f, 85.0f, 180.0f, 300.0f }, picture.downTuneLit);
    drawSectionFrame (g, { 205.0f, 85.0f, 265.0f, 300.0f }, picture.gateLit);
    drawSectionFrame (g, { 480.0f, 85.0f, 265.0f, 300.0f }, picture.compressorLit);
    drawSectionFrame (g, { 15.0f, 395.0f, 300.0f, 310.0f }, picture.distortionLit);
    drawSectionFrame (g, { 325.0f, 395.0f, 420.0f, 310.0f }, picture.eqLit);

    // The recorder frame sits inside the equaliser frame and is always lit.
    drawSectionFrame (g, { 325.0f, 555.0f, 420.0f, 150.0f }, true);

    g.setColour (Palette::brightText);
    g.setFont (boldFont (15.0f));
    g.drawText ("RECORD", juce::Rectangle<float> (325.0f, 561.0f, 420.0f, 25.0f), juce::Justification::centred, true);

    g.setColour (picture.downTuneLit ? Palette::brightText : Palette::dimText);
    g.drawText ("DOWNTUNE", juce::Rectangle<float> (15.0f, 85.0f, 180.0f, 38.0f), juce::Justification::centred, true);
}

void QuorleBassStripAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (const auto area = highlightArea(); ! area.isEmpty())
    {
        g.setColour (Palette::accent);
        g.drawRoundedRectangle (area.toFloat().reduced (1.0f), 5.0f, 2.0f);
    }
}

void QuorleBassStripAudioProcessorEditor::resized()
{
    gateButton.setBounds (245, 91, 185, 28);
    compressorButton.setBounds (520, 91, 185, 28);
    distortionButton.setBounds (70, 401, 190, 28);
    eqButton.setBounds (435, 401, 200, 28);
    // The engine switch sits under DOWN 1/2 STEP; the tuner block below it moves down just enough.
    downTuneButton.setBounds (35, 120, 140, 50);
    engineSelector.setBounds (30, 170, 150, 18);
    tunerButton.setBounds (50, 191, 110, 30);
    tunerDisplay.setBounds (30, 226, 150, 100);
    // In the tuner read-out's top row, either side of its "INPUT" caption.
    tunerMuteButton.setBounds (30, 226, 50, 14);
    tunerReferenceLabel.setBounds (120, 226, 60, 14);
    gateMeter.setBounds (215, 125, 42, 225);
    compMeter.setBounds (490, 125, 42, 225);
    gainReductionMeter.setBounds (693, 125, 42, 225);

    const auto place = [this] (int index, juce::Rectangle<int> sliderBounds, juce::Rectangle<int> captionBounds)
    {
        knobs[(size_t) index]->slider.setBounds (sliderBounds);
        knobs[(size_t) index]->caption.setBounds (captionBounds);
    };

    place (0, { 265, 125, 92, 100 }, { 265, 225, 92, 22 });
    place (1, { 365, 125, 92, 100 }, { 365, 225, 92, 22 });
    place (2, { 315, 250, 92, 100 }, { 315, 350, 92, 22 });
    // The compressor's top captions are wider than their sliders so that "THRESHOLD" fits.
    place (3, { 540, 125, 72, 100 }, { 535, 225, 82, 22 });
    place (4, { 615, 125, 72, 100 }, { 610, 225, 82, 22 });
    place (5, { 575, 250, 82, 100 }, { 575, 350, 82, 22 });

    for (int i = 0; i < 3; ++i)
        place (firstDistortionKnob + i, { 35 + 89 * i, 455, 82, 100 }, { 35 + 89 * i, 555, 82, 22 });

    for (int i = 0; i < 5; ++i)
        place (firstEqualiserKnob + i, { 335 + 80 * i, 422, 76, 78 }, { 335 + 80 * i, 502, 76, 22 });

    outputMeter.setBounds (345, 588, 100, 105);
    latencyTooltipArea.setBounds (latencyArea);

    recordButton.setBounds (460, 606, 116, 32);
    stopButton.setBounds (591, 606, 116, 32);
    timeLabel.setBounds (460, 646, 116, 28);
    statusLabel.setBounds (584, 646, 130, 28);
    diButton.setBounds (655, 562, 70, 24);
}

//==============================================================================
void QuorleBassStripAudioProcessorEditor::updateSectionStates()
{
    const auto setKnobsOn = [this] (int first, int last, bool on)
    {
        for (int i = first; i <= last; ++i)
        {
            auto& knob = *knobs[(size_t) i];
            knob.slider.setEnabled (on);
            knob.slider.setAlpha (on ? 1.0f : 0.35f);
            knob.caption.setAlpha (on ? 1.0f : 0.35f);
        }
    };

    const auto gateOn = gateButton.getToggleState();
    const auto compressorOn = compressorButton.getToggleState();

    setKnobsOn (firstGateKnob, firstCompressorKnob - 1, gateOn);
    setKnobsOn (firstCompressorKnob, firstDistortionKnob - 1, compressorOn);
    setKnobsOn (firstDistortionKnob, firstEqualiserKnob - 1, distortionButton.getToggleState());
    // OUTPUT sits in the equaliser's row but is the strip's output gain, which applies whatever the EQ
    // switch: the player's only master volume stays live.
    setKnobsOn (firstEqualiserKnob, outputKnob - 1, eqButton.getToggleState());
    setKnobsOn (outputKnob, outputKnob, true);

    gateMeter.setAlpha (gateOn ? 1.0f : 0.25f);
    compMeter.setAlpha (compressorOn ? 1.0f : 0.25f);
    gainReductionMeter.setAlpha (compressorOn ? 1.0f : 0.25f);

    // The engine selector belongs to the downtune section and is dimmed with it, like a section's knobs.
    const auto downTuneOn = downTuneButton.getToggleState();
    engineSelector.setEnabled (downTuneOn);
    engineSelector.setAlpha (downTuneOn ? 1.0f : 0.35f);
}

void QuorleBassStripAudioProcessorEditor::refreshOnDisplayFrame()
{
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    if (nowMs - lastFrameRefreshMs < frameRefreshIntervalMs)
        return;

    lastFrameRefreshMs = nowMs;

    // The frames drive the refresh now; repaints asked for here are painted in this same frame.
    stopTimer();
    timerCallback();
}

void QuorleBassStripAudioProcessorEditor::parentHierarchyChanged()
{
    // Off screen there are no frames: the timer keeps the panel's state up to date until there are again.
    if (getPeer() == nullptr && ! isTimerRunning())
        startTimer (timerIntervalMs);
}

void QuorleBassStripAudioProcessorEditor::timerCallback()
{
    updateSectionStates();

    const auto tunerOn = tunerButton.getToggleState();
    tunerDisplay.setVisible (tunerOn);
    // Read once per tick: the INPUT and OUTPUT notes are drawn from the same reading and reference.
    const auto tunerHz = tunerOn ? processorRef.tunerFrequency.load (std::memory_order_relaxed) : 0.0f;
    const auto referenceHz = processorRef.parameters.tuner.referenceHz.get();
    tunerDisplay.setFrequency (tunerHz);
    tunerDisplay.setReference (referenceHz);
    updateTunerControls (tunerOn, referenceHz);

    // Relaxed loads are enough because the values are displayed independently; nothing here
    // depends on the order in which they were written.
    const auto load = [] (const std::atomic<float>& value) { return value.load (std::memory_order_relaxed); };

    // The meter covers 65% of a rise in one tick but 10% of a fall, so peaks show quickly and fade
    // slowly: the remaining distance of a fall halves in about 7 ticks, some 0.2 seconds.
    smoothedInputDb = smoothTowards (smoothedInputDb, load (processorRef.inputLevelDb), 0.65f, 0.10f);
    smoothedCompInputDb = smoothTowards (smoothedCompInputDb, load (processorRef.compInputLevelDb), 0.65f, 0.10f);
    smoothedGainReductionDb =
        smoothTowards (smoothedGainReductionDb, load (processorRef.gainReductionDb), 0.55f, 0.12f);
    gateMeter.setLevel (smoothedInputDb);
    compMeter.setLevel (smoothedCompInputDb);
    gainReductionMeter.setLevel (smoothedGainReductionDb);

    gateMeter.setThreshold (processorRef.parameters.gate.thresholdDb.get());
    compMeter.setThreshold (processorRef.parameters.compressor.thresholdDb.get());

    smoothedOutputDb = smoothTowards (smoothedOutputDb, load (processorRef.outputLevelDb), 0.75f, 0.14f);
    // The clip flag is read here, not cleared, so a clip between two ticks is still seen and stays
    // lit on later ones.
    outputMeter.setLevel (smoothedOutputDb, processorRef.outputClipped.load (std::memory_order_relaxed));

    updateRecorderControls();

    repaintChangedPicture (tunerHz, referenceHz);
}

void QuorleBassStripAudioProcessorEditor::repaintChangedPicture (float tunerHz, float referenceHz)
{
    // A full repaint of the panel costs about ten times what the live read-outs cost, so only the
    // parts of the editor's own picture that changed are repainted; the children repaint themselves.
    const auto picture = capturePicture (tunerHz, referenceHz);

    if (! paintedPicture.has_value() || picture.litFrames() != paintedPicture->litFrames())
    {
        repaint();
    }
    else
    {
        if (picture.showsOutputNote != paintedPicture->showsOutputNote
            || picture.isDowntuned != paintedPicture->isDowntuned || picture.outputNote != paintedPicture->outputNote)
            repaint (outputNoteArea);

        if (picture.latencyText != paintedPicture->latencyText)
            repaint (latencyArea);
    }

    latencyTooltipArea.setTooltip (picture.latencyTooltip);

    paintedPicture = picture;
}

//==============================================================================
void QuorleBassStripAudioProcessorEditor::setUpTunerControls()
{
    auto& tuner = processorRef.parameters.tuner;

    // Above the read-out, which takes no clicks; both stay visible while the tuner is off.
    addAndMakeVisible (tunerMuteButton);
    tunerMuteAttachment =
        std::make_unique<ButtonAttachment> (processorRef.apvts, tuner.mute.getParameterID(), tunerMuteButton);
    tunerMuteButton.setTooltip ("Silences the speakers while the tuner is on; a take still records the strip");

    addAndMakeVisible (tunerReferenceLabel);
    tunerReferenceLabel.setFont (boldFont (smallCaptionHeight));
    tunerReferenceLabel.setJustificationType (juce::Justification::centredRight);
    tunerReferenceLabel.setEditable (true, true, false);
    tunerReferenceLabel.setText (formatReference (tuner.referenceHz.get()), juce::dontSendNotification);
    tunerReferenceLabel.setTooltip (referenceTooltip());
    tunerReferenceLabel.onTextChange = [this] { applyTypedReference (tunerReferenceLabel.getText()); };
}

juce::String QuorleBassStripAudioProcessorEditor::referenceTooltip() const
{
    const juce::RangedAudioParameter& reference = processorRef.parameters.tuner.referenceHz;
    return reference.getName (100) + ": " + reference.getText (0.0f, 0) + " Hz to " + reference.getText (1.0f, 0)
         + " Hz - the pitch of A4 that notes and cents are reckoned from; click to type one";
}

void QuorleBassStripAudioProcessorEditor::updateTunerControls (bool tunerOn, float referenceHz)
{
    if (referenceNoticeTicks > 0)
        --referenceNoticeTicks;

    // While the tuner is off the pitch shows in the colour of an unlit switch's caption, never fainter.
    const auto isNoticeShown = referenceNoticeTicks > 0;
    tunerReferenceLabel.setColour (juce::Label::textColourId,
                                   isNoticeShown ? Palette::accent
                                                 : (tunerOn ? Palette::secondaryText : Palette::dimText));

    if (! isNoticeShown && ! tunerReferenceLabel.isBeingEdited())
        tunerReferenceLabel.setText (formatReference (referenceHz), juce::dontSendNotification);
}

juce::String QuorleBassStripAudioProcessorEditor::formatReference (float referenceHz)
{
    return "A4 " + juce::String (referenceHz, 1);
}

void QuorleBassStripAudioProcessorEditor::applyTypedReference (const juce::String& typed)
{
    auto& reference = processorRef.parameters.tuner.referenceHz;

    // "442", "442.5 Hz" and "A4 442" all mean 442; the parameter's range holds the value in 430..450.
    auto number = typed.trim();
    if (number.startsWithIgnoreCase ("A4"))
        number = number.substring (2);

    referenceNoticeTicks = 0;
    tunerReferenceLabel.setTooltip (referenceTooltip());

    if (number.containsAnyOf ("0123456789"))
    {
        const auto typedHz = number.getFloatValue();
        const auto& range = reference.getNormalisableRange();

        reference.beginChangeGesture();
        reference.setValueNotifyingHost (reference.convertTo0to1 (typedHz));
        reference.endChangeGesture();

        // A pitch outside the range is held to its nearer end: the box says so for a moment, and the
        // tooltip until the next pitch is typed.
        if (typedHz < range.start || typedHz > range.end)
        {
            referenceNoticeTicks = referenceNoticeMs / timerIntervalMs;
            tunerReferenceLabel.setTooltip ("Held to " + juce::String (reference.get(), 1) + " Hz: A4 can be "
                                            + juce::String (range.start, 1) + " to " + juce::String (range.end, 1)
                                            + " Hz");
            tunerReferenceLabel.setText (formatReferenceRange (range.start, range.end), juce::dontSendNotification);
            tunerReferenceLabel.setColour (juce::Label::textColourId, Palette::accent);
            return;
        }
    }

    tunerReferenceLabel.setText (formatReference (reference.get()), juce::dontSendNotification);
}

juce::String QuorleBassStripAudioProcessorEditor::formatReferenceRange (float lowestHz, float highestHz)
{
    return "A4 " + juce::String (juce::roundToInt (lowestHz)) + "-" + juce::String (juce::roundToInt (highestHz));
}

//==============================================================================
void QuorleBassStripAudioProcessorEditor::setUpRecorderControls()
{
    addAndMakeVisible (recordButton);
    addAndMakeVisible (stopButton);
    addAndMakeVisible (timeLabel);
    addAndMakeVisible (statusLabel);

    timeLabel.setJustificationType (juce::Justification::centred);
    timeLabel.setColour (juce::Label::textColourId, Palette::white);
    timeLabel.setText ("00:00", juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centred);
    statusLabel.setColour (juce::Label::textColourId, Palette::secondaryText);
    statusLabel.showMessage ("READY");

    recordButton.setColour (juce::TextButton::buttonColourId, Palette::recordButton);
    stopButton.setColour (juce::TextButton::buttonColourId, Palette::knobOutline);

    recordButton.onClick = [this] { startTake(); };
    stopButton.onClick = [this] { stopTake(); };
    recordButton.setTooltip ("Records a take, saved as a normalised Ogg file in "
                             + juce::File::getSpecialLocation (juce::File::userMusicDirectory)
                                   .getChildFile ("Quorle Bass Strip")
                                   .getFullPathName());
    stopButton.setTooltip ("Ends the take and saves it in the background");

    addAndMakeVisible (diButton);
    diButton.setColour (juce::ToggleButton::textColourId, Palette::secondaryText);
    diButton.setColour (juce::ToggleButton::tickColourId, Palette::brightText);
    diButton.setTooltip (
        "Also saves the raw bass of each take as a FLAC file in DI, to re-amp it later with quorle-render");
    diButton.setToggleState (processorRef.recordEngine.isDiTakeEnabled(), juce::dontSendNotification);
    diButton.onClick = [this]
    {
        processorRef.recordEngine.setDiTakeEnabled (diButton.getToggleState());

        if (onDiTakeChanged != nullptr)
            onDiTakeChanged (diButton.getToggleState());
    };
}

void QuorleBassStripAudioProcessorEditor::startTake()
{
    // Each take starts with the clip indicator off, even when the start fails.
    processorRef.outputClipped.exchange (false);

    auto& engine = processorRef.recordEngine;

    // The DI take keeps the settings it was played with, so that it can be rendered again as it sounded.
    juce::MemoryBlock stateAtStart;

    // Without a DI take the block stays empty and the state is not gathered.
    if (engine.isDiTakeEnabled())
        processorRef.getStateInformation (stateAtStart);

    // A failure message stays readable because ticks leave the status alone unless the engine is
    // recording, busy or has a new outcome. On success the controls are updated directly instead
    // of on the next tick.
    if (! engine.startRecording (processorRef.currentSampleRate.load(), stateAtStart))
        statusLabel.showMessage (engine.getStartFailure());
    else
        updateRecorderControls();
}

void QuorleBassStripAudioProcessorEditor::stopTake()
{
    // The worker drains and saves in the background; the timer shows how far it has come.
    processorRef.recordEngine.requestStop();
    // Shown before the engine reports any progress, and both buttons go off at once so that a
    // second click cannot land before the next tick sets them from the engine's state.
    statusLabel.showMessage ("SAVING 0%");
    recordButton.setEnabled (false);
    stopButton.setEnabled (false);
}

void QuorleBassStripAudioProcessorEditor::setClosingAfterSave (bool isClosing)
{
    isClosingAfterSave = isClosing;
    updateRecorderControls();
}

void QuorleBassStripAudioProcessorEditor::updateRecorderControls()
{
    const auto& engine = processorRef.recordEngine;
    const auto isRecording = engine.isRecording();
    const auto isBusy = engine.isBusy();

    recordButton.setEnabled (! isBusy && ! isClosingAfterSave);
    stopButton.setEnabled (isRecording);

    if (isRecording && engine.hasWriteFailed())
    {
        // Said at once, not at STOP: the player may still have time to stop and free the disk.
        const auto problem = engine.getTakeProblem();
        statusLabel.showMessage (problem.text, problem.file);
    }
    else if (isRecording)
    {
        statusLabel.showMessage (engine.hasOverflowed() ? "OVERFLOW" : "RECORDING");
    }
    else if (isBusy)
    {
        const auto percent = juce::String (juce::roundToInt (100.0f * engine.getSaveProgress())) + "%";
        const auto isRecovering = engine.isRecovering();
        const auto text = (isRecovering ? "RECOVERING " : "SAVING ") + percent;

        statusLabel.showMessage (isClosingAfterSave ? text + " - CLOSING" : text);
    }
    else if (engine.getOutcomeCount() != shownOutcomeCount)
    {
        shownOutcomeCount = engine.getOutcomeCount();
        showOutcome();
    }

    // The time stops where the temporary file stopped taking audio.
    timeLabel.setText (formatElapsedTime (engine.getKeptSamples(), processorRef.currentSampleRate.load()),
                       juce::dontSendNotification);
}

void QuorleBassStripAudioProcessorEditor::showOutcome()
{
    const auto& engine = processorRef.recordEngine;
    const auto outcome = engine.getOutcome();
    const auto error = engine.getLastError();
    const auto firstFile = outcome.files.isEmpty() ? juce::File() : outcome.files.getFirst();

    if (outcome.isRecovery)
    {
        const auto n = outcome.numRecoveredTakes;

        if (error.isNotEmpty())
            statusLabel.showMessage (error, outcome.setAside.isEmpty() ? juce::File() : outcome.setAside.getFirst());
        else if (n > 0)
            statusLabel.showFile ("RECOVERED " + juce::String (n) + (n == 1 ? " TAKE" : " TAKES"), firstFile);
        else
            statusLabel.showMessage ("READY"); // nothing was left to recover

        return;
    }

    if (! outcome.isSaved)
    {
        // An empty take says nothing more; any other says why nothing (or not everything) was saved,
        // and where the raw audio was kept.
        if (error.isEmpty() && engine.getRecordedSamples() == 0)
        {
            statusLabel.showMessage ("READY");
            return;
        }

        auto kept = juce::File();

        for (const auto& spool : { engine.getTempFile(), engine.getDiTempFile() })
            if (kept == juce::File() && spool != juce::File() && spool.existsAsFile())
                kept = spool;

        statusLabel.showMessage (error, kept);
        return;
    }

    if (engine.hasOverflowed())
        statusLabel.showFile ("BUFFER OVERFLOW", firstFile);
    else if (outcome.endedByRateChange)
        statusLabel.showFile ("SAVED - rate changed", firstFile);
    else
        statusLabel.showFile ("SAVED", firstFile);
}

juce::String QuorleBassStripAudioProcessorEditor::formatElapsedTime (int64_t recordedSamples, double sampleRateHz)
{
    // Before the device has started the rate may be 0; never divide by it.
    const auto seconds = (int) ((double) recordedSamples / juce::jmax (sampleRateHz, 1.0));

    // Part seconds are dropped: 3,000,000 samples at 48 kHz are 62.5 seconds and read "01:02".
    // There is no hours field, so 100 minutes read "100:00".
    return juce::String (seconds / 60).paddedLeft ('0', 2) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}
