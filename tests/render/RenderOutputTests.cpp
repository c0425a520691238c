#include "RenderToolSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace RenderToolSupport;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int inputLength = 48000 + 321;

/** A folder holding a one-second bass DI file "di.wav" and its float render "float.wav". */
class RenderToolOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeAudioFile (scratch / "di.wav", makeBassSignal (1, inputLength, sampleRate), sampleRate, 24);
        const auto result = run ({ "di.wav", "float.wav" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        reference = readAudioFile (scratch / "float.wav").audio;
        ASSERT_EQ (reference.getNumSamples(), inputLength);
        ASSERT_LT (reference.getMagnitude (0, inputLength), 1.0f) << "the comparison needs a render that does not clip";
        ASSERT_GT (reference.getMagnitude (0, inputLength), 0.1f);
    }

    RunResult run (const juce::StringArray& args) const { return runRenderTool (args, scratch.getFolder()); }

    /** The samples of `file` as sox decodes them, as 32-bit floats. */
    juce::AudioBuffer<float> decodeWithSox (const juce::String& file) const
    {
        const auto decoded = runShell ("sox '" + file + "' -t f32 -e floating-point decoded.raw", scratch.getFolder());
        EXPECT_EQ (decoded.exitCode, 0) << decoded.err;
        // JUCE's float WAV writer leaves the format chunk's (empty) extension out, which sox mentions.
        EXPECT_EQ (decoded.err.replace ("sox WARN wav: wave header missing extended part of fmt chunk\n", ""), "")
            << "sox had something to say about " << file;
        return readRawStereo (scratch / "decoded.raw");
    }

    static juce::AudioBuffer<float> readRawStereo (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto numFrames = (int) (bytes.getSize() / (2 * sizeof (float)));
        juce::AudioBuffer<float> audio (2, numFrames);
        const auto* samples = static_cast<const float*> (bytes.getData());
        for (int i = 0; i < numFrames; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, samples[2 * i + ch]);
        return audio;
    }

    static float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        auto largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return largest;
    }

    ScratchFolder scratch;
    juce::AudioBuffer<float> reference;
};

//==============================================================================
struct FormatCase
{
    const char* name;
    std::vector<const char*> options;
    const char* outputName;
    /** What soxi says of the file: its encoding and precision lines. */
    const char* encoding;
    int precisionBits;
    /** The largest difference from the float render the format's depth allows. */
    float tolerance;
};

void PrintTo (const FormatCase& format, std::ostream* os)
{
    *os << format.name;
}

class RenderToolOutputFormat : public RenderToolOutput,
                               public ::testing::WithParamInterface<FormatCase>
{
};

// The extension picks the format and --bits the depth; sox, decoding independently, finds the float render in
// every file to the format's precision, at the input's rate and length.
TEST_P (RenderToolOutputFormat, writesTheFormatTheNameAsksForHoldingTheRender)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.name);

    juce::StringArray args;
    for (const auto* option : param.options)
        args.add (option);
    args.addArray ({ "di.wav", param.outputName });
    const auto result = run (args);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");

    const auto info = runShell (juce::String ("soxi '") + param.outputName + "'", scratch.getFolder());
    ASSERT_EQ (info.exitCode, 0) << info.err;
    EXPECT_TRUE (info.out.contains ("Sample Encoding: " + juce::String (param.encoding))) << info.out;
    EXPECT_TRUE (info.out.contains ("Precision      : " + juce::String (param.precisionBits) + "-bit")) << info.out;
    EXPECT_TRUE (info.out.contains ("Channels       : 2")) << info.out;
    EXPECT_TRUE (info.out.contains ("Sample Rate    : 48000")) << info.out;
    EXPECT_TRUE (info.out.contains ("= " + juce::String (inputLength) + " samples")) << info.out;

    const auto decoded = decodeWithSox (param.outputName);
    ASSERT_EQ (decoded.getNumSamples(), inputLength);
    EXPECT_LE (largestDifference (decoded, reference), param.tolerance);
}

