#pragma once

#include "editor/FolderOpener.h"
#include "editor/Palette.h"
#include "pitchshift/Tuning.h"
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

    /** A section's on/off switch, drawn as a glowing lamp followed by its caption. */
    class SectionToggleButton : public juce::ToggleButton
    {
    public:
        /** captionHeight scales the lamp and the caption: 15 for a section's switch, less for a small one. */
        SectionToggleButton (const juce::String& caption, juce::Colour accent, float captionHeight = 15.0f);

        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    private:
        const juce::Colour accentColour;
        const float captionHeight;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionToggleButton)
    };

    /** The downtune engine's three-way selector: LIVE, SPECTRAL and STUDIO side by side, the chosen one lit,
        bound to the engine parameter; a click on a choice picks it. One control, drawn by itself, whose
        tooltip is the hovered choice's: what it is for and what it costs. */
    class EngineSelector : public juce::Component,
                           public juce::TooltipClient
    {
    public:
        explicit EngineSelector (juce::RangedAudioParameter& engineParameter);

        /** The stored index of the chosen engine (StripParameters::engineLive, engineStudio, engineSpectral). */
        int getChosenEngine() const noexcept { return chosenEngine; }
        /** Where the choice of this stored index lies, in the selector's coordinates. */
        juce::Rectangle<int> choiceBounds (int engineIndex) const;
        static juce::String captionFor (int engineIndex);
        static juce::String tooltipFor (int engineIndex);

        juce::String getTooltip() override;
        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        /** The stored index of the choice under a point, or -1. */
        int engineAt (juce::Point<int> position) const;
        void setHovered (int engineIndex);

        juce::ParameterAttachment attachment;
        int chosenEngine = 0, hoveredEngine = -1, pressedEngine = -1;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineSelector)
    };

    /** A part of the panel's own picture that explains itself in a tooltip (the latency read-out). */
    struct TooltipArea : public juce::Component,
                         public juce::SettableTooltipClient
    {
    };

    /** The tuner read-out: nearest note, arrows towards the right pitch, centre lamp and hint. */
    class TunerDisplay : public juce::Component
    {
    public:
        TunerDisplay();

        /** Sets the detected frequency in Hz (0 for none); repaints when it changed. */
        void setFrequency (float hz);
        /** Sets the pitch of A4 in Hz that note names and cents are reckoned from; repaints when it changed. */
        void setReference (float newReferenceHz);
        /** The frequency shown, in Hz. */
        float getFrequency() const noexcept { return frequency; }

        /** The deviation as the display writes it: one decimal, "+" when sharp, and the unit ("+3.2 ct",
            "-12.5 ct", "0.0 ct"). */
        static juce::String formatCents (float cents);

        void paint (juce::Graphics&) override;

    private:
        float frequency = 0.0f;
        float referenceHz = Tuning::referencePitchHz;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TunerDisplay)
    };

    /** A vertical bar meter: a level from -80 to 0 dB with a threshold marker, or a gain reduction
        from 0 to 24 dB hanging from the top. */
    class LevelMeter : public juce::Component
    {
    public:
        enum class Mode : int32_t
        {
            input = 0,
            gainReduction = 1
        };

        explicit LevelMeter (Mode);

        /** Sets the level (input mode) or the gain reduction (gain-reduction mode) in dB; repaints when it changed. */
        void setLevel (float db);
        /** Sets the threshold marker in dB (input mode); repaints when it changed. */
        void setThreshold (float db);

        void paint (juce::Graphics&) override;

    private:
        juce::Rectangle<float> wellArea() const;
        juce::Rectangle<float> innerArea() const;
        juce::Rectangle<float> valueArea() const;
        /** Where the bar for db ends inside inner: its top in input mode, its bottom in gain-reduction mode. */
        float barEnd (float db, juce::Rectangle<float> inner) const;
        static juce::Colour barColour (float db);
        static juce::String valueText (float db);

        const Mode mode;
        float levelDb = -80.0f;
        float thresholdDb = -80.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
    };

    /** The output meter from -60 to +3 dB in three segments, with a 0 dB mark and the clip indicator.
        A click on it calls onClick (the editor resets the clip indicator). */
    class OutputMeter : public juce::Component,
                        public juce::SettableTooltipClient
    {
    public:
        OutputMeter();

        /** Sets the output level in dB and whether "CLIP" shows; repaints when either changed. */
        void setLevel (float db, bool isClipped);

        /** Called on the message thread by a click on the meter. */
        std::function<void()> onClick;

        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        /** Where the bar's top is for a level of db. */
        float levelY (float db) const;
        juce::Rectangle<float> valueArea() const;
        juce::String valueText() const;

        float levelDb = -80.0f;
        bool clipped = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
    };

    /** The knobs' look: the look-and-feel's own rotary knob, except that a disabled knob still shows its
        value arc, so a switched-off section's settings stay visible. */
    class KnobLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    };

    /** The recorder's status line. Its text is short enough for its place; its tooltip holds the full
        message, or the path of the file the status is about, and a click then shows that file in the
        desktop's file manager. Message thread. */
    class StatusLabel : public juce::Label
    {
    public:
        StatusLabel();

        /** Shows message, shortened when it does not fit (see shortForm), with the full text as the tooltip.
            A click reveals fileToReveal when one is given (for example the raw file of a take that was kept). */
        void showMessage (const juce::String& message, const juce::File& fileToReveal = {});

        /** Shows a short text about a file (such as "SAVED"); the tooltip holds the file's full path and a
            click reveals the file. */
        void showFile (const juce::String& text, const juce::File& file);

        /** The file a click reveals; none while the status is not about a file. */
        juce::File getFileToReveal() const { return revealableFile; }

        /** Shows a file's folder in the desktop's file manager (see FolderOpener) unless replaced; without a
            file manager the tooltip says so. */
        std::function<void (const juce::File&)> revealFile;

        /** message itself when it fits widthPixels in font (the label passes its text width divided by its
            minimum horizontal scale); otherwise the short form of a known message
            ("NOT SAVED - take kept", "NO MUSIC FOLDER", ...; the label shows one longer than a line,
            such as "DISK FULL - take kept so far", on two lines in a smaller font), or message cut at its
            last word boundary that fits, followed by "...". */
        static juce::String shortForm (const juce::String& message, const juce::Font& font, float widthPixels);

        void mouseUp (const juce::MouseEvent&) override;
        void resized() override;

    private:
        void show (const juce::String& message, const juce::String& tooltip, const juce::File& file);
        void updateShownText();
        void openFolderOf (const juce::File& file);

        juce::String fullMessage;
        juce::File revealableFile;
        FolderOpener folderOpener;
        /** The label's own font, for every text that fits one line. */
        const juce::Font oneLineFont { 15.0f };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLabel)
    };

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
