#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Helpers for the render tool's tests: a private folder, real audio files, and runs of the real binary. */
namespace RenderToolSupport
{
/** A fresh folder that is deleted with this object. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** A bass-like test signal: decaying plucks of a low note with a little seeded noise, peak about 0.6. */
juce::AudioBuffer<float> makeBassSignal (int numChannels, int numSamples, double sampleRate, int seed = 1);

/** Writes `audio` with the format the file's extension names (.wav, .aif, .flac, .ogg). */
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                     int bitsPerSample = 24);

/** Everything read back from an audio file. */
struct DecodedFile
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool usesFloatingPointData = false;
    juce::String formatName;
};

/** Reads a whole file with JUCE's basic formats; the audio is empty when the file cannot be read. */
DecodedFile readAudioFile (const juce::File& file);

/** Renders channel 0 of `input` through a fresh processor in plain whole blocks; `setUp` may change it first. */
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                          const std::function<void (juce::AudioProcessor&)>& setUp = {});

/** Sets one parameter of a processor in its own units. */
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value);

/** True when both buffers have the same shape and bit-identical samples. */
bool isBitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** The result of one run of the binary. */
struct RunResult
{
    int exitCode = -1;
    juce::String out, err;
    /** The child's user plus system CPU time, and its peak resident memory. */
    double cpuSeconds = 0.0;
    juce::int64 peakMemoryBytes = 0;
};

/** The CPU time after which every run of the binary is killed (SIGXCPU), so a hang fails instead of stalling. */
constexpr int cpuLimitSeconds = 120;

/** Runs build/bin/quorle-render with `args` in `workingFolder`, with HOME and TMPDIR pointing there and its CPU
    time limited to cpuLimitSeconds. With `stderrOnTerminal` the child's stderr is a pseudo-terminal. */
RunResult runRenderTool (const juce::StringArray& args, const juce::File& workingFolder, bool stderrOnTerminal = false);

/** Runs `command` with /bin/sh in `workingFolder` (HOME and TMPDIR as above), where $QUORLE_RENDER names the
    binary; stdout and stderr are captured. For real pipes between the binary and other programs. */
RunResult runShell (const juce::String& command, const juce::File& workingFolder);

/** Starts the binary like runRenderTool, with its output discarded, and returns its process ID (-1 on failure). */
int startRenderTool (const juce::StringArray& args, const juce::File& workingFolder);

/** Waits for a started binary; returns its exit code, or 128 plus the signal that ended it. */
int waitForRenderTool (int processId);
} // namespace RenderToolSupport