INSTANTIATE_TEST_SUITE_P (
    Extensions, RenderToolOutputFormat,
    ::testing::Values (
        // sox decodes through 32-bit integers, which round a float to its last bit.
        FormatCase { "wav_float", {}, "out.wav", "32-bit Floating Point PCM", 25, 1.0e-7f },
        FormatCase { "wav_upper_case", {}, "OUT.WAV", "32-bit Floating Point PCM", 25, 1.0e-7f },
        FormatCase { "wav_float_by_bits", { "--bits", "32" }, "out.wav", "32-bit Floating Point PCM", 25, 1.0e-7f },
        FormatCase { "wav_16", { "--bits", "16" }, "out.wav", "16-bit Signed Integer PCM", 16, 1.01f / 32768.0f },
        FormatCase { "wav_24", { "--bits=24" }, "out.wav", "24-bit Signed Integer PCM", 24, 1.01f / 8388608.0f },
        FormatCase { "flac", {}, "out.flac", "24-bit FLAC", 24, 1.01f / 8388608.0f },
        FormatCase { "flac_16", { "--bits", "16" }, "out.flac", "16-bit FLAC", 16, 1.01f / 32768.0f },
        FormatCase { "aiff", {}, "out.aiff", "24-bit Signed Integer PCM", 24, 1.01f / 8388608.0f },
        FormatCase { "aif", {}, "out.aif", "24-bit Signed Integer PCM", 24, 1.01f / 8388608.0f },
        FormatCase { "aiff_16", { "--bits", "16" }, "out.aif", "16-bit Signed Integer PCM", 16, 1.01f / 32768.0f }),
    [] (const ::testing::TestParamInfo<FormatCase>& caseInfo) { return std::string (caseInfo.param.name); });

// Ogg Vorbis at the recorder's quality: a valid stream by ogginfo, stereo at the input's rate, and the render
// audible in it at better than 30 dB signal to error.
TEST_F (RenderToolOutput, oggIsValidVorbisCloseToTheRender)
{
    const auto result = run ({ "di.wav", "out.ogg" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto info = runShell ("ogginfo out.ogg", scratch.getFolder());
    EXPECT_EQ (info.exitCode, 0) << info.out;
    EXPECT_TRUE (info.out.contains ("Channels: 2")) << info.out;
    EXPECT_TRUE (info.out.contains ("Rate: 48000")) << info.out;
    EXPECT_FALSE (info.out.containsIgnoreCase ("warning")) << info.out;
    EXPECT_FALSE (info.out.containsIgnoreCase ("error")) << info.out;

    // Nominal bitrate of quality 0.6 at 48 kHz stereo is about 192 kb/s.
    std::smatch match;
    const auto text = info.out.toStdString();
    ASSERT_TRUE (std::regex_search (text, match, std::regex ("Nominal bitrate: ([0-9.]+) kb/s"))) << text;
    EXPECT_NEAR (std::stod (match[1]), 192.0, 20.0);

    const auto decoded = decodeWithSox ("out.ogg");
    ASSERT_EQ (decoded.getNumSamples(), inputLength);
    double signal = 0.0, error = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < inputLength; ++i)
        {
            signal += juce::square ((double) reference.getSample (ch, i));
            error += juce::square ((double) (decoded.getSample (ch, i) - reference.getSample (ch, i)));
        }
    EXPECT_GT (10.0 * std::log10 (signal / error), 30.0);
}

//==============================================================================
struct PipeCase
{
    const char* name;
    /** A shell command run in the folder; $QUORLE_RENDER is the binary. It leaves the render in out.wav, or the
        stream it wrote to stdout in stream.wav. */
    const char* command;
    /** The same audio as a file on disk, rendered to a file the usual way for the comparison. */
    const char* fileInput;
    /** Options of both renders. */
    std::vector<const char*> options = {};
};

void PrintTo (const PipeCase& pipe, std::ostream* os)
{
    *os << pipe.name;
}

class RenderToolPipe : public RenderToolOutput,
                       public ::testing::WithParamInterface<PipeCase>
{
protected:
    /** The sample bytes of a WAV file: from its data chunk to the chunk's end, or the file's end for a stream. */
    static juce::MemoryBlock samplePayload (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto data = text.find ("data");
        if (data == std::string::npos)
            return {};
        const auto start = data + 8;
        auto length = (size_t) juce::ByteOrder::littleEndianInt (text.data() + data + 4);
        length = juce::jmin (length, bytes.getSize() - start);
        return juce::MemoryBlock (text.data() + start, length);
    }
};

// "-" reads a WAV, FLAC or Ogg stream from a real pipe and writes a WAV stream into one, with sox on the other end:
// the same samples as a render between files, byte for byte, and no temporary file left.
TEST_P (RenderToolPipe, rendersThroughRealPipesLikeBetweenFiles)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.name);

    // The encoded inputs, made once by sox from the DI file.
    const auto made = runShell ("sox di.wav di.flac && sox di.wav -C 6 di.ogg", scratch.getFolder());
    ASSERT_EQ (made.exitCode, 0) << made.err;

    const auto piped = runShell (param.command, scratch.getFolder());
    ASSERT_EQ (piped.exitCode, 0) << piped.err;
    EXPECT_EQ (piped.err, "");

    juce::StringArray args;
    for (const auto* option : param.options)
        args.add (option);
    args.addArray ({ param.fileInput, "expected.wav" });
    const auto expectedRun = run (args);
    ASSERT_EQ (expectedRun.exitCode, 0) << expectedRun.err;
    const auto expected = samplePayload (scratch / "expected.wav");
    ASSERT_GT (expected.getSize(), 0u);

    const auto isStream = (scratch / "stream.wav").exists();
    const auto rendered = samplePayload (scratch / (isStream ? "stream.wav" : "out.wav"));
    EXPECT_EQ (rendered.getSize(), expected.getSize());
    EXPECT_TRUE (rendered == expected);

    // sox on the reading end found the same samples.
    if (isStream)
    {
        const auto decoded = readRawStereo (scratch / "out.raw");
        ASSERT_EQ (decoded.getNumSamples(), readAudioFile (scratch / "expected.wav").audio.getNumSamples());
        EXPECT_LE (largestDifference (decoded, readAudioFile (scratch / "expected.wav").audio), 1.0e-6f);
    }

    EXPECT_TRUE (scratch.getFolder().findChildFiles (juce::File::findFiles, true, "*.tmp").isEmpty());
}

