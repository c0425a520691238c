#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

/** What the plug-in tests share: where the build put the plug-ins, the settings they are run with,
    a bass-like test signal, the processor's own rendering of it, and running the outside hosts. */
namespace PluginTestSupport
{
inline constexpr double sampleRateHz = 48000.0;
inline constexpr int blockSamples = 512;

juce::File lv2Folder();
juce::File lv2Bundle();
juce::File vst3Bundle();

/** The built VST3 loaded through JUCE's VST3 hosting at sampleRateHz and blockSamples; null, with the reason in
    error, where it cannot be. */
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (juce::String& error);

/** One named set of parameter values in the parameters' own units; unnamed parameters keep their defaults. */
struct Setting
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

/** Settings that drive every stage but the downtune: the shifter seeds its generator from
    std::random_device, so two processes running it need not agree sample for sample. */
const std::vector<Setting>& settings();
/** Test names for suites over settings(), and how a failing case names its setting. */
std::string settingName (const ::testing::TestParamInfo<Setting>& info);
void PrintTo (const Setting& setting, std::ostream* os);

/** Sets a parameter by ID in its own units, as a host or a restored state would. */
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value);
void applySetting (juce::AudioProcessor& processor, const Setting& setting);

/** Plucked low notes with overtones and a little noise, fixed seed; peaks below 0.9. */
juce::AudioBuffer<float> bassSignal (int numSamples);

/** The processor's own output for a mono signal: two channels, processed in blocks of blockSize. */
juce::AudioBuffer<float> renderWithProcessor (const juce::AudioBuffer<float>& input, const Setting& setting,
                                              int blockSize = blockSamples);

/** Largest absolute difference over the common channels and length of two buffers. */
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int offsetInB = 0);

/** A new empty folder under the temporary folder, deleted with its contents at the end of its scope. */
struct FreshFolder
{
    explicit FreshFolder (const char* prefix);
    ~FreshFolder();

    juce::File file;
};

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer);
juce::AudioBuffer<float> readAudioFile (const juce::File& file);

/** Runs an outside program that loads our plug-ins from lv2Path (the build's by default);
    returns its exit code and fills output with stdout and stderr. */
int runHost (const juce::StringArray& command, juce::String& output, const juce::File& lv2Path = lv2Folder());
/** The command line that runs command as such a host. */
juce::StringArray hostCommand (const juce::StringArray& command, const juce::File& lv2Path = lv2Folder());
/** Runs any other program. */
int runProgram (const juce::StringArray& command, juce::String& output);
} // namespace PluginTestSupport
