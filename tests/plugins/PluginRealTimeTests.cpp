#include "AllocationWatch.h"
#include "Lv2TestHost.h"
#include "PluginTestSupport.h"
#include "plugin/lv2/Lv2PluginInstance.h"

#include <gtest/gtest.h>

// The plug-ins' processing paths, each behind the format's own entry point, must not allocate while a
// host automates them: every control moves between blocks, downtune and its engine switch (which moves
// the latency), and blocks of every length arrive, longer than the prepared size too.

using namespace PluginTestSupport;

namespace
{
constexpr int numBlocks = 240;

/** The normalised value a host gives a parameter when it moves it before block `block`: in turn its
    range's ends and its middle, so that every switch flips and every knob jumps. */
float automatedValue (int block) noexcept
{
    const auto step = block / PluginTestSupport::numLv2Controls;
    return step % 3 == 0 ? 1.0f : step % 3 == 1 ? 0.0f : 0.5f;
}

/** Whether parameter `index` moves before block `block`: one parameter per block, each in turn. */
bool movesBefore (int index, int block) noexcept
{
    return block % PluginTestSupport::numLv2Controls == index;
}

void expectTheWatchSeesAllocations()
{
    AllocationWatch watch;
    std::vector<float> probe (16);
    ASSERT_GT (watch.calls(), 0) << "the watch sees allocations";
}
} // namespace

TEST (PluginRealTime, lv2RunNeitherAllocatesNorFreesWhileTheHostAutomatesEveryControl)
{
    if (! AllocationWatch::canWatch())
        GTEST_SKIP() << "this C library's allocator cannot be watched";
    expectTheWatchSeesAllocations();

    // Buffers for runs up to twice the plug-in's largest piece, which it splits.
    constexpr int longestRun = 2 * Lv2PluginInstance::defaultMaxBlockSamples + 7;
    Lv2Host host;
    ASSERT_NE (host.descriptor, nullptr);
    Lv2Instance instance (host, longestRun);
    ASSERT_NE (instance.handle, nullptr);
    instance.setControl ("tunerOn", 1.0f);

    QuorleBassStripAudioProcessor reference;
    const auto input = bassSignal (longestRun);
    const int runLengths[] = { blockSamples, longestRun, 1, blockSamples / 3, 4097 };
    for (int block = 0; block < numBlocks; ++block)
    {
        for (int i = 0; i < numLv2Controls; ++i)
            if (movesBefore (i, block))
            {
                const auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[i]);
                instance.controls[(size_t) i] = parameter->convertFrom0to1 (automatedValue (block));
            }

        const auto n = runLengths[(size_t) block % std::size (runLengths)];
        std::copy (input.getReadPointer (0), input.getReadPointer (0) + n, instance.in.begin());
        const auto calls = [&]
        {
            const AllocationWatch watch;
            host.descriptor->run (instance.handle, (uint32_t) n);
            return watch.calls();
        }();
        ASSERT_EQ (calls, 0) << "run " << block << " of " << n << " samples";
    }

    // The engine switches reached the latency port, each in its own run.
    instance.setControl ("downTuneOn", 1.0f);
    instance.setControl ("downTuneStudio", 1.0f);
    instance.run();
    EXPECT_EQ (instance.latency, 4096.0f);
}

namespace
{
/** Runs numBlocks blocks of every length up to the prepared one through a processor whose parameters move
    as a host's automation moves them, each block under an allocation watch; returns each block's count. */
std::vector<int> allocatorCallsPerBlock (juce::AudioProcessor& processor)
{
    const auto input = bassSignal (blockSamples);
    juce::AudioBuffer<float> block (2, blockSamples);
    juce::MidiBuffer midi;
    const int blockLengths[] = { blockSamples, 1, blockSamples / 3, blockSamples - 1 };
    std::vector<int> counts;
    for (int b = 0; b < numBlocks; ++b)
    {
        // The host's automation arrives before the block, as a host's parameter queue delivers it.
        for (int i = 0; i < numLv2Controls; ++i)
            if (movesBefore (i, b))
                processor.getParameters()[i]->setValueNotifyingHost (automatedValue (b));

        const auto n = blockLengths[(size_t) b % std::size (blockLengths)];
        block.setSize (2, n, false, false, true);
        block.clear();
        block.copyFrom (0, 0, input, 0, 0, n);
        const AllocationWatch watch;
        processor.processBlock (block, midi);
        counts.push_back (watch.calls());
    }
    return counts;
}
} // namespace

TEST (PluginRealTime, vst3InTheHostAllocatesOnlyInTheFrameworksBusMapping)
{
    if (! AllocationWatch::canWatch())
        GTEST_SKIP() << "this C library's allocator cannot be watched";

    juce::String error;
    auto plugin = loadVst3 (error);
    ASSERT_NE (plugin, nullptr) << error;
    plugin->prepareToPlay (sampleRateHz, blockSamples);
    const auto counts = allocatorCallsPerBlock (*plugin);

    // The host's side sizes its channel list in the first block. After that, JUCE 7's VST3 wrapper copies
    // the input bus's channel mapping (a vector) in every block, one allocation and one release, which are
    // the framework's: the plug-in's processor and its meters add none.
    for (size_t b = 1; b < counts.size(); ++b)
        ASSERT_EQ (counts[b], 2) << "block " << b;
}
