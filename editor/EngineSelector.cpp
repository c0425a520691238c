#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include "editor/Fonts.h"

using EngineSelector = QuorleBassStripAudioProcessorEditor::EngineSelector;

namespace
{
struct ChoiceText
{
    int engineIndex;
    const char* caption;
    const char* tooltip;
};

// In panel order, from the shortest delay to the longest.
constexpr ChoiceText choiceTexts[] {
    { StripParameters::engineLive, "LIVE",
      "LIVE: for playing; every note lowered in the time domain, a few milliseconds late" },
    { StripParameters::engineSpectral, "SPECTRAL",
      "SPECTRAL: the fixed spectral sound, 21 ms late (1024 samples at 48 kHz)" },
    { StripParameters::engineStudio, "STUDIO",
      "STUDIO: for re-amping and mixing, where a host compensates its 85 ms (4096 samples at 48 kHz)" },
};
} // namespace

/** One segment of the selector: lit in the accent colour while chosen. */
class EngineSelector::Choice : public juce::Button
{
public:
    explicit Choice (const ChoiceText& choiceText)
        : juce::Button (choiceText.caption),
          engineIndex (choiceText.engineIndex)
    {
        setTooltip (choiceText.tooltip);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    const int engineIndex;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override
    {
        const auto on = getToggleState();
        const auto area = getLocalBounds().toFloat().reduced (1.0f, 0.5f);

        auto fill = on ? Palette::accent : Palette::unlitFrameFill;
        if (shouldDrawButtonAsDown)
            fill = fill.brighter (0.25f);
        else if (shouldDrawButtonAsHighlighted)
            fill = fill.brighter (0.12f);

        g.setColour (fill);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (on ? Palette::accent : Palette::litFrameOutline);
        g.drawRoundedRectangle (area, 3.0f, 1.0f);

        g.setColour (on ? Palette::panelBackground : Palette::knobCaption);
        g.setFont (boldFont (9.0f));
        g.drawText (getButtonText(), area, juce::Justification::centred, true);
    }
};

EngineSelector::EngineSelector (juce::RangedAudioParameter& engineParameter)
    : attachment (
        engineParameter,
        [this] (float engineIndex)
        {
            for (auto& c : choices)
                c->setToggleState (c->engineIndex == juce::roundToInt (engineIndex), juce::dontSendNotification);
        },
        nullptr)
{
    for (size_t i = 0; i < choices.size(); ++i)
    {
        choices[i] = std::make_unique<Choice> (choiceTexts[i]);
        auto& c = *choices[i];
        c.onClick = [this, index = c.engineIndex] { attachment.setValueAsCompleteGesture ((float) index); };
        addAndMakeVisible (c);
    }

    attachment.sendInitialUpdate();
}

EngineSelector::~EngineSelector() = default;

juce::Button& EngineSelector::choice (int engineIndex) const
{
    for (const auto& c : choices)
        if (c->engineIndex == engineIndex)
            return *c;

    jassertfalse;
    return *choices.front();
}

void EngineSelector::resized()
{
    // Three equal segments across the width; the middle one takes what does not divide.
    const auto width = getWidth() / 3;
    choices[0]->setBounds (0, 0, width, getHeight());
    choices[1]->setBounds (width, 0, getWidth() - 2 * width, getHeight());
    choices[2]->setBounds (getWidth() - width, 0, width, getHeight());
}
