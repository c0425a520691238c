#include "app/QuorleBassStripAppProcessor.h"
#include "editor/QuorleBassStripAudioProcessorEditor.h"
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <memory>

// The panel and the programs belong to the processors of the programs that show them; the strip's own
// processor (the render tool's) has neither.
TEST (AppProcessor, makesThePanelAndListsTheFactoryPresetsWhereTheStripItselfHasNeither)
{
    QuorleBassStripAppProcessor app;
    ASSERT_TRUE (app.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> created (app.createEditor());
    auto* panel = dynamic_cast<QuorleBassStripAudioProcessorEditor*> (created.get());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (created->getWidth(), 760);
    EXPECT_EQ (created->getHeight(), 720);
    EXPECT_EQ (&panel->processor, &app);
    created.reset();

    ASSERT_EQ (app.getNumPrograms(), (int) FactoryPresets::all().size());
    EXPECT_EQ (app.getProgramName (0), FactoryPresets::all().front().name);

    QuorleBassStripAudioProcessor stripItself;
    juce::AudioProcessor& strip = stripItself;
    EXPECT_FALSE (strip.hasEditor());
    EXPECT_EQ (std::unique_ptr<juce::AudioProcessorEditor> (strip.createEditor()), nullptr);
    EXPECT_EQ (strip.getNumPrograms(), 1);
    EXPECT_EQ (strip.getProgramName (0), "");
}
