#pragma once

#include "editor/EngineSelector.h"
#include "editor/KnobLookAndFeel.h"
#include "editor/LevelMeter.h"
#include "editor/OutputMeter.h"
#include "editor/Palette.h"
#include "editor/SectionToggleButton.h"
#include "editor/StatusLabel.h"
#include "editor/TunerDisplay.h"
#include "editor/WithControlMenu.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

/** The 760 x 720 panel of the strip: five sections with their switches and knobs, the tuner read-out,
    the meters and the recorder controls, refreshed every 33 ms from the processor's published values.
    Message thread only. */
class QuorleBassStripAudioProcessorEditor : public juce::AudioProcessorEditor,
                                            public juce::Timer
{
public:
    explicit QuorleBassStripAudioProcessorEditor (QuorleBassStripAudioProcessor&);
    ~QuorleBassStripAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;

    /** The elapsed-time text "MM:SS" (minutes padded to at least two digits) for a take's frame count. */
    static juce::String formatElapsedTime (int64_t recordedSamples, double sampleRateHz);

    /** The latency read-out's tooltip: the engine's floor delay and, for the live engine, how far a
        sustained note drifts later. */
    static juce::String latencyTooltip (double latencyMs, double maximumDelayMs);

    /** The tuner reference as the panel shows it: "A4 440.0". */
    static juce::String formatReference (float referenceHz);
    /** What the A4 box shows for a moment after a typed pitch was held to the range: "A4 430-450". */
    static juce::String formatReferenceRange (float lowestHz, float highestHz);

    /** The height of the panel's smallest captions ("INPUT", "IN", "GR", LATENCY), which the small tuner
        controls also use. */
    static constexpr float smallCaptionHeight = 10.0f;

    /** Called when the player switches the DI take on or off, so the host can remember it. */
    std::function<void (bool isOn)> onDiTakeChanged;

    /** Says in the status that the window closes once the save in progress is done. */
    void setClosingAfterSave (bool isClosing);

    /** Starts a take, as RECORD does; the status says why when it cannot. */
    void startTake();
    /** Ends the take, as STOP does; it is saved in the background. */
    void stopTake();

    //==============================================================================
    /** The ID of RECORD and STOP among the controls onControlMenu names; the others are parameter IDs. */
    static constexpr const char* recordControlId = "record";

    /** Called when the player right-clicks a knob or a switch, with what it controls and the control
        itself, so that the host can offer a menu for it (the app: MIDI learn). Unset, a right-click
        does what it does in the framework. */
    std::function<void (const juce::String& controlId, juce::Component& control)> onControlMenu;

    /** Outlines the control for controlId (none when empty or unknown), e.g. while it waits for a MIDI
        controller. */
    void setHighlightedControl (const juce::String& controlId);
    /** The knob, switch or button for controlId (RECORD for recordControlId); nullptr when none. */
    juce::Component* findControl (const juce::String& controlId) const;

    /** A rotary knob and its caption, which is a sibling child of the editor. */
    struct Knob
    {
        WithControlMenu<juce::Slider> slider;
        juce::Label caption;
    };

    /** A part of the panel's own picture that explains itself in a tooltip (the latency read-out). */
    struct TooltipArea : public juce::Component,
                         public juce::SettableTooltipClient
    {
    };

    //==============================================================================
    // The panel's widgets, each declared in its own header (namespace PanelWidgets) and named here.
    using SectionToggleButton = PanelWidgets::SectionToggleButton;
    using EngineSelector = PanelWidgets::EngineSelector;
    using TunerDisplay = PanelWidgets::TunerDisplay;
    using LevelMeter = PanelWidgets::LevelMeter;
    using OutputMeter = PanelWidgets::OutputMeter;
    using KnobLookAndFeel = PanelWidgets::KnobLookAndFeel;
    using StatusLabel = PanelWidgets::StatusLabel;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    /** The state behind what the editor draws itself, so that a tick repaints only what changed. */
    struct PanelPicture
    {
        bool downTuneLit = false, gateLit = false, compressorLit = false, distortionLit = false, eqLit = false;
        bool showsOutputNote = false;
        bool isDowntuned = false;
        juce::String outputNote;
        juce::String latencyText;
        juce::String latencyTooltip;

        auto litFrames() const { return std::make_tuple (downTuneLit, gateLit, compressorLit, distortionLit, eqLit); }
    };

    /** One refresh of the panel from the processor's published values. Driven by the display's frames while
        the panel is on screen, by the timer otherwise. */
    void timerCallback() override;
    /** Refreshes the panel on a display frame when a refresh is due: at the display's rate or 30 Hz, whichever
        is lower. */
    void refreshOnDisplayFrame();
    /** What the editor's own picture shows with the tuner reading tunerHz (0 for none). */
    PanelPicture capturePicture (float tunerHz, float referenceHz) const;
    void repaintChangedPicture (float tunerHz, float referenceHz);
    /** The background, title and section frames: drawn from an image of them where the context allows. */
    void paintFramesPicture (juce::Graphics&, const PanelPicture&);
    void drawFrames (juce::Graphics&, const PanelPicture&) const;

    /** Adds a knob for the parameter; its tooltip gives the name, the range and what the knob does. */
    void addKnob (const juce::String& caption, const juce::RangedAudioParameter& parameter,
                  const juce::String& whatItDoes);
    /** Lets onControlMenu offer a menu for control, which controls controlId. */
    template <typename Control>
    void addControlMenu (WithControlMenu<Control>& control, const juce::String& controlId);
    juce::Rectangle<int> highlightArea() const;
    /** Enables and dims each section's knobs and meters after its switch. */
    void updateSectionStates();

    void setUpTunerControls();
    void updateTunerControls (bool tunerOn, float referenceHz);
    /** Sets the tuner's reference from a typed text; one without a number leaves it as it was, one outside
        the range is held to it and the box says so. */
    void applyTypedReference (const juce::String& typed);
    juce::String referenceTooltip() const;

    void setUpRecorderControls();
    void updateRecorderControls();
    /** Shows what became of the take or recovery that just finished. */
    void showOutcome();

    //==============================================================================
    QuorleBassStripAudioProcessor& processorRef;

    // Declaration order is construction order: attachments come after the controls they bind,
    // so they are destroyed first, and the knobs' look outlives the knobs.
    KnobLookAndFeel knobLookAndFeel;
    std::vector<std::unique_ptr<Knob>> knobs;
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;

    WithControlMenu<juce::ToggleButton> downTuneButton;
    std::unique_ptr<ButtonAttachment> downTuneAttachment;
    WithControlMenu<EngineSelector> engineSelector { processorRef.parameters.downtune.engine };
    WithControlMenu<SectionToggleButton> tunerButton { "TUNER", Palette::accent };
    std::unique_ptr<ButtonAttachment> tunerAttachment;
    TunerDisplay tunerDisplay;
    WithControlMenu<SectionToggleButton> tunerMuteButton { "MUTE", Palette::red, smallCaptionHeight };
    std::unique_ptr<ButtonAttachment> tunerMuteAttachment;
    juce::Label tunerReferenceLabel;
    /** Ticks left while the A4 box shows the range a typed pitch was held to. */
    int referenceNoticeTicks = 0;

    WithControlMenu<SectionToggleButton> gateButton { "NOISE GATE", Palette::accent };
    WithControlMenu<SectionToggleButton> compressorButton { "COMPRESSOR", Palette::accent };
    WithControlMenu<SectionToggleButton> distortionButton { "DISTORTION", Palette::distortionAccent };
    WithControlMenu<SectionToggleButton> eqButton { "EQUALIZER", Palette::accent };
    std::unique_ptr<ButtonAttachment> gateAttachment, compressorAttachment, distortionAttachment, eqAttachment;

    LevelMeter gateMeter { LevelMeter::Mode::input };
    LevelMeter compMeter { LevelMeter::Mode::input };
    LevelMeter gainReductionMeter { LevelMeter::Mode::gainReduction };
    OutputMeter outputMeter;

    WithControlMenu<juce::TextButton> recordButton { "RECORD" };
    WithControlMenu<juce::TextButton> stopButton { "STOP" };
    juce::Label timeLabel;
    StatusLabel statusLabel;
    juce::ToggleButton diButton { "+DI" };
    /** Outcome counter of the recorder when its last outcome was shown. */
    int shownOutcomeCount = 0;
    bool isClosingAfterSave = false;

    // Meter ballistics, in dB, advanced once per tick.
    float smoothedOutputDb = -80.0f;
    float smoothedInputDb = -80.0f;
    float smoothedCompInputDb = -80.0f;
    float smoothedGainReductionDb = 0.0f;

    /** Every control onControlMenu can be called for, with its ID, in the order they were added. */
    std::vector<std::pair<juce::String, juce::Component*>> menuControls;
    juce::String highlightedControl;

    /** What the last tick asked to be painted; empty until the first tick. */
    std::optional<PanelPicture> paintedPicture;
    /** The frames drawn at one pixel per point (at the editor's size), and the picture they were drawn for. */
    juce::Image framesImage;
    std::optional<PanelPicture> framesImagePicture;

    /** Over the latency read-out: how far the live engine's delay drifts on a sustained note. */
    TooltipArea latencyTooltipArea;
    /** Shows the tooltips of the panel's controls; a child of the panel, so it also works inside a plug-in host. */
    juce::TooltipWindow tooltipWindow { this };

    /** When the display's frames last refreshed the panel (juce::Time::getMillisecondCounterHiRes). */
    double lastFrameRefreshMs = 0.0;
    /** Last, so that the frames never reach a panel that is being built or torn down. */
    juce::VBlankAttachment displayFrames { this, [this] { refreshOnDisplayFrame(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorleBassStripAudioProcessorEditor)
};
