/*
 * Compares the engine's output, sample for sample, with a second processor that is fed the same
 * signal directly. The fixture starts the engine on a fake device and then calls its callback by
 * hand, so a test decides each block's length, channel count and null pointers. Engine and
 * reference must get the same blocks in the same order, because a processor may carry state from
 * one block to the next. The parameterised tests vary the outputs, the missing inputs and the set
 * of active device inputs.
 */
#include "FakeAudioDevice.h"
#include "app/StandaloneAudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRateHz = 48000.0;
constexpr int deviceBlockSize = 256;

using Channels = std::vector<std::vector<float>>;

/** A different sine per channel, continuing across blocks. */
Channels makeInputs (int numChannels, int numSamples, int startSample)
{
    // Channel c carries 110 * (c + 1) Hz, so channel 0 has 110 Hz and channel 1 has 220 Hz. Taking
    // the wrong channel therefore shows up as a mismatch with the reference.
    Channels inputs (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples)));

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            inputs[(size_t) c][(size_t) i] = 0.4f
                                           * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 * (c + 1))
                                                               * (startSample + i) / sampleRateHz);

    return inputs;
}

/** Drives the engine's device callback directly, as the device thread would, with the device
    released first so that nothing else calls it. */
class StandaloneAudioEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.getDeviceManager().closeAudioDevice();
        // The device's first two inputs are active, as the device manager opens them by default.
        device.open (0b11, 0b11, sampleRateHz, deviceBlockSize);
        // The device is opened first, so that its rate and active channels are in place when the
        // engine is told about it.
        engine.audioDeviceAboutToStart (&device);

        // Prepared with the same rate and block size as the engine, since the results are compared
        // for exact equality.
        reference.setRateAndBufferSizeDetails (sampleRateHz, deviceBlockSize);
        reference.prepareToPlay (sampleRateHz, deviceBlockSize);
    }

    /** One device block; a null entry in `inputs` or `outputs` stands for a null channel pointer.
        Outputs start filled with a value the engine must overwrite. */
    Channels runEngine (const Channels& inputs, const std::vector<bool>& outputIsPresent, int numSamples)
    {
        std::vector<const float*> inputPointers;
        for (const auto& channel : inputs)
            inputPointers.push_back (channel.empty() ? nullptr : channel.data());

        // An absent output still gets a buffer here, which keeps its 7.0 filling, so that indices
        // in the result stay equal to channel numbers.
        Channels outputs (outputIsPresent.size(), std::vector<float> ((size_t) numSamples, 7.0f));
        std::vector<float*> outputPointers;
        for (size_t i = 0; i < outputs.size(); ++i)
            outputPointers.push_back (outputIsPresent[i] ? outputs[i].data() : nullptr);

        engine.audioDeviceIOCallbackWithContext (inputPointers.data(), (int) inputPointers.size(),
                                                 outputPointers.data(), (int) outputPointers.size(), numSamples, {});
        return outputs;
    }

    /** What the processor makes of one block with `input` in channel 0 (silence when empty). */
    Channels runReference (const std::vector<float>& input, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        // A new AudioBuffer does not clear its samples, so both channels are silenced before the
        // input is copied in.
        buffer.clear();
        // A block of length 0 also arrives here as an empty input, with nothing to copy.
        if (! input.empty())
            buffer.copyFrom (0, 0, input.data(), numSamples);

        juce::MidiBuffer midi;
        reference.processBlock (buffer, midi);

        Channels result (2);
        for (int c = 0; c < 2; ++c)
            result[(size_t) c].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + numSamples);
        return result;
    }

    // Declared before the engine and so destroyed after it, because SetUp hands the engine this
    // device's address.
    FakeAudioDevice device { "Fake", { "In 1", "In 2" }, sampleRateHz, deviceBlockSize };
    StandaloneAudioEngine engine;
    QuorleBassStripAudioProcessor reference;
};
} // namespace

TEST_F (StandaloneAudioEngineTest, processesEveryBlockAtItsOwnLengthFromTheChosenInput)
{
    engine.setInputChannel (1);
    // The fixture prepares for 256 samples, so 300 and 1024 exceed what was announced. The single
    // sample and the empty block must not disturb the blocks that follow them.
    const int lengths[] = { 256, 64, 1, 300, 0, 1024, 17, 256 };
    int position = 0;

    for (const auto length : lengths)
    {
        SCOPED_TRACE ("block of " + std::to_string (length) + " samples");
        const auto inputs = makeInputs (3, length, position);
        const auto outputs = runEngine (inputs, { true, true }, length);
        const auto expected = runReference (inputs[1], length);

        EXPECT_EQ (outputs[0], expected[0]);
        EXPECT_EQ (outputs[1], expected[1]);
        EXPECT_EQ (outputs[0], outputs[1]);
        // Keeps the sines continuous: after blocks of 256, 64 and 1 samples the fourth one starts
        // at sample 321.
        position += length;
    }
}

