#include "RenderToolSupport.h"

#include "render/AudioFileDecoder.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

using namespace RenderToolSupport;

namespace
{
//==============================================================================
/** Little- and big-endian byte strings for hand-made headers. */
struct Bytes
{
    Bytes& text (const char* s)
    {
        // Byte by byte: GCC 12 at -O3 takes the inlined range insert for an overflow (-Wstringop-overflow).
        for (; *s != 0; ++s)
            data.push_back (*s);
        return *this;
    }
    Bytes& le16 (unsigned v) { return put (v, 2, false); }
    Bytes& le32 (unsigned v) { return put (v, 4, false); }
    Bytes& be16 (unsigned v) { return put (v, 2, true); }
    Bytes& be32 (unsigned v) { return put (v, 4, true); }
    Bytes& raw (std::initializer_list<int> values)
    {
        for (auto v : values)
            data.push_back ((char) v);
        return *this;
    }
    Bytes& zeros (size_t n)
    {
        data.insert (data.end(), n, 0);
        return *this;
    }
    Bytes& put (unsigned v, int n, bool isBigEndian)
    {
        for (int i = 0; i < n; ++i)
            data.push_back ((char) (v >> (8 * (isBigEndian ? n - 1 - i : i))));
        return *this;
    }

    std::vector<char> data;
};

/** A WAV header up to the first sample: format tag, channels, rate, block align, bits, data length. */
Bytes wavHeader (unsigned formatTag, unsigned channels, unsigned rate, unsigned blockAlign, unsigned bits,
                 unsigned dataBytes)
{
    Bytes b;
    b.text ("RIFF").le32 (36 + dataBytes).text ("WAVE");
    b.text ("fmt ").le32 (16).le16 (formatTag).le16 (channels).le32 (rate).le32 (rate * blockAlign);
    b.le16 (blockAlign).le16 (bits);
    b.text ("data").le32 (dataBytes);
    return b;
}

/** An AIFF header up to the first sample; the rate is 48000 Hz unless `rateBytes` (80-bit float) says else. */
Bytes aiffHeader (unsigned channels, unsigned frames, unsigned bits, unsigned soundBytes,
                  std::initializer_list<int> rateBytes = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 })
{
    Bytes b;
    b.text ("FORM").be32 (4 + 26 + 16 + soundBytes).text ("AIFF");
    b.text ("COMM").be32 (18).be16 (channels).be32 (frames).be16 (bits).raw (rateBytes);
    b.text ("SSND").be32 (8 + soundBytes).be32 (0).be32 (0);
    return b;
}

void writeBytes (const juce::File& file, const Bytes& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data.data(), bytes.data.size()));
}

/** A real file of `seconds` of bass at 48 kHz in the format its extension names, cut to `keepShare` of its size. */
void writeCutFile (const juce::File& file, double keepShare, int bitsPerSample = 16)
{
    writeAudioFile (file, makeBassSignal (1, 48000, 48000.0), 48000.0, bitsPerSample);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    bytes.setSize ((size_t) ((double) bytes.getSize() * keepShare));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** The byte offset of the first sample: after "data" and its length in a WAV, after SSND's header in an AIFF. */
juce::int64 firstSampleOffset (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    if (const auto data = text.find ("data"); file.hasFileExtension ("wav") && data != std::string::npos)
        return (juce::int64) data + 8;
    if (const auto sound = text.find ("SSND"); sound != std::string::npos)
        return (juce::int64) sound + 16;
    return -1;
}

//==============================================================================
/** A hostile input file: `make` writes it as "in" plus its extension into the folder. */
struct HostileCase
{
    const char* name;
    const char* fileName;
    std::function<void (const juce::File& file)> make;
    /** A pattern the one error line must match. */
    const char* expectedError;
};

void PrintTo (const HostileCase& hostile, std::ostream* os)
{
    *os << hostile.name;
}

std::string hostileCaseName (const ::testing::TestParamInfo<HostileCase>& caseInfo)
{
    return caseInfo.param.name;
}

class RenderToolHostileInput : public ::testing::TestWithParam<HostileCase>
{
protected:
    ScratchFolder scratch;
};

// A file whose header lies is refused with one line before anything is rendered: no output appears, an existing
// one is untouched, and the tool stays within a few seconds of CPU and a few hundred megabytes whatever the header
// claims.
TEST_P (RenderToolHostileInput, isRefusedWithOneLineInBoundedTimeAndMemory)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.name);

    const auto input = scratch / param.fileName;
    param.make (input);
    ASSERT_TRUE (input.existsAsFile());
    ASSERT_TRUE ((scratch / "out.wav").replaceWithText ("an earlier render"));
    const auto numFilesBefore = scratch.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories);

    const auto result = runRenderTool ({ param.fileName, "out.wav" }, scratch.getFolder());
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_TRUE (std::regex_search (result.err.toStdString(), std::regex (param.expectedError))) << result.err;
    EXPECT_TRUE (result.err.startsWith ("quorle-render: "));
    EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;

    EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (scratch.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), numFilesBefore);
    EXPECT_LT (result.cpuSeconds, 10.0);
    EXPECT_LT (result.peakMemoryBytes, (juce::int64) 400 << 20);
}

