/*
 * Holds the helpers that the recording tests share: private home and temporary folders, synthetic
 * takes fed to a RecordEngine, decoders for the files that come out, and measures to compare the
 * two. A test typically builds a signal, pushes it in blocks, stops the engine and compares the
 * decoded file with the signal by level or correlation. ScratchHome and FileSizeLimit change state
 * of the whole process (environment, resource limit, signal handler) and put it back in their
 * destructors, so overlapping objects of one class must be nested.
 */
#include "RecordingTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/resource.h>

namespace recording_test
{
namespace
{
// An empty variable and an unset one are different states, so the flag decides, not the string.
void restoreVariable (const char* name, bool had, const std::string& value)
{
    if (had)
        setenv (name, value.c_str(), 1);
    else
        unsetenv (name);
}
} // namespace

ScratchHome::ScratchHome()
{
    // The values are copied into strings because the pointer from getenv may not outlive the
    // setenv calls below.
    if (const auto* value = std::getenv ("HOME"))
        savedHome = value, hadHome = true;
    if (const auto* value = std::getenv ("TMPDIR"))
        savedTmpDir = value, hadTmpDir = true;

    // mkdtemp replaces the six X's in place, so the pattern must be writable and afterwards holds
    // the real folder name.
    std::string pattern = (hadTmpDir ? savedTmpDir : std::string ("/tmp")) + "/quorle-recording-XXXXXX";
    const auto* made = mkdtemp (pattern.data());
    EXPECT_NE (made, nullptr);

    root = juce::File (juce::String (pattern));
    home = root.getChildFile ("home");
    temp = root.getChildFile ("tmp");
    EXPECT_TRUE (home.createDirectory().wasOk());
    EXPECT_TRUE (temp.createDirectory().wasOk());

    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setTempDirectory (temp);
}

ScratchHome::~ScratchHome()
{
    // The variables go back first, so that they do not name a folder already deleted.
    restoreVariable ("HOME", hadHome, savedHome);
    restoreVariable ("TMPDIR", hadTmpDir, savedTmpDir);
    // With false, symbolic links left by a test are removed as links and their targets are not
    // followed.
    root.deleteRecursively (false);
}

juce::File ScratchHome::stripFolder() const
{
    return home.getChildFile ("Music").getChildFile ("Quorle Bass Strip");
}

void ScratchHome::setTempDirectory (const juce::File& folder) const
{
    setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
}

juce::Array<juce::File> RecordingTest::oggFiles() const
{
    return filesWithSuffix (scratch.stripFolder(), ".ogg");
}

juce::Array<juce::File> RecordingTest::rawFiles() const
{
    return filesWithSuffix (scratch.temp, ".raw");
}

//==============================================================================
juce::AudioBuffer<float> makeBassTake (int numFrames, double rateHz, float peakLinear, uint32_t seed)
{
    juce::AudioBuffer<float> take (2, numFrames);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    // The sides differ in pitch, so swapped or merged channels lower the correlation that a test
    // measures.
    const double fundamentalsHz[] = { 55.0, 82.41 };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* samples = take.getWritePointer (ch);
        // A new attack comes every half second, at 48 kHz every 24000 frames. The rate must be at
        // least 2 Hz, or the modulo below divides by zero.
        const auto pluckFrames = (int) (rateHz * 0.5);

        for (int i = 0; i < numFrames; ++i)
        {
            const auto t = (double) i / rateHz;
            const auto sinceAttack = (double) (i % pluckFrames) / rateHz;
            const auto envelope = std::exp (-3.0 * sinceAttack);
            double x = 0.0;

            for (int harmonic = 1; harmonic <= 6; ++harmonic)
                x += std::sin (juce::MathConstants<double>::twoPi * fundamentalsHz[ch] * harmonic * t) / harmonic;

            samples[i] = (float) (envelope * x) + noise (random);
        }
    }

    const auto peak = take.getMagnitude (0, numFrames);

    // Returning here keeps the division below from meeting a zero peak.
    if (peakLinear <= 0.0f || peak <= 0.0f)
    {
        take.clear();
        return take;
    }

    take.applyGain (peakLinear / peak);

    // Scaling rounds; pin the loudest samples so that the peak is exactly the one asked for.
    const auto scaledPeak = take.getMagnitude (0, numFrames);

    for (int ch = 0; ch < 2; ++ch)
    {
        // If scaling gave 0.49999997 where 0.5 was asked for, the samples of that size become 0.5
        // with their own sign.
        auto* samples = take.getWritePointer (ch);
        for (int i = 0; i < numFrames; ++i)
            if (std::abs (samples[i]) >= scaledPeak)
                samples[i] = std::copysign (peakLinear, samples[i]);
    }

    return take;
}

void pushInBlocks (RecordEngine& engine, const juce::AudioBuffer<float>& take, int blockFrames)
{
    for (int start = 0; start < take.getNumSamples(); start += blockFrames)
    {
        // A take of 600 frames in blocks of 256 is pushed as 256, 256 and 88.
        const auto n = juce::jmin (blockFrames, take.getNumSamples() - start);
        // The block refers to the take's samples without copying them. The constructor wants
        // non-const pointers, and the const block keeps them from being written through.
        const juce::AudioBuffer<float> block (const_cast<float* const*> (take.getArrayOfReadPointers()),
                                              take.getNumChannels(), start, n);
        engine.pushBlock (block);
    }
}

