#include "RenderToolSupport.h"

#include "processor/StateBlobCases.h"

#include <gtest/gtest.h>

using namespace RenderToolSupport;
using namespace StateBlobCases;

namespace
{
class RenderToolStateBlob : public ::testing::TestWithParam<BlobCase>
{
};
} // namespace

// Every blob of the processor's table as a --state file: an accepted one renders exactly what the processor
// renders with its value, a refused one ends the tool with a message before any output exists.
TEST_P (RenderToolStateBlob, rendersWithAnAcceptedStateAndRefusesAnyOther)
{
    const auto& blobCase = GetParam();
    constexpr double sampleRate = 48000.0;
    ScratchFolder scratch;
    // A quarter of a second: 12000 samples in blocks of 512 make 23 full blocks and a last one of
    // 224, so a short final block is part of every comparison.
    const auto input = makeBassSignal (1, 12000, sampleRate);
    writeAudioFile (scratch / "di.wav", input, sampleRate, 32);
    // replaceWithData deletes the file for no bytes; an empty state file must still exist.
    ASSERT_TRUE ((scratch / "x.state").create());
    ASSERT_TRUE ((scratch / "x.state").appendData (blobCase.blob.getData(), blobCase.blob.getSize()));

    const auto result =
        runRenderTool ({ "--block", "512", "--state", "x.state", "di.wav", "out.wav" }, scratch.getFolder());

    if (! blobCase.isAccepted)
    {
        // The exit code alone would also pass for a crash or a bad command line, so the message
        // has to name the state file as the reason.
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.err.contains ("is not a state file of this processor")) << result.err;
        EXPECT_FALSE ((scratch / "out.wav").exists());
        return;
    }

    ASSERT_EQ (result.exitCode, 0) << result.err;
    // The reference is a fresh processor with just bass changed, so an accepted blob must set bass
    // to 7 and leave the rest sounding as it does by default.
    const auto expected =
        renderInProcess (readAudioFile (scratch / "di.wav").audio, sampleRate, 512,
                         [] (juce::AudioProcessor& processor) { setParameter (processor, "bass", 7.0f); });
    const auto rendered = readAudioFile (scratch / "out.wav").audio;
    EXPECT_TRUE (isBitIdentical (rendered, expected));
}

INSTANTIATE_TEST_SUITE_P (Cases, RenderToolStateBlob, ::testing::ValuesIn (blobCases()),
                          [] (const auto& testInfo) { return testInfo.param.name; });