INSTANTIATE_TEST_SUITE_P (
    Files, RenderToolHostileInput,
    ::testing::Values (
        // 74 bytes, as found: a plausible header but 65281 channels.
        HostileCase { "wav_with_65281_channels", "in.wav",
                      [] (const juce::File& f) { writeBytes (f, wavHeader (1, 65281, 48000, 2, 16, 30).zeros (30)); },
                      "declares 65281 channels \\(1 to 64" },
        HostileCase { "wav_with_no_channels", "in.wav",
                      [] (const juce::File& f) { writeBytes (f, wavHeader (1, 0, 48000, 0, 16, 8).zeros (8)); },
                      "declares 0 channels" },
        HostileCase { "wav_with_65_channels", "in.wav",
                      [] (const juce::File& f)
                      { writeBytes (f, wavHeader (1, 65, 48000, 130, 16, 1300).zeros (1300)); },
                      "declares 65 channels" },
        HostileCase { "wav_whose_data_size_says_0xFFFFFFF0", "in.wav",
                      [] (const juce::File& f)
                      { writeBytes (f, wavHeader (1, 1, 48000, 2, 16, 0xfffffff0u).zeros (2000)); },
                      "in.wav ends after 1000 of 2147483640 samples" },
        HostileCase { "wav_at_zero_hertz", "in.wav",
                      [] (const juce::File& f) { writeBytes (f, wavHeader (1, 1, 0, 2, 16, 200).zeros (200)); },
                      "implausible sample rate of 0 Hz" },
        HostileCase { "wav_at_four_gigahertz", "in.wav",
                      [] (const juce::File& f)
                      { writeBytes (f, wavHeader (1, 1, 4000000000u, 2, 16, 200).zeros (200)); },
                      "implausible sample rate" },
        HostileCase { "wav_with_12_bit_samples", "in.wav",
                      [] (const juce::File& f) { writeBytes (f, wavHeader (1, 1, 48000, 2, 12, 200).zeros (200)); },
                      "sample format \\(tag 1, 12 bits\\)" },
        HostileCase { "wav_with_an_unknown_format_tag", "in.wav",
                      [] (const juce::File& f) { writeBytes (f, wavHeader (85, 1, 48000, 2, 16, 200).zeros (200)); },
                      "sample format \\(tag 85" },
        HostileCase { "wav_whose_frame_size_disagrees", "in.wav",
                      [] (const juce::File& f) { writeBytes (f, wavHeader (1, 2, 48000, 2, 16, 200).zeros (200)); },
                      "frame size \\(2 bytes\\) does not match" },
        HostileCase { "wav_with_data_before_format", "in.wav",
                      [] (const juce::File& f)
                      {
                          Bytes b;
                          b.text ("RIFF").le32 (100).text ("WAVE").text ("data").le32 (8).zeros (8);
                          writeBytes (f, b);
                      },
                      "audio data comes before its format chunk" },
        HostileCase { "wav_without_data", "in.wav",
                      [] (const juce::File& f)
                      {
                          auto b = wavHeader (1, 1, 48000, 2, 16, 0);
                          b.data.resize (b.data.size() - 8);
                          writeBytes (f, b.text ("LIST").le32 (0x7ffffff0u).zeros (20));
                      },
                      "has no audio data" },
        HostileCase { "riff_header_only", "in.wav",
                      [] (const juce::File& f) { writeBytes (f, Bytes().text ("RIFF").le32 (4).text ("WAVE")); },
                      "has no format chunk" },
        HostileCase { "empty_file", "in.wav", [] (const juce::File& f) { ASSERT_TRUE (f.create()); },
                      "not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        HostileCase { "aiff_claiming_0xFFFFFFFF_frames", "in.aiff",
                      [] (const juce::File& f) { writeBytes (f, aiffHeader (1, 0xffffffffu, 16, 2000).zeros (2000)); },
                      "in.aiff ends after 1000 of 4294967295 samples" },
        HostileCase {
            "aiff_at_an_infinite_rate", "in.aiff",
            [] (const juce::File& f) {
                writeBytes (f, aiffHeader (1, 100, 16, 200, { 0x7f, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 0 }).zeros (200));
            },
            "implausible sample rate" },
        HostileCase { "aiff_with_40_bit_samples", "in.aiff",
                      [] (const juce::File& f) { writeBytes (f, aiffHeader (1, 10, 40, 50).zeros (50)); },
                      "declares 40-bit samples" },
        HostileCase { "aiff_with_65281_channels", "in.aiff",
                      [] (const juce::File& f) { writeBytes (f, aiffHeader (65281, 1, 16, 200).zeros (200)); },
                      "declares 65281 channels" },
        HostileCase { "aiff_sound_before_comm", "in.aiff",
                      [] (const juce::File& f)
                      {
                          Bytes b;
                          b.text ("FORM").be32 (40).text ("AIFF").text ("SSND").be32 (16).zeros (16);
                          writeBytes (f, b);
                      },
                      "sound data comes before its COMM chunk" },
        HostileCase { "flac_signature_then_garbage", "in.flac",
                      [] (const juce::File& f) {
                          writeBytes (f, Bytes().text ("fLaC").raw ({ 0x00, 0x00, 0x00, 0x05 }).zeros (40));
                      },
                      "no readable STREAMINFO" },
        HostileCase { "ogg_signature_then_garbage", "in.ogg",
                      [] (const juce::File& f) { writeBytes (f, Bytes().text ("OggS").zeros (200)); },
                      "no readable Vorbis stream" }),
    hostileCaseName);

