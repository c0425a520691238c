/*
 * Supplies what the plug-in tests share: the built bundles, named settings, test audio, and ways
 * to run the processor or an outside host. Settings hold real units by parameter ID and reach a
 * processor through setParameter, which normalises them. renderWithProcessor gives an in-process
 * rendering to hold a plug-in's output against. Outside hosts go through runHost, which puts a
 * controlled environment around the command and returns the exit code with the collected output.
 */
#include "PluginTestSupport.h"

#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace PluginTestSupport
{
// The folder to search, as LV2_PATH wants it, and not a bundle itself.
juce::File lv2Folder()
{
    return juce::File (QUORLE_LV2_FOLDER);
}
juce::File lv2Bundle()
{
    return juce::File (QUORLE_LV2_BUNDLE);
}
juce::File vst3Bundle()
{
    return juce::File (QUORLE_VST3_BUNDLE);
}

// Returns null with error filled in unless the bundle holds exactly one plug-in; after that,
// JUCE's own creation call supplies the instance or the error.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, vst3Bundle().getFullPathName());

    if (descriptions.size() != 1)
    {
        error = juce::String (descriptions.size()) + " plug-ins in " + vst3Bundle().getFullPathName();
        return nullptr;
    }

    return format.createInstanceFromDescription (*descriptions[0], sampleRateHz, blockSamples, error);
}

// Values are in each parameter's own units, and parameters not named are left alone. The state
// tests pick an entry by index, so new settings belong at the end.
const std::vector<Setting>& settings()
{
    static const std::vector<Setting> table {
        { "defaults", {} },
        { "everySectionOffAtMinusSixDb",
          { { "gateOn", 0.0f },
            { "compressorOn", 0.0f },
            { "distortionOn", 0.0f },
            { "eqOn", 0.0f },
            { "output", -6.0f } } },
        { "hardDriveAndCarvedEq",
          { { "drive", 18.0f },
            { "mix", 70.0f },
            { "distGain", -3.0f },
            { "bass", 6.0f },
            { "lowMid", -4.5f },
            { "middle", 3.0f },
            { "treble", -8.0f },
            { "compThreshold", -40.0f },
            { "compRatio", 8.0f },
            { "compGain", 6.0f } } },
        { "gateClosingBetweenNotes",
          { { "gateThreshold", -24.0f }, { "gateRelease", 40.0f }, { "gateGain", -6.0f }, { "tunerOn", 1.0f } } },
    };
    return table;
}

// GoogleTest accepts only letters, digits and underscores here, so setting names must keep to
// those.
std::string settingName (const ::testing::TestParamInfo<Setting>& info)
{
    return info.param.name;
}

void PrintTo (const Setting& setting, std::ostream* os)
{
    *os << setting.name;
}

// An unknown ID records a failure without ending the test, and the processor stays unchanged.
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->getParameterID() == id)
        {
            // The setter takes 0 to 1, so the real-unit value is converted through the parameter's
            // own range first.
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            return;
        }
    }

    ADD_FAILURE() << "no parameter " << id;
}

void applySetting (juce::AudioProcessor& processor, const Setting& setting)
{
    for (const auto& [id, value] : setting.values)
        setParameter (processor, id, value);
}

juce::AudioBuffer<float> bassSignal (int numSamples)
{
    juce::AudioBuffer<float> signal (1, numSamples);
    // The fixed seed makes every call give the same samples, so separate renderings can be
    // compared. One number is drawn per sample, so a longer signal begins with the shorter one.
    juce::Random random (20261223);

    // A note every 0.25 s, alternating E1 and A1, decaying, with a quiet noise floor in the gaps.
    const auto noteSamples = (int) (0.25 * sampleRateHz);
    for (int i = 0; i < numSamples; ++i)
    {
        // At 48000 Hz, for example, a note lasts 12000 samples: sample 30000 falls in note 2, an
        // E1, 0.125 s after its start.
        const auto note = i / noteSamples;
        const auto t = (double) (i % noteSamples) / sampleRateHz;
        const auto frequencyHz = note % 2 == 0 ? 41.2 : 55.0;
        // By the end of a note this is exp(-2.25), about 0.11, so each new note stands out clearly
        // from the tail before it.
        const auto envelope = std::exp (-t * 9.0);
        auto sample = 0.0;

        for (int harmonic = 1; harmonic <= 6; ++harmonic)
            sample += std::sin (juce::MathConstants<double>::twoPi * frequencyHz * harmonic * t) / harmonic;

        // The noise is outside the envelope and stays within 0.001 either way, so it goes on as
        // the note fades.
        signal.setSample (0, i, (float) (0.45 * envelope * sample) + 0.002f * (random.nextFloat() - 0.5f));
    }

    return signal;
}

