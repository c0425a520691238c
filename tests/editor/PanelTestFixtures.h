#pragma once

#include "PaintTestHelpers.h"
#include "recording/RecordingTestSupport.h"

#include "editor/QuorleBassStripAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

/** A processor with its panel, in private HOME and TMPDIR folders; the panel's timer is driven by hand
    through tick(). */
class PanelFixture : public ::testing::Test
{
protected:
    void SetUp() override { makePanel(); }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    /** Makes the processor and then its panel; given a rate, prepares the processor at it first. */
    void makePanel (double sampleRateHz = 0.0, int blockFrames = 0)
    {
        processor = std::make_unique<QuorleBassStripAudioProcessor>();

        if (sampleRateHz > 0.0)
            processor->prepareToPlay (sampleRateHz, blockFrames);

        editor = std::make_unique<QuorleBassStripAudioProcessorEditor> (*processor);
    }

    /** One run of the panel's timer, as the message thread would call it. */
    void tick() { static_cast<juce::Timer&> (*editor).timerCallback(); }

    void setSwitch (const char* parameterId, bool on)
    {
        processor->apvts.getParameter (parameterId)->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    template <typename ComponentType>
    std::vector<ComponentType*> childrenOfType()
    {
        std::vector<ComponentType*> found;

        for (auto* child : editor->getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (child))
                found.push_back (typed);

        return found;
    }

    /** Where the tuner section shows its reading: the note, with its deviation in cents at the right. */
    inline static const juce::Rectangle<int> tunerReadingArea { 30, 240, 150, 30 };

    /** The whole panel's size with nothing but the tuner's reading drawn over the background: the note and
        its deviation in their colours. */
    static juce::Image tunerReading (juce::Colour background, const char* note, juce::Colour noteColour,
                                     const char* cents, juce::Colour centsColour)
    {
        return PaintTestHelpers::referenceImage (
            760, 720, background,
            [&] (juce::Graphics& g)
            {
                g.setColour (noteColour);
                g.setFont (boldFont (26.0f));
                g.drawText (note, tunerReadingArea.toFloat(), juce::Justification::centred, true);
                g.setColour (centsColour);
                g.setFont (boldFont (11.0f));
                g.drawText (cents, juce::Rectangle<float> (132.0f, 248.0f, 46.0f, 16.0f),
                            juce::Justification::centredRight, true);
            });
    }

    recording_test::ScratchHome scratch;
    std::unique_ptr<QuorleBassStripAudioProcessor> processor;
    std::unique_ptr<QuorleBassStripAudioProcessorEditor> editor;
};

/** The panel on a prepared processor, with its RECORD and STOP buttons found; plays a bass tone through
    the processor and waits for the background save as the running program would. */
class RecorderPanelFixture : public PanelFixture
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        makePanel (sampleRate, blockSize);

        for (auto* button : childrenOfType<juce::TextButton>())
            (button->getButtonText() == "RECORD" ? recordButton : stopButton) = button;

        ASSERT_NE (recordButton, nullptr);
        ASSERT_NE (stopButton, nullptr);
    }

    /** Runs a 110 Hz sine through the processor for the given number of frames, as the device would. */
    void play (int frames)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int done = 0; done < frames; done += blockSize)
        {
            const auto n = juce::jmin (blockSize, frames - done);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();

            for (int i = 0; i < n; ++i)
                buffer.setSample (0, i,
                                  0.5f
                                      * std::sin (2.0f * juce::MathConstants<float>::pi * 110.0f * (float) (done + i)
                                                  / (float) sampleRate));

            processor->processBlock (buffer, midi);
        }
    }

    /** Ticks as the timer would until the background save or recovery has finished (30 s at most), then
        once more so the panel shows the outcome. */
    void waitForSave()
    {
        for (int i = 0; i < 6000 && processor->recordEngine.isBusy(); ++i)
        {
            tick();
            juce::Thread::sleep (5);
        }

        ASSERT_FALSE (processor->recordEngine.isBusy()) << "the save did not finish";
        tick();
    }

    /** Waits for the save without running the message loop, so that nothing the panel does on its
        ticks can change what the test looks at; fails after 30 s. */
    void waitForSaveWithoutTicks()
    {
        for (int i = 0; i < 6000 && processor->recordEngine.isBusy(); ++i)
            juce::Thread::sleep (5);

        ASSERT_FALSE (processor->recordEngine.isBusy()) << "the save did not finish";
    }

    /** Presses STOP, which only starts the save, and waits for the save. */
    void stopAndWaitForSave()
    {
        stopButton->onClick();
        waitForSave();
    }

    /** The takes saved so far. */
    juce::Array<juce::File> takes() const { return recording_test::filesWithSuffix (scratch.stripFolder(), ".ogg"); }

    juce::TextButton* recordButton = nullptr;
    juce::TextButton* stopButton = nullptr;
};