//==============================================================================
/** Files the audio fuzzer found, kept in tests/render/findings (which also seeds its corpus). */
class RenderToolFuzzFinding : public RenderToolHostileInput
{
};

/** Copies the kept finding `name` to the case's file. */
std::function<void (const juce::File&)> copyOfFinding (const char* name)
{
    return [name] (const juce::File& file)
    { ASSERT_TRUE (juce::File (QUORLE_TEST_FINDINGS_DIR).getChildFile (name).copyFileTo (file)); };
}

// The reading path refuses the file before any audio, from disk and as a stream, and the tool says so in one line
// and exits 1 whether it reads the file, reads it from a pipe, or is told to keep what a cut file holds: there is
// no audio in it to keep, so no output appears and an earlier one stays.
TEST_P (RenderToolFuzzFinding, isRefusedFromAFileAndAPipeEvenWithAllowTruncated)
{
    const auto& param = GetParam();
    const auto input = scratch / param.fileName;
    param.make (input);
    ASSERT_TRUE (input.existsAsFile());

    for (const auto asStream : { false, true })
    {
        std::unique_ptr<AudioFileDecoder> decoder;
        const auto result = AudioFileDecoder::open (input.createInputStream(),
                                                    asStream ? AudioFileDecoder::unknownLength : input.getSize(),
                                                    decoder);
        EXPECT_TRUE (result.failed()) << (asStream ? "as a stream" : "from disk");
        EXPECT_EQ (decoder, nullptr);
    }

    const auto quoted = "'" + input.getFullPathName() + "'";
    const juce::StringArray commands { "\"$QUORLE_RENDER\" " + quoted + " out.wav",
                                       "cat " + quoted + " | \"$QUORLE_RENDER\" - out.wav",
                                       "\"$QUORLE_RENDER\" --allow-truncated " + quoted + " out.wav",
                                       "cat " + quoted + " | \"$QUORLE_RENDER\" --allow-truncated - out.wav" };
    for (const auto& command : commands)
    {
        SCOPED_TRACE (command);
        ASSERT_TRUE ((scratch / "out.wav").replaceWithText ("an earlier render"));
        const auto result = runShell (command, scratch.getFolder());
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_TRUE (result.err.startsWith ("quorle-render: cannot read input ")) << result.err;
        EXPECT_TRUE (std::regex_search (result.err.toStdString(), std::regex (param.expectedError))) << result.err;
        EXPECT_EQ (juce::StringArray::fromLines (result.err.trimEnd()).size(), 1) << result.err;
        EXPECT_EQ ((scratch / "out.wav").loadFileAsString(), "an earlier render");
        EXPECT_EQ (scratch.getFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Files, RenderToolFuzzFinding,
    ::testing::Values (
        // 296 bytes: a STREAMINFO, a block libFLAC cannot read, then a frame of 160 samples, which libFLAC
        // decodes when it is asked again after that failure.
        HostileCase { "flac_with_an_unreadable_second_metadata_block", "in.flac",
                      copyOfFinding ("flac-unreadable-second-metadata-block.flac"),
                      "FLAC file's metadata is damaged" }),
    hostileCaseName);

//==============================================================================
struct TruncatedCase
{
    const char* fileName;
    int bitsPerSample;
};

void PrintTo (const TruncatedCase& truncated, std::ostream* os)
{
    *os << truncated.fileName << " (" << truncated.bitsPerSample << " bits)";
}

class RenderToolTruncatedInput : public ::testing::TestWithParam<TruncatedCase>
{
protected:
    ScratchFolder scratch;
};

// A file cut short names how far it goes; --allow-truncated then renders exactly what it holds, as the processor
// renders those samples, with a warning, instead of padding to the header's length with silence.
TEST_P (RenderToolTruncatedInput, failsNamingHowFarItGoesOrRendersExactlyThatWithTheFlag)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.fileName);
    const auto input = scratch / param.fileName;
    writeCutFile (input, 0.6, param.bitsPerSample);

    const auto refused = runRenderTool ({ param.fileName, "out.wav" }, scratch.getFolder());
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_LT (refused.cpuSeconds, 10.0);
    EXPECT_LT (refused.peakMemoryBytes, (juce::int64) 400 << 20);
    std::smatch match;
    const auto errorText = refused.err.toStdString();
    ASSERT_TRUE (std::regex_search (errorText, match, std::regex ("ends after ([0-9]+) of 48000 samples")))
        << errorText;
    const auto numKept = std::stoi (match[1]);
    EXPECT_GT (numKept, 20000);
    EXPECT_LT (numKept, 48000);
    EXPECT_FALSE ((scratch / "out.wav").exists());

    // Uncompressed data is cut at a whole frame: exactly the bytes that are there.
    if (const auto offset = firstSampleOffset (input); ! input.hasFileExtension ("flac"))
    {
        EXPECT_EQ (numKept, (int) ((input.getSize() - offset) / (param.bitsPerSample / 8)));
    }

    const auto kept = runRenderTool ({ "--allow-truncated", param.fileName, "out.wav" }, scratch.getFolder());
    ASSERT_EQ (kept.exitCode, 0) << kept.err;
    EXPECT_TRUE (kept.err.contains ("warning: " + juce::String (param.fileName) + " ends after "
                                    + juce::String (numKept) + " of 48000 samples"))
        << kept.err;

    const auto output = readAudioFile (scratch / "out.wav").audio;
    ASSERT_EQ (output.getNumSamples(), numKept);
    const auto whole = makeBassSignal (1, 48000, 48000.0);
    writeAudioFile (scratch / ("whole." + input.getFileExtension().substring (1)), whole, 48000.0, param.bitsPerSample);
    auto decoded = readAudioFile (scratch / ("whole." + input.getFileExtension().substring (1))).audio;
    decoded.setSize (1, numKept, true);
    EXPECT_TRUE (isBitIdentical (output, renderInProcess (decoded, 48000.0, 256)));
}

