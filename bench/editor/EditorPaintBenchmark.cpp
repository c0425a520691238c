#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
/** JUCE's GUI needs initialising once around the whole run. */
struct JuceGui
{
    JuceGui() { juce::initialiseJuce_GUI(); }
    ~JuceGui() { juce::shutdownJuce_GUI(); }
};

/** A panel with the tuner on and live levels, as while a bass plays. */
struct PlayingPanel
{
    PlayingPanel()
    {
        processor.apvts.getParameter (ParameterIds::tunerOn)->setValueNotifyingHost (1.0f);
        processor.tunerFrequency = 110.8f;
        processor.inputLevelDb = -14.0f;
        processor.compInputLevelDb = -10.0f;
        processor.gainReductionDb = 6.0f;
        processor.outputLevelDb = -6.0f;
        static_cast<juce::Timer&> (editor).timerCallback();
    }

    QuorleBassStripAudioProcessor processor;
    QuorleBassStripAudioProcessorEditor editor { processor };
    juce::Image image { juce::Image::ARGB, 760, 720, true, juce::SoftwareImageType() };
};

/** The whole panel with every child, as a full repaint of each tick draws it. */
void BM_PaintWholePanel (benchmark::State& state)
{
    PlayingPanel panel;

    for (auto _ : state)
    {
        juce::Graphics g (panel.image);
        panel.editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (panel.image.getPixelAt (100, 100));
    }
}

/** Only the components whose picture changes while a note plays: three meters, the output meter and the tuner. */
void BM_PaintLiveReadOutsOnly (benchmark::State& state)
{
    PlayingPanel panel;
    std::vector<juce::Component*> live;

    for (auto* child : panel.editor.getChildren())
        if (dynamic_cast<QuorleBassStripAudioProcessorEditor::LevelMeter*> (child) != nullptr
            || dynamic_cast<QuorleBassStripAudioProcessorEditor::OutputMeter*> (child) != nullptr
            || dynamic_cast<QuorleBassStripAudioProcessorEditor::TunerDisplay*> (child) != nullptr)
            live.push_back (child);

    for (auto _ : state)
    {
        juce::Graphics g (panel.image);

        for (auto* component : live)
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (component->getBounds());
            g.setOrigin (component->getPosition());
            // Each live component lies on its frame, which is repainted under it first.
            g.fillAll (Palette::litFrameFill);
            component->paintEntireComponent (g, false);
        }

        benchmark::DoNotOptimize (panel.image.getPixelAt (100, 100));
    }
}

/** What a tick repaints while a note plays, as the window paints it: the whole panel clipped to the live
    read-outs' places, so the panel's own picture under them is painted too. */
void BM_PaintTickRegions (benchmark::State& state)
{
    PlayingPanel panel;
    juce::RectangleList<int> live;

    for (auto* child : panel.editor.getChildren())
        if (dynamic_cast<QuorleBassStripAudioProcessorEditor::LevelMeter*> (child) != nullptr
            || dynamic_cast<QuorleBassStripAudioProcessorEditor::OutputMeter*> (child) != nullptr
            || dynamic_cast<QuorleBassStripAudioProcessorEditor::TunerDisplay*> (child) != nullptr)
            live.add (child->getBounds());

    for (auto _ : state)
    {
        juce::Graphics g (panel.image);
        g.reduceClipRegion (live);
        panel.editor.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (panel.image.getPixelAt (100, 100));
    }
}
} // namespace

BENCHMARK (BM_PaintWholePanel)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintLiveReadOutsOnly)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PaintTickRegions)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    JuceGui gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
