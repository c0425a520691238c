#include "RecordingTestSupport.h"

#include "processor/QuorleBassStripAudioProcessor.h"
#include "recording/SpoolSidecar.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

using namespace recording_test;

namespace
{
constexpr double rateHz = 48000.0;
constexpr int blockFrames = 256;

/** The 24-bit codes of a mono FLAC file as the reference decoder (the flac command) reads them. */
std::vector<int> decodeWithFlacTool (const juce::File& flacFile, const juce::File& scratchFolder)
{
    const auto raw = scratchFolder.getChildFile ("decoded.s24");
    const auto command = "flac --decode --silent --force --force-raw-format --endian=little --sign=signed -o '"
                       + raw.getFullPathName() + "' '" + flacFile.getFullPathName() + "'";
    EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;

    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    EXPECT_EQ (bytes.getSize() % 3, 0u);

    std::vector<int> codes (bytes.getSize() / 3);
    const auto* b = static_cast<const unsigned char*> (bytes.getData());

    for (size_t i = 0; i < codes.size(); ++i)
    {
        const auto u = (int) b[3 * i] | ((int) b[3 * i + 1] << 8) | ((int) b[3 * i + 2] << 16);
        codes[i] = (u & 0x800000) != 0 ? u - 0x1000000 : u;
    }

    return codes;
}

/** A bass line on whole 24-bit steps, as a 24-bit interface delivers it. */
std::vector<float> makeDiInput (int numFrames)
{
    const auto take = makeBassTake (numFrames, rateHz, 0.6f, 11);
    std::vector<float> input ((size_t) numFrames);

    for (int i = 0; i < numFrames; ++i)
        input[(size_t) i] = (float) std::lround (take.getSample (0, i) * 8388608.0) / 8388608.0f;

    return input;
}

class DiTake : public RecordingTest
{
protected:
    void SetUp() override
    {
        // Settings away from the defaults, so that only the state file can bring them back; set before
        // the processor starts, as a player's saved settings are.
        processor.apvts.getParameter ("drive")->setValueNotifyingHost (0.6f);
        processor.apvts.getParameter ("bass")->setValueNotifyingHost (0.8f);
        processor.apvts.getParameter ("output")->setValueNotifyingHost (0.5f);
        processor.prepareToPlay (rateHz, blockFrames);
    }

    /** Starts a take as the panel does, with the state at its start. */
    void startTake()
    {
        processor.getStateInformation (stateAtStart);
        ASSERT_TRUE (processor.recordEngine.startRecording (rateHz, stateAtStart))
            << processor.recordEngine.getStartFailure();
    }

    /** Runs the input through the processor block by block, the blocks' lengths taken in turn from
        `blockLengths`; returns what left it on channel 0. */
    std::vector<float> play (QuorleBassStripAudioProcessor& target, const std::vector<float>& input,
                             std::initializer_list<int> blockLengths = { blockFrames })
    {
        std::vector<float> output;
        juce::AudioBuffer<float> buffer (2, std::max (blockLengths));
        juce::MidiBuffer midi;

        for (size_t done = 0, block = 0; done < input.size(); ++block)
        {
            const auto length = (size_t) *(blockLengths.begin() + block % blockLengths.size());
            const auto n = (int) juce::jmin (length, input.size() - done);
            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + done, n);
            target.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (1), buffer.getReadPointer (0), (size_t) n * sizeof (float)),
                       0)
                << "both output channels, block " << block;
            done += (size_t) n;
        }

        return output;
    }

    QuorleBassStripAudioProcessor processor;
    juce::MemoryBlock stateAtStart;
};
} // namespace

TEST_F (DiTake, keepsTheRawInputBitForBitAndTheStateThatRendersTheTakeAgain)
{
    const auto input = makeDiInput (3 * (int) rateHz + 77);
    ASSERT_TRUE (processor.recordEngine.isDiTakeEnabled()) << "the DI take is on by default";

    startTake();
    const auto processed = play (processor, input);
    processor.recordEngine.stopRecording();

    auto& engine = processor.recordEngine;
    ASSERT_TRUE (engine.getOutcome().isSaved) << engine.getLastError();

    // Names: the Ogg take where it always was, its DI and state in "DI" under the same name.
    const auto ogg = engine.getOutputFile();
    const auto name = ogg.getFileNameWithoutExtension();
    const auto diFolder = scratch.stripFolder().getChildFile ("DI");
    EXPECT_EQ (engine.getDiFile(), diFolder.getChildFile (name + "_DI.flac"));
    EXPECT_EQ (engine.getStateFile(), diFolder.getChildFile (name + ".qbsstate"));
    EXPECT_EQ (scratch.stripFolder().findChildFiles (juce::File::findFiles, false).size(), 1) << "only the Ogg take";
    EXPECT_TRUE (rawFiles().isEmpty());
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".json").isEmpty());

    // The DI: 24-bit mono at the take's rate, every input sample exactly, from the take's first frame.
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (engine.getDiFile()), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, rateHz);

    const auto codes = decodeWithFlacTool (engine.getDiFile(), scratch.root);
    ASSERT_EQ (codes.size(), input.size());

    for (size_t i = 0; i < input.size(); ++i)
        if (codes[i] != (int) std::lround (input[i] * 8388608.0))
            FAIL() << "DI sample " << i << " is " << codes[i] << ", the input was " << input[i] * 8388608.0;

    // The state file holds the same bytes as the state at the take's start.
    juce::MemoryBlock stateFile;
    ASSERT_TRUE (engine.getStateFile().loadFileAsData (stateFile));
    EXPECT_EQ (stateFile, stateAtStart);

    // A fresh processor with that state, fed the DI, makes the take's processed sound sample for sample.
    QuorleBassStripAudioProcessor rendering;
    rendering.setStateInformation (stateFile.getData(), (int) stateFile.getSize());
    rendering.prepareToPlay (reader->sampleRate, blockFrames);

    std::vector<float> di (codes.size());
    for (size_t i = 0; i < codes.size(); ++i)
        di[i] = (float) codes[i] / 8388608.0f;

    const auto rendered = play (rendering, di);
    ASSERT_EQ (rendered.size(), processed.size());

    for (size_t i = 0; i < processed.size(); ++i)
        if (rendered[i] != processed[i])
            FAIL() << "rendered sample " << i << " is " << rendered[i] << ", the take had " << processed[i];
}