INSTANTIATE_TEST_SUITE_P (Formats, RenderToolTruncatedInput,
                          ::testing::Values (TruncatedCase { "in.wav", 16 }, TruncatedCase { "in.wav", 24 },
                                             TruncatedCase { "in.aiff", 16 }, TruncatedCase { "in.flac", 16 },
                                             TruncatedCase { "in.flac", 24 }),
                          [] (const ::testing::TestParamInfo<TruncatedCase>& caseInfo)
                          {
                              return juce::String (caseInfo.param.fileName).replace (".", "_").toStdString() + "_"
                                   + std::to_string (caseInfo.param.bitsPerSample);
                          });

// A WAV written to a pipe and saved carries the pipe's placeholder length; it is read to its real end.
TEST (RenderToolStreamedHeader, aWavWithAPipeLengthIsReadToTheEndOfTheFile)
{
    // sox leaves the length open when it writes a generated signal to a pipe; the same signal into a file has it.
    ScratchFolder scratch;
    const auto made = runShell ("sox -D -n -b 16 -r 48000 -t wav - synth 0.625 sine 110 gain -6 | cat > piped.wav"
                                " && sox -D -n -b 16 -r 48000 di.wav synth 0.625 sine 110 gain -6",
                                scratch.getFolder());
    ASSERT_EQ (made.exitCode, 0) << made.err;

    juce::MemoryBlock bytes;
    ASSERT_TRUE ((scratch / "piped.wav").loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 60000u);
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto dataChunk = std::string (reinterpret_cast<const char*> (data), bytes.getSize()).find ("data");
    ASSERT_NE (dataChunk, std::string::npos);
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (data + dataChunk + 4), 0x7ffff000u) << "sox wrote a real length";

    const auto result = runRenderTool ({ "piped.wav", "out.wav" }, scratch.getFolder());
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (result.err, "");
    const auto input = readAudioFile (scratch / "di.wav").audio;
    ASSERT_EQ (input.getNumSamples(), 30000);
    EXPECT_TRUE (isBitIdentical (readAudioFile (scratch / "out.wav").audio, renderInProcess (input, 48000.0, 256)));
}
} // namespace