void recordTake (RecordEngine& engine, const juce::AudioBuffer<float>& take, int blockFrames, double rateHz)
{
    // A failed assertion ends this helper but not the test that called it.
    ASSERT_TRUE (engine.startRecording (rateHz)) << engine.getLastError();
    pushInBlocks (engine, take, blockFrames);
    engine.stopRecording();
}

//==============================================================================
DecodedOgg decodeOgg (const juce::File& file, bool readAudio)
{
    DecodedOgg decoded;
    juce::OggVorbisAudioFormat format;
    // The reader owns the stream; the last argument has the stream deleted when no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr)
        return decoded;

    decoded.opened = true;
    decoded.numChannels = (int) reader->numChannels;
    decoded.sampleRateHz = reader->sampleRate;
    decoded.lengthFrames = reader->lengthInSamples;

    if (readAudio)
    {
        decoded.audio.setSize (decoded.numChannels, (int) decoded.lengthFrames);
        reader->read (&decoded.audio, 0, (int) decoded.lengthFrames, 0, true, true);
    }

    return decoded;
}

DecodedOgg decodeWithOggdec (const juce::File& file)
{
    DecodedOgg decoded;
    const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "-oggdec.wav");
    juce::ChildProcess process;

    // A tool that is missing, takes over two minutes or exits with an error leaves opened false.
    if (! process.start (juce::StringArray { "oggdec", "--quiet", "--bits", "16", "-o", wav.getFullPathName(),
                                             file.getFullPathName() })
        || ! process.waitForProcessToFinish (120000) || process.getExitCode() != 0)
        return decoded;

    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (wav), true));

    if (reader != nullptr)
    {
        decoded.opened = true;
        decoded.numChannels = (int) reader->numChannels;
        decoded.sampleRateHz = reader->sampleRate;
        decoded.lengthFrames = reader->lengthInSamples;
        decoded.audio.setSize (decoded.numChannels, (int) decoded.lengthFrames);
        reader->read (&decoded.audio, 0, (int) decoded.lengthFrames, 0, true, true);
    }

    // The reader holds the WAV file open, so it goes before the file is deleted.
    reader.reset();
    wav.deleteFile();
    return decoded;
}

int runOggInfo (const juce::File& file, juce::String& report)
{
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { "ogginfo", file.getFullPathName() }))
    {
        report = "ogginfo could not be started";
        return -1;
    }

    // The output is read to its end before the wait, since a child blocked on a full pipe would
    // not finish.
    report = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return (int) process.getExitCode();
}

// Subtracting the means and dividing by both energies removes offset and gain, so a normalised
// export still matches its source.
double correlation (const float* a, const float* b, int numFrames)
{
    double meanA = 0.0, meanB = 0.0;
    for (int i = 0; i < numFrames; ++i)
        meanA += a[i], meanB += b[i];
    meanA /= numFrames;
    meanB /= numFrames;

    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < numFrames; ++i)
    {
        const auto da = a[i] - meanA, db = b[i] - meanB;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }

    // A constant channel or zero frames gives 0 instead of a division by zero.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

double rms (const float* samples, int numFrames)
{
    double sum = 0.0;
    for (int i = 0; i < numFrames; ++i)
        sum += (double) samples[i] * samples[i];
    return numFrames > 0 ? std::sqrt (sum / numFrames) : 0.0;
}

std::vector<float> readRawFloats (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Integer division drops a torn tail: 10 bytes give 2 floats.
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

juce::Array<juce::File> filesWithSuffix (const juce::File& folder, const juce::String& suffix)
{
    juce::Array<juce::File> found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (entry.getFile().getFileName().endsWith (suffix))
            found.add (entry.getFile());
    return found;
}

bool eventually (const std::function<bool()>& condition)
{
    // 30000 sleeps of 1 ms make the limit at least 30 seconds.
    for (int attempt = 0; attempt < 30000; ++attempt)
    {
        if (condition())
            return true;
        juce::Thread::sleep (1);
    }
    return condition();
}

//==============================================================================
FileSizeLimit::FileSizeLimit (int64_t maxBytes)
{
    rlimit limit {};
    getrlimit (RLIMIT_FSIZE, &limit);
    savedSoft = limit.rlim_cur;
    savedHard = limit.rlim_max;
    savedHandler = std::signal (SIGXFSZ, SIG_IGN);
    // The hard limit stays as it was, so the destructor can raise the soft one again without
    // privileges.
    limit.rlim_cur = (rlim_t) maxBytes;
    EXPECT_EQ (setrlimit (RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit {};
    limit.rlim_cur = (rlim_t) savedSoft;
    limit.rlim_max = (rlim_t) savedHard;
    // The limit is lifted before the handler returns, so no write can raise the signal in between.
    setrlimit (RLIMIT_FSIZE, &limit);
    std::signal (SIGXFSZ, savedHandler);
}
} // namespace recording_test