INSTANTIATE_TEST_SUITE_P (
    Streams, RenderToolPipe,
    ::testing::Values (
        PipeCase { "wav_in_and_out", "$QUORLE_RENDER - - < di.wav | tee stream.wav | sox -t wav - -t f32 out.raw",
                   "di.wav" },
        PipeCase { "wav_from_sox", "sox di.wav -t wav - | $QUORLE_RENDER - out.wav", "di.wav" },
        PipeCase { "flac_from_sox", "sox di.wav -t flac - | $QUORLE_RENDER - out.wav", "di.flac" },
        PipeCase { "ogg_from_a_pipe", "cat di.ogg | $QUORLE_RENDER - out.wav", "di.ogg" },
        PipeCase { "file_to_sox", "$QUORLE_RENDER di.wav - | tee stream.wav | sox -t wav - -t f32 out.raw", "di.wav" },
        PipeCase { "sixteen_bits_to_sox",
                   "$QUORLE_RENDER --bits 16 - - < di.wav | tee stream.wav | sox -t wav - -t f32 out.raw",
                   "di.wav",
                   { "--bits", "16" } }),
    [] (const ::testing::TestParamInfo<PipeCase>& caseInfo) { return std::string (caseInfo.param.name); });

// The example of --help: sox reads the stream without a warning and finds every sample.
TEST_F (RenderToolOutput, soxStatReadsTheStreamOfThePipeForm)
{
    const auto result = runShell ("$QUORLE_RENDER - - < di.wav | sox -t wav - -n stat", scratch.getFolder());
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_FALSE (result.err.contains ("WARN")) << result.err;
    EXPECT_TRUE (std::regex_search (result.err.toStdString(),
                                    std::regex ("Samples read: +" + std::to_string (2 * inputLength) + "\n")))
        << result.err;
}

// Standard input is streamed, not read whole: three minutes through the pipe need no more memory than ten seconds.
TEST_F (RenderToolOutput, standardInputIsStreamedInBoundedMemory)
{
    auto peakFor = [this] (int seconds)
    {
        const auto result = runShell ("sox -D -n -b 16 -r 48000 -t wav - synth " + juce::String (seconds)
                                          + " sine 55 gain -6 | /usr/bin/time -f '%M' $QUORLE_RENDER - out.wav",
                                      scratch.getFolder());
        EXPECT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (readAudioFile (scratch / "out.wav").audio.getNumSamples(), seconds * 48000);
        // sox warns that it cannot fix its header in a pipe; time's figure (in kB) is the last line.
        return juce::StringArray::fromLines (result.err.trim()).strings.getLast().getLargeIntValue() * 1024;
    };

    const auto shortPeak = peakFor (10);
    const auto longPeak = peakFor (180);
    ASSERT_GT (shortPeak, 0);
    // Three minutes of 16-bit input are 17 MB, and more as floats: reading it whole would show.
    EXPECT_LT (longPeak - shortPeak, (juce::int64) 8 << 20) << shortPeak << " vs " << longPeak;
}

