#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace PanelWidgets
{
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
} // namespace PanelWidgets