// A device or host may hand over a block longer than the one the processor was prepared for: the DI still
// holds every input sample of it, and the take's sound is the one the same input makes in prepared blocks.
TEST_F (DiTake, keepsTheWholeInputOfBlocksLongerThanThePreparedSize)
{
    const auto input = makeDiInput ((int) rateHz + 11);
    processor.apvts.getParameter ("downTuneOn")->setValueNotifyingHost (1.0f);

    startTake();
    const auto processed = play (processor, input, { blockFrames, 4 * blockFrames, 1, 3 * blockFrames + 7, 100 });
    processor.recordEngine.stopRecording();
    ASSERT_TRUE (processor.recordEngine.getOutcome().isSaved) << processor.recordEngine.getLastError();

    const auto codes = decodeWithFlacTool (processor.recordEngine.getDiFile(), scratch.root);
    ASSERT_EQ (codes.size(), input.size());
    for (size_t i = 0; i < input.size(); ++i)
        if (codes[i] != (int) std::lround (input[i] * 8388608.0))
            FAIL() << "DI sample " << i << " is " << codes[i] << ", the input was " << input[i] * 8388608.0;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    QuorleBassStripAudioProcessor reference;
    reference.setStateInformation (state.getData(), (int) state.getSize());
    reference.prepareToPlay (rateHz, blockFrames);
    EXPECT_TRUE (play (reference, input) == processed);
}

TEST_F (DiTake, holdsTheInputAfterTheNonFiniteGuard)
{
    auto input = makeDiInput (4096);
    input[100] = std::numeric_limits<float>::quiet_NaN();
    input[200] = -std::numeric_limits<float>::infinity();

    startTake();
    play (processor, input);
    processor.recordEngine.stopRecording();
    ASSERT_TRUE (processor.recordEngine.getOutcome().isSaved) << processor.recordEngine.getLastError();

    const auto codes = decodeWithFlacTool (processor.recordEngine.getDiFile(), scratch.root);
    ASSERT_EQ (codes.size(), input.size());
    EXPECT_EQ (codes[100], 0);
    EXPECT_EQ (codes[200], 0);
    EXPECT_EQ (codes[300], (int) std::lround (input[300] * 8388608.0));
}

TEST_F (DiTake, switchedOffMakesNoDiFiles)
{
    processor.recordEngine.setDiTakeEnabled (false);
    startTake();
    play (processor, makeDiInput (4096));
    processor.recordEngine.stopRecording();

    EXPECT_TRUE (processor.recordEngine.getOutcome().isSaved);
    EXPECT_EQ (oggFiles().size(), 1);
    EXPECT_FALSE (scratch.stripFolder().getChildFile ("DI").exists());
    EXPECT_TRUE (processor.recordEngine.getOutcome().files.size() == 1);
}

TEST_F (DiTake, takeWithoutAudioLeavesNoDiOrStateFile)
{
    startTake();
    ASSERT_TRUE (processor.recordEngine.getStateFile().existsAsFile()) << "written when the take starts";
    processor.recordEngine.stopRecording();

    EXPECT_TRUE (scratch.stripFolder().getChildFile ("DI").findChildFiles (juce::File::findFiles, true).isEmpty());
    EXPECT_TRUE (rawFiles().isEmpty());
    EXPECT_TRUE (filesWithSuffix (scratch.temp, ".json").isEmpty());
}

TEST_F (DiTake, failedDiIsNotSavedAndKeepsItsRawFile)
{
    startTake();
    play (processor, makeDiInput (8192));

    // A folder at the DI file's name leaves no place for it; the Ogg take is still made.
    ASSERT_TRUE (processor.recordEngine.getDiFile().createDirectory().wasOk());
    processor.recordEngine.stopRecording();

    auto& engine = processor.recordEngine;
    const auto diSpool = engine.getDiTempFile();
    EXPECT_FALSE (engine.getOutcome().isSaved) << "SAVED only when every file of the take is complete";
    EXPECT_EQ (engine.getLastError(), "DI: Could not create DI FLAC file; take kept at " + diSpool.getFullPathName()
                                          + " (32-bit float mono, 48000 Hz)");
    EXPECT_EQ (oggFiles().size(), 1);
    ASSERT_TRUE (diSpool.existsAsFile());
    EXPECT_EQ (diSpool.getSize(), 8192 * 4);
    EXPECT_TRUE (SpoolSidecar::fileFor (diSpool).existsAsFile()) << "so that the next start can still save it";
    EXPECT_TRUE (engine.getStateFile().existsAsFile());
}
