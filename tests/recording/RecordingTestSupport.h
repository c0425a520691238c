#pragma once

#include "recording/RecordEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>

namespace recording_test
{
constexpr double defaultRateHz = 48000.0;
/** -1 dBFS, the peak of every exported take. */
const float normalisedPeak = juce::Decibels::decibelsToGain (-1.0f);

/** Points HOME and TMPDIR at fresh folders for the life of the object, so that the Music folder
    and the temporary folder are private to one test; restores both and removes everything after. */
class ScratchHome
{
public:
    ScratchHome();
    ~ScratchHome();

    juce::File root, home, temp;

    /** Where takes are saved: Music/Quorle Bass Strip under the scratch home. */
    juce::File stripFolder() const;
    /** Points TMPDIR somewhere else (a missing folder, a file). */
    void setTempDirectory (const juce::File& folder) const;

private:
    std::string savedHome, savedTmpDir;
    bool hadHome = false, hadTmpDir = false;
};

/** A test with its own Music and temporary folders, and the takes' files found in them. */
class RecordingTest : public ::testing::Test
{
protected:
    ScratchHome scratch;

    juce::Array<juce::File> oggFiles() const;
    juce::Array<juce::File> rawFiles() const;
};

//==============================================================================
/** A stereo bass-like test signal: decaying harmonic tones, different on each side, scaled so that
    its peak over both channels is exactly peakLinear (0 gives silence). Fixed seed. */
juce::AudioBuffer<float> makeBassTake (int numFrames, double rateHz, float peakLinear, uint32_t seed = 1);

/** Pushes the buffer in blocks of blockFrames (the last one shorter). */
void pushInBlocks (RecordEngine& engine, const juce::AudioBuffer<float>& take, int blockFrames);

/** Starts a take, pushes the buffer in blocks and stops; the take must start. */
void recordTake (RecordEngine& engine, const juce::AudioBuffer<float>& take, int blockFrames = 256,
                 double rateHz = defaultRateHz);

//==============================================================================
struct DecodedOgg
{
    bool opened = false;
    int numChannels = 0;
    double sampleRateHz = 0.0;
    int64_t lengthFrames = 0;
    juce::AudioBuffer<float> audio;
};

/** Decodes an Ogg Vorbis file with JUCE's reader; reads the audio only when readAudio is set. */
DecodedOgg decodeOgg (const juce::File& file, bool readAudio = true);

/** Decodes an Ogg Vorbis file with vorbis-tools' oggdec, a decoder independent of the program's, to
    16-bit samples; opened stays false when oggdec refuses the file. */
DecodedOgg decodeWithOggdec (const juce::File& file);

/** Runs ogginfo on the file; returns its exit code and puts its output in report. */
int runOggInfo (const juce::File& file, juce::String& report);

/** Pearson correlation of two channels over numFrames. */
double correlation (const float* a, const float* b, int numFrames);

/** Root-mean-square level of one channel. */
double rms (const float* samples, int numFrames);

/** Reads a raw take: interleaved native 32-bit floats. */
std::vector<float> readRawFloats (const juce::File& file);

/** Names a case of a value-parameterised suite after its name member. */
template <typename Case>
std::string caseName (const ::testing::TestParamInfo<Case>& testInfo)
{
    return testInfo.param.name;
}

/** Every regular file directly in the folder whose name ends with the suffix. */
juce::Array<juce::File> filesWithSuffix (const juce::File& folder, const juce::String& suffix);

/** Waits (polling) until the condition holds; false when it did not within a generous limit. */
bool eventually (const std::function<bool()>& condition);

/** Sets a soft file-size limit for the process (it binds root too) and restores the old one after;
    writes beyond the limit fail with EFBIG instead of raising SIGXFSZ. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (int64_t maxBytes);
    ~FileSizeLimit();

private:
    uint64_t savedSoft = 0, savedHard = 0;
    void (*savedHandler) (int) = nullptr;
};
} // namespace recording_test

/** Prints a case of a table by its name, so that test lists name the case rather than its bytes. */
template <typename Case, std::enable_if_t<std::is_same_v<decltype (Case::name), const char*>, int> = 0>
std::ostream& operator<< (std::ostream& os, const Case& testCase)
{
    return os << testCase.name;
}