juce::AudioBuffer<float> renderWithProcessor (const juce::AudioBuffer<float>& input, const Setting& setting,
                                              int blockSize)
{
    // As the plug-ins run it: the dry path delayed by the engine's latency.
    QuorleBassStripAudioProcessor processor;
    processor.setDryPath (DowntuneStage::DryPath::alignedWithShifter);
    applySetting (processor, setting);
    // A host would store these before preparing; prepareToPlay does not set them on the base class
    // by itself.
    processor.setRateAndBufferSizeDetails (sampleRateHz, blockSize);
    processor.prepareToPlay (sampleRateHz, blockSize);

    const auto numSamples = input.getNumSamples();
    juce::AudioBuffer<float> output (2, numSamples);
    // The input goes to the left channel and the right starts silent. Processing then overwrites
    // both in place.
    output.clear();
    output.copyFrom (0, 0, input, 0, 0, numSamples);

    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 512 run as 512 and 488. blockSize
        // must be above zero for the loop to advance.
        const auto n = juce::jmin (blockSize, numSamples - start);
        // The block refers to output's own memory, so nothing has to be copied back.
        float* channels[] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        juce::AudioBuffer<float> block (channels, 2, n);
        processor.processBlock (block, midi);
    }

    return output;
}

// Compares sample i of a with sample i + offsetInB of b, so an offset of 64 sets a's first sample
// against b's 65th. Only the overlap counts, and without one the result is 0, so lengths need
// their own check.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB)
{
    const auto numChannels = juce::jmin (a.getNumChannels(), b.getNumChannels());
    const auto numSamples = juce::jmin (a.getNumSamples(), b.getNumSamples() - offsetInB);
    auto difference = 0.0f;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            difference = juce::jmax (difference, std::abs (a.getSample (ch, i) - b.getSample (ch, i + offsetInB)));

    return difference;
}

FreshFolder::FreshFolder (const char* prefix)
{
    // mkdtemp, not a free-name search: ctest runs these tests in parallel processes, which would
    // otherwise find the same free name and share one folder.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (juce::String (prefix) + "_XXXXXX")
                       .getFullPathName()
                       .toStdString();
    // mkdtemp creates the folder and writes the chosen name over the X's in place. It needs a
    // writable string, and pattern holds the real path afterwards.
    const auto* made = mkdtemp (pattern.data());
    EXPECT_NE (made, nullptr) << pattern;
    file = juce::File (juce::String (pattern));
}

FreshFolder::~FreshFolder()
{
    file.deleteRecursively();
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    // JUCE's output stream would otherwise append to an existing file.
    file.deleteFile();
    auto stream = file.createOutputStream();
    // A fatal assertion returns from this function only; the calling test carries on.
    ASSERT_NE (stream, nullptr) << file.getFullPathName();

    juce::WavAudioFormat wav;
    // At 32 bits JUCE writes floating-point WAV, so samples beyond full scale are not clipped.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRateHz, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A writer that was created owns the stream. Releasing it before this check would leak it on
    // failure, and not releasing it would delete it twice.
    stream.release();

    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        // The caller gets an empty buffer along with the recorded failure.
        return {};
    }

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

int runProgram (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess process;
    // The arguments go as a list, so paths with spaces stay whole. Errors are collected with
    // normal output for the failure messages.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        output = "cannot start " + command.joinIntoString (" ");
        return -1;
    }

    // Reading comes before waiting: a program that filled the pipe while nobody read it would
    // never finish.
    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return (int) process.getExitCode();
}

juce::StringArray hostCommand (const juce::StringArray& command, const juce::File& lv2Path)
{
    // The hosts see exactly the plug-ins asked for, never others installed on the machine.
    juce::StringArray withEnvironment { "env", "LV2_PATH=" + lv2Path.getFullPathName() };

    // An instrumented plug-in in an uninstrumented host needs the sanitizer's runtime loaded ahead
    // of everything else.
    if (const juce::String preload (QUORLE_SANITIZER_PRELOAD); preload.isNotEmpty())
    {
        // The host's own allocations are not ours to judge; the plug-in's leaks are caught in-process.
        withEnvironment.add ("LD_PRELOAD=" + preload);
        withEnvironment.add ("ASAN_OPTIONS=detect_leaks=0");
    }

    // env takes the leading NAME=value words as settings and runs the first word after them, so
    // the command must come last.
    withEnvironment.addArray (command);
    return withEnvironment;
}

// The result is the host's own exit code, passed on by env. A host that is not installed therefore
// gives env's 127, not the -1 of a failed start.
int runHost (const juce::StringArray& command, juce::String& output, const juce::File& lv2Path)
{
    return runProgram (hostCommand (command, lv2Path), output);
}
} // namespace PluginTestSupport