TEST_F (RenderToolOutput, versionPrintsTheProgramNameAndVersion)
{
    const auto result = run ({ "--version" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err, "");
    EXPECT_EQ (result.out, juce::String ("quorle-render ") + QUORLE_PROJECT_VERSION + "\n");
    EXPECT_TRUE (std::regex_match (result.out.toStdString(), std::regex ("quorle-render [0-9]+\\.[0-9]+\\.[0-9]+\n")));
}

TEST_F (RenderToolOutput, helpNamesTheFormatsAndThePipeForm)
{
    const auto result = run ({ "--help" });
    ASSERT_EQ (result.exitCode, 0);
    for (const auto* text :
         { ".wav", ".flac", ".aiff", ".aif", ".ogg", "--bits", "--version", "--allow-truncated",
           "quorle-render - - < di.wav | sox -t wav - -n stat", "standard input", "standard output" })
        EXPECT_TRUE (result.out.contains (text)) << text;
}

//==============================================================================
/** A small tmpfs mounted in the folder and filled up, so every write to it fails with ENOSPC, even for root. */
class FullFileSystem
{
public:
    explicit FullFileSystem (const juce::File& mountPoint)
        : folder (mountPoint)
    {
        folder.createDirectory();
        isMounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") == 0;
        if (! isMounted)
            return;

        // Fill it with one file, leaving room for an empty file's entry but not for a block of data.
        juce::FileOutputStream filler (folder.getChildFile ("filler"));
        const juce::MemoryBlock block (4096, true);
        while (filler.write (block.getData(), block.getSize()) && filler.getStatus().wasOk())
            filler.flush();
    }

    ~FullFileSystem()
    {
        if (isMounted)
            ::umount (folder.getFullPathName().toRawUTF8());
    }

    bool isMounted = false;

private:
    juce::File folder;
};

// A tuner log that cannot be written (full disk) fails the run and leaves the audio output as it was: both are
// written to temporary files and renamed only when both are complete.
TEST_F (RenderToolOutput, aTunerLogOnAFullDiskLeavesTheAudioOutputUntouched)
{
    FullFileSystem full (scratch / "full");
    ASSERT_TRUE (full.isMounted) << "mounting a tmpfs needs root, as the tests run";
    ASSERT_TRUE ((scratch / "out.wav").replaceWithText ("an earlier render"));

    const auto result = run ({ "--tuner-log", "full/tuner.csv", "di.wav", "out.wav" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("writing the tuner log")) << result.err;
    EXPECT_TRUE (result.err.contains ("No space left on device")) << result.err;
    EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), "an earlier render");
    EXPECT_FALSE ((scratch / "full/tuner.csv").exists());
    EXPECT_TRUE (scratch.getFolder().findChildFiles (juce::File::findFiles, true, "*.tmp").isEmpty());

    // With room for both, both appear.
    const auto fine = run ({ "--tuner-log", "tuner.csv", "di.wav", "out.wav" });
    ASSERT_EQ (fine.exitCode, 0) << fine.err;
    EXPECT_TRUE ((scratch / "tuner.csv").loadFileAsString().startsWith ("time_s,frequency_hz,note,cents"));
    EXPECT_TRUE (isBitIdentical (readAudioFile (scratch / "out.wav").audio, reference));
}

// With the audio on standard output, the tuner log is still a file that appears complete.
TEST_F (RenderToolOutput, aTunerLogBesideAStreamedOutputIsWrittenWhole)
{
    const auto result =
        runShell ("$QUORLE_RENDER --tuner-log tuner.csv di.wav - | sox -t wav - -t f32 out.raw", scratch.getFolder());
    ASSERT_EQ (result.exitCode, 0) << result.err;
    juce::StringArray lines;
    (scratch / "tuner.csv").readLines (lines);
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), 1 + inputLength / 4800);
    EXPECT_LE (largestDifference (readRawStereo (scratch / "out.raw"), reference), 1.0e-7f);
}
} // namespace