struct OutputLayout
{
    // Becomes part of the test's name, so it must be unique within the suite and hold nothing but
    // letters, digits and underscores.
    const char* name;
    std::vector<bool> outputIsPresent;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo (const OutputLayout& layout, std::ostream* os)
{
    *os << layout.name;
}

class StandaloneAudioEngineOutputs : public StandaloneAudioEngineTest,
                                     public ::testing::WithParamInterface<OutputLayout>
{
};

TEST_P (StandaloneAudioEngineOutputs, fillsTheFirstTwoOutputsAndSilencesTheRest)
{
    const auto& present = GetParam().outputIsPresent;

    // Several blocks in a row, so that state carried over between blocks is compared too.
    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        const auto inputs = makeInputs (2, deviceBlockSize, block * deviceBlockSize);
        const auto outputs = runEngine (inputs, present, deviceBlockSize);
        const auto expected = runReference (inputs[0], deviceBlockSize);

        for (size_t i = 0; i < present.size(); ++i)
        {
            SCOPED_TRACE ("output " + std::to_string (i));

            // A null channel has no samples to compare; the callback just has to get past it.
            if (! present[i])
                continue;

            // Places do not shift when a channel is null: in nullSecondOutput the third output has
            // index 2 and must be silent, although output 1 is missing.
            if (i < 2)
                EXPECT_EQ (outputs[i], expected[i]);
            else
                EXPECT_EQ (outputs[i], std::vector<float> (deviceBlockSize, 0.0f));
        }
    }
}

