#include "RenderToolSupport.h"

#include "render/AudioFileDecoder.h"

#include <gtest/gtest.h>

using namespace RenderToolSupport;

namespace
{
/** The real files in tests/render/audio, written by sox, with what sox says is in them. */
struct SampleFile
{
    const char* name;
    int numChannels;
    const char* formatName;
    /** False for a WAV written to a pipe, whose header leaves the length open. */
    bool hasLength = true;
    /** How far sox's decoding may be off: it decodes through 32-bit integers, which can round a float's last
        bit, and Vorbis through 16-bit ones. */
    float tolerance = 1.0e-7f;
};

void PrintTo (const SampleFile& file, std::ostream* os)
{
    *os << file.name;
}

class AudioFileDecoderFile : public ::testing::TestWithParam<SampleFile>
{
protected:
    static juce::File fileFor (const char* name) { return juce::File (QUORLE_TEST_AUDIO_DIR).getChildFile (name); }

    /** Channel 0 as decoded; `asStream` hides the file's size and seeking, as standard input does. */
    static std::vector<float> decode (const juce::File& file, bool asStream, std::unique_ptr<AudioFileDecoder>& decoder)
    {
        const auto size = asStream ? AudioFileDecoder::unknownLength : file.getSize();
        const auto result = AudioFileDecoder::open (file.createInputStream(), size, decoder);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        std::vector<float> samples;
        if (decoder == nullptr)
            return samples;

        // Odd request sizes, so no format's own block size lines up with them.
        std::vector<float> chunk (997);
        for (;;)
        {
            const auto n = decoder->readChannelZero (chunk.data(), (int) chunk.size());
            if (n == 0)
                break;
            samples.insert (samples.end(), chunk.begin(), chunk.begin() + n);
        }
        return samples;
    }
};

// Every format the tool reads, as files from another program: the shape sox reports, channel 0 equal to sox's
// own decoding of it, and the same samples whether the file is read from disk or as a stream.
TEST_P (AudioFileDecoderFile, decodesChannelZeroLikeSoxFromDiskAndAsAStream)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.name);
    const auto file = fileFor (param.name);
    ASSERT_TRUE (file.existsAsFile());

    ScratchFolder scratch;
    const auto reference = runShell ("sox '" + file.getFullPathName() + "' -t f32 -c 1 channel0.raw remix 1",
                                     scratch.getFolder());
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    juce::MemoryBlock soxBytes;
    ASSERT_TRUE ((scratch / "channel0.raw").loadFileAsData (soxBytes));
    const auto* soxSamples = static_cast<const float*> (soxBytes.getData());
    const auto numSoxSamples = (int) (soxBytes.getSize() / sizeof (float));
    ASSERT_GT (numSoxSamples, 100);

    std::unique_ptr<AudioFileDecoder> fromDisk, fromStream;
    const auto diskSamples = decode (file, false, fromDisk);
    const auto streamSamples = decode (file, true, fromStream);
    ASSERT_NE (fromDisk, nullptr);
    ASSERT_NE (fromStream, nullptr);

    EXPECT_EQ (fromDisk->getFormatName(), param.formatName);
    EXPECT_EQ (fromDisk->getNumChannels(), param.numChannels);
    EXPECT_EQ (fromDisk->getSampleRate(), 8000.0);
    EXPECT_EQ (fromDisk->getDamage(), "");
    if (param.hasLength)
    {
        EXPECT_EQ (fromDisk->getDeclaredLength(), numSoxSamples);
    }
    else
    {
        EXPECT_EQ (fromDisk->getDeclaredLength(), AudioFileDecoder::unknownLength);
    }

    ASSERT_EQ ((int) diskSamples.size(), numSoxSamples);
    auto largestDifference = 0.0f;
    for (int i = 0; i < numSoxSamples; ++i)
        largestDifference = juce::jmax (largestDifference, std::abs (diskSamples[(size_t) i] - soxSamples[i]));
    EXPECT_LE (largestDifference, param.tolerance);
    EXPECT_GT (*std::max_element (diskSamples.begin(), diskSamples.end()), 0.3f);

    EXPECT_TRUE (streamSamples == diskSamples);
}

INSTANTIATE_TEST_SUITE_P (
    Files, AudioFileDecoderFile,
    ::testing::Values (SampleFile { "mono16.wav", 1, "WAV" }, SampleFile { "stereo24.wav", 2, "WAV" },
                       SampleFile { "unsigned8.wav", 1, "WAV" }, SampleFile { "float32.wav", 1, "WAV" },
                       SampleFile { "float64.wav", 1, "WAV" }, SampleFile { "extensible24.wav", 3, "WAV" },
                       SampleFile { "streamed16.wav", 1, "WAV", false }, SampleFile { "mono16.aiff", 1, "AIFF" },
                       SampleFile { "signed8.aiff", 2, "AIFF" }, SampleFile { "float32.aifc", 1, "AIFF" },
                       SampleFile { "mono16.flac", 1, "FLAC" }, SampleFile { "stereo24.flac", 2, "FLAC" },
                       SampleFile { "mono.ogg", 1, "Ogg Vorbis", true, 1.0f / 32768.0f }),
    [] (const ::testing::TestParamInfo<SampleFile>& caseInfo)
    { return juce::String (caseInfo.param.name).replace (".", "_").toStdString(); });
} // namespace
