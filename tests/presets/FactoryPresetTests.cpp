/*
 * Checks the built-in presets through the processor that offers them as programs: their names and
 * order, the values they set, how loud they sound and their copies on disk. The tests choose a
 * program by index, then read parameters back, in their own units through valueOf or normalised
 * where two processors are compared. For loudness, the program is chosen first, then settledPeak
 * prepares the processor and feeds it the notes from plucks block by block. Each test builds its
 * own processors, so no settings or audio tails pass between tests.
 */
#include "presets/FactoryPresets.h"
#include "presets/FactoryProgramsProcessor.h"
#include "presets/PresetStore.h"
#include "processor/ParameterIds.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives the value in the parameter's own units, not the normalised 0 to 1 that
// setValueNotifyingHost takes. The pointer is used unchecked, so id must be one the processor has.
float valueOf (QuorleBassStripAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

/** Two seconds of a low E plucked every half second, peak about 0.5. */
std::vector<float> plucks (double sampleRate)
{
    std::vector<float> samples ((size_t) (2.0 * sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
    {
        // Time restarts at each pluck, so every note begins at a zero of the sine and has decayed
        // to about 0.07 when the next one starts.
        const auto t = std::fmod ((double) i / sampleRate, 0.5);
        samples[i] = (float) (0.5 * std::exp (-4.0 * t) * std::sin (2.0 * juce::MathConstants<double>::pi * 41.2 * t));
    }
    return samples;
}

/** Peak of channel 0 after the first second (past the downtune's latency and the dynamics' settling). */
float settledPeak (QuorleBassStripAudioProcessor& processor, double sampleRate)
{
    constexpr int blockSize = 256;
    processor.prepareToPlay (sampleRate, blockSize);
    const auto input = plucks (sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    // Only whole blocks are played. At 48000 Hz the 96000 samples make exactly 375 blocks, and the
    // peak counts from the block starting at 48128, the first start at or past one second.
    for (size_t start = 0; start + blockSize <= input.size(); start += blockSize)
    {
        // Processing overwrites the buffer in place, so without this channel 1 would carry the
        // last block's output back in as input.
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        processor.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
        {
            // Checked in the first second too, and needed beside the peak: std::max (peak, NaN)
            // returns peak, so a NaN would otherwise vanish.
            EXPECT_TRUE (std::isfinite (buffer.getSample (0, i)));
            if (start >= (size_t) sampleRate)
                peak = std::max (peak, std::abs (buffer.getSample (0, i)));
        }
    }
    return peak;
}
} // namespace

TEST (FactoryPresets, areTheProcessorsProgramsInListOrder)
{
    FactoryProgramsProcessor processor;
    const auto& presets = FactoryPresets::all();
    ASSERT_GE (presets.size(), 3u);
    ASSERT_EQ (processor.getNumPrograms(), (int) presets.size());

    juce::StringArray names;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        names.add (processor.getProgramName (i));
    EXPECT_EQ (names, juce::StringArray ({ "Clean DI", "Eb Half Step Down", "Driven" }));
    EXPECT_EQ (processor.getProgramName (-1), "");
    EXPECT_EQ (processor.getProgramName ((int) presets.size()), "");
}

TEST (FactoryPresets, choosingAProgramSetsItsValuesAndEveryOtherParameterToItsDefault)
{
    FactoryProgramsProcessor processor;
    // Both are moved to the top of their ranges first, so the checks below cannot pass on values
    // the program never touched.
    processor.apvts.getParameter (ParameterIds::treble)->setValueNotifyingHost (1.0f);
    processor.apvts.getParameter (ParameterIds::downTuneStudio)->setValueNotifyingHost (1.0f);

    // "Eb Half Step Down" plays through the live engine, whatever was chosen before.
    processor.setCurrentProgram (1);
    EXPECT_EQ (processor.getCurrentProgram(), 1);
    EXPECT_EQ (valueOf (processor, ParameterIds::downTuneOn), 1.0f);
    EXPECT_EQ (processor.parameters.downtune.engine.getIndex(), StripParameters::engineLive);
    EXPECT_EQ (valueOf (processor, ParameterIds::distortionOn), 0.0f);
    EXPECT_EQ (valueOf (processor, ParameterIds::treble), -1.5f);
    EXPECT_EQ (valueOf (processor, ParameterIds::gateThreshold), -55.0f);

    processor.setCurrentProgram (2);
    // Program 1 had switched this on, so 0 here shows that nothing of the previous program
    // lingers.
    EXPECT_EQ (valueOf (processor, ParameterIds::downTuneOn), 0.0f);
    EXPECT_EQ (valueOf (processor, ParameterIds::drive), 15.0f);
    EXPECT_EQ (valueOf (processor, ParameterIds::treble), 2.0f);

    // An index outside the list changes nothing.
    for (const auto index : { -1, 3, 1000 })
    {
        // With three presets the valid indices are 0 to 2, so 3 is the first one past the end.
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_EQ (valueOf (processor, ParameterIds::drive), 15.0f);
    }
}

TEST (FactoryPresets, eachSetsOnlyKnownParametersWithinTheirRanges)
{
    FactoryProgramsProcessor processor;
    for (const auto& preset : FactoryPresets::all())
        for (const auto& [id, value] : preset.values)
        {
            SCOPED_TRACE (std::string (preset.name) + " " + id);
            auto* parameter = processor.apvts.getParameter (id);
            ASSERT_NE (parameter, nullptr);
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);
            // Snapping moves a value that lies between steps, so only one already on a step comes
            // back exactly equal.
            EXPECT_EQ (range.snapToLegalValue (value), value) << "off the parameter's step";
        }
}

// A listenable setting: a bass note comes out at a sane level, neither silent nor clipping.
TEST (FactoryPresets, eachSoundsAtAPlayableLevel)
{
    for (int i = 0; i < (int) FactoryPresets::all().size(); ++i)
    {
        FactoryProgramsProcessor processor;
        processor.setCurrentProgram (i);
        SCOPED_TRACE (processor.getProgramName (i).toStdString());
        const auto peakDb = juce::Decibels::gainToDecibels (settledPeak (processor, 48000.0));
        // The limits are peaks of 0.1 and about 0.94, around an input that peaks near 0.5, or -6
        // dB.
        EXPECT_GT (peakDb, -20.0f);
        EXPECT_LT (peakDb, -0.5f);
    }
}

TEST (FactoryPresets, areInstalledAsReadablePresetFilesOfTheSameValues)
{
    const PresetStore store ({}, juce::File (QUORLE_FACTORY_PRESETS_DIR));
    const auto entries = store.list();
    ASSERT_EQ (entries.size(), FactoryPresets::all().size());

    for (int i = 0; i < (int) FactoryPresets::all().size(); ++i)
    {
        FactoryProgramsProcessor fromProgram, fromFile;
        fromProgram.setCurrentProgram (i);
        const auto name = fromProgram.getProgramName (i);
        SCOPED_TRACE (name.toStdString());

        const auto entry = store.find (name);
        ASSERT_TRUE (entry.has_value());
        EXPECT_TRUE (entry->isFactory);
        EXPECT_FALSE (entry->isDamaged);
        ASSERT_TRUE (store.load (*entry, fromFile).wasOk());
        // Both processors are of one class, so index p is the same parameter in each. The
        // comparison is exact, so a file that rounds a value fails.
        for (int p = 0; p < fromProgram.getParameters().size(); ++p)
            EXPECT_EQ (fromFile.getParameters()[p]->getValue(), fromProgram.getParameters()[p]->getValue()) << p;
    }
}