// With noOutputs the comparison loop has nothing to visit, so that case checks that the callback
// copes with zero channels.
INSTANTIATE_TEST_SUITE_P (Layouts, StandaloneAudioEngineOutputs,
                          ::testing::Values (OutputLayout { "oneOutput", { true } },
                                             OutputLayout { "twoOutputs", { true, true } },
                                             OutputLayout { "fourOutputs", { true, true, true, true } },
                                             OutputLayout { "nullSecondOutput", { true, false, true } },
                                             OutputLayout { "noOutputs", {} }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

struct SilentInputCase
{
    const char* name;
    int numInputs;
    int chosenInput;
    // Needs a chosenInput below numInputs, because the test empties that entry of the input list.
    bool isChosenInputNull;
};

void PrintTo (const SilentInputCase& silentCase, std::ostream* os)
{
    *os << silentCase.name;
}

class StandaloneAudioEngineSilentInput : public StandaloneAudioEngineTest,
                                         public ::testing::WithParamInterface<SilentInputCase>
{
};

TEST_P (StandaloneAudioEngineSilentInput, feedsTheProcessorSilence)
{
    const auto& param = GetParam();
    engine.setInputChannel (param.chosenInput);

    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        auto inputs = makeInputs (param.numInputs, deviceBlockSize, block * deviceBlockSize);
        // runEngine turns an empty vector into a null pointer, while the other input keeps its
        // tone. Hearing that tone would make the comparison fail.
        if (param.isChosenInputNull)
            inputs[(size_t) param.chosenInput].clear();

        const auto outputs = runEngine (inputs, { true, true }, deviceBlockSize);
        const auto expected = runReference ({}, deviceBlockSize);

        EXPECT_EQ (outputs[0], expected[0]);
        EXPECT_EQ (outputs[1], expected[1]);
    }
}

// Two inputs have the indices 0 and 1, so 2 is the first one past the end. It must give silence
// and not fall back to input 1.
INSTANTIATE_TEST_SUITE_P (Cases, StandaloneAudioEngineSilentInput,
                          ::testing::Values (SilentInputCase { "noInputs", 0, 0, false },
                                             SilentInputCase { "indexAtInputCount", 2, 2, false },
                                             SilentInputCase { "indexFarBeyondInputs", 2, 9, false },
                                             SilentInputCase { "nullChosenInput", 2, 1, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (StandaloneAudioEngineTest, negativeInputIndexSelectsTheFirstInput)
{
    // A negative index is raised to 0, in contrast to an index past the last input, which gives
    // silence.
    engine.setInputChannel (-3);
    EXPECT_EQ (engine.getInputChannel(), 0);

    const auto inputs = makeInputs (2, deviceBlockSize, 0);
    const auto outputs = runEngine (inputs, { true, true }, deviceBlockSize);
    EXPECT_EQ (outputs[0], runReference (inputs[0], deviceBlockSize)[0]);
}

TEST_F (StandaloneAudioEngineTest, deviceStartPreparesTheProcessorForTheDeviceRate)
{
    // Rate and block size both differ from the 48000 and 256 used in SetUp, so values left over
    // from the first start would be noticed.
    FakeAudioDevice other { "Other", { "In 1" }, 44100.0, 128 };
    engine.audioDeviceAboutToStart (&other);
    EXPECT_EQ (engine.getProcessor().getSampleRate(), 44100.0);
    EXPECT_EQ (engine.getProcessor().getBlockSize(), 128);
    EXPECT_EQ (engine.getProcessor().currentSampleRate.load(), 44100.0);
}

TEST (StandaloneAudioEnginePreferredType, picksTheFirstTypeNamedAsio)
{
    struct Case
    {
        std::vector<const char*> typeNames;
        const char* expected;
    };

    // The first name that contains ASIO wins, even over an exact match later in the list.
    // Lower-case asio does not count, and without a match the result is an empty string.
    const Case cases[] = {
        { { "ALSA", "JACK" }, "" },
        { { "ALSA", "Steinberg ASIO", "ASIO" }, "Steinberg ASIO" },
        { { "asio", "Windows Audio" }, "" },
        { {}, "" },
    };

    for (const auto& c : cases)
    {
        // Owns the types added below and deletes them at the end of each case.
        juce::OwnedArray<juce::AudioIODeviceType> types;
        juce::String names;
        for (const auto* name : c.typeNames)
        {
            types.add (new FakeAudioDeviceType (name, {}));
            names << name << ", ";
        }

        SCOPED_TRACE (names.toStdString());
        EXPECT_EQ (StandaloneAudioEngine::findPreferredDeviceType (types), juce::String (c.expected));
    }
}

//==============================================================================
struct ActiveInputCase
{
    const char* name;
    // Bit i stands for device input i, so 0b1100 means that the third and fourth inputs are
    // active.
    int activeMask;
    // Zero-based and counted over all the device's inputs, not just the active ones.
    int chosenInput;
    /** The device input whose signal must reach the processor; -1 for silence. */
    int heardInput;
};

void PrintTo (const ActiveInputCase& activeCase, std::ostream* os)
{
    *os << activeCase.name;
}

class StandaloneAudioEngineActiveInputs : public StandaloneAudioEngineTest,
                                          public ::testing::WithParamInterface<ActiveInputCase>
{
};

TEST_P (StandaloneAudioEngineActiveInputs, theChosenDeviceInputIsTheOneHeard)
{
    const auto& param = GetParam();
    FakeAudioDevice fourInputs { "Four", { "1", "2", "3", "4" }, sampleRateHz, deviceBlockSize };
    fourInputs.open (param.activeMask, 0b11, sampleRateHz, deviceBlockSize);
    // Chosen before the device starts, so the engine has to find the input's place among the
    // active ones at the start.
    engine.setInputChannel (param.chosenInput);
    engine.audioDeviceAboutToStart (&fourInputs);

    for (int block = 0; block < 4; ++block)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        // A different tone on every device input; the callback gets the active ones, in order.
        const auto deviceInputs = makeInputs (4, deviceBlockSize, block * deviceBlockSize);
        // With the mask 0b1011 the inputs 0, 1 and 3 are handed over, so device input 3 arrives at
        // index 2 of the callback's channels.
        Channels handedOver;
        for (int i = 0; i < 4; ++i)
            if ((param.activeMask >> i) & 1)
                handedOver.push_back (deviceInputs[(size_t) i]);

        const auto outputs = runEngine (handedOver, { true, true }, deviceBlockSize);
        const auto expected =
            runReference (param.heardInput >= 0 ? deviceInputs[(size_t) param.heardInput] : std::vector<float>(),
                          deviceBlockSize);
        EXPECT_EQ (outputs[0], expected[0]);
    }
}

// In threeAndFourActiveFirstChosen the callback does receive two channels, but neither is device
// input 0, so silence is expected and not the first channel handed over.
INSTANTIATE_TEST_SUITE_P (Cases, StandaloneAudioEngineActiveInputs,
                          ::testing::Values (ActiveInputCase { "firstTwoActiveSecondChosen", 0b0011, 1, 1 },
                                             ActiveInputCase { "threeAndFourActiveThirdChosen", 0b1100, 2, 2 },
                                             ActiveInputCase { "threeAndFourActiveFourthChosen", 0b1100, 3, 3 },
                                             ActiveInputCase { "threeAndFourActiveFirstChosen", 0b1100, 0, -1 },
                                             ActiveInputCase { "gapBeforeTheFourth", 0b1011, 3, 3 },
                                             ActiveInputCase { "onlyTheFourthActive", 0b1000, 3, 3 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
