#include "ProcessorFixture.h"
#include "app/FakeAudioDevice.h"
#include "app/StandaloneAudioEngine.h"
#include "recording/RecordingTestSupport.h"

#include "AllocationWatch.h"

// The audio path must not allocate: every test watches the allocator from the first block on.

using ProcessorRealTime = ProcessorFixture;

TEST_F (ProcessorRealTime, processBlockNeitherAllocatesNorFreesFromTheFirstBlockOn)
{
    if (! AllocationWatch::canWatch())
        GTEST_SKIP() << "this C library's allocator cannot be watched";

    {
        AllocationWatch watch;
        std::vector<float> probe (16);
        ASSERT_GT (watch.calls(), 0) << "the watch sees allocations";
    }

    // Every section and the tuner on; the equaliser and the switches change between blocks.
    set (ParameterIds::tunerOn, 1.0f);
    const auto input = pluck (1.0);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0, block = 0; start + (size_t) blockSize <= input.size(); start += (size_t) blockSize, ++block)
    {
        if (block == 20)
            set (ParameterIds::eqOn, 0.0f);
        if (block == 40)
            set (ParameterIds::eqOn, 1.0f);
        if (block % 8 == 0)
            set (ParameterIds::bass, (float) (block % 24) - 12.0f);
        if (block == 120)
            set (ParameterIds::compressorOn, 0.0f);

        buffer.copyFrom (0, 0, input.data() + start, blockSize);
        AllocationWatch watch;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (watch.calls(), 0) << "block " << block;
    }
}

TEST_F (ProcessorRealTime, downtuneSwitchesEnginesAndLongBlocksNeitherAllocateNorFree)
{
    if (! AllocationWatch::canWatch())
        GTEST_SKIP() << "this C library's allocator cannot be watched";

    // Both dry paths: the plug-ins', whose every switch crossfades, and the app's, whose engine changes do.
    // Every glide moves; blocks up to four times the prepared size, which the processor runs in pieces,
    // each into a take with its DI; the engine goes round LIVE, STUDIO, SPECTRAL.
    for (const auto dryPath : { DowntuneStage::DryPath::alignedWithShifter, DowntuneStage::DryPath::undelayed })
    {
        processor.setDryPath (dryPath);
        prepare (sampleRate, blockSize);
        set (ParameterIds::tunerOn, 1.0f);
        recording_test::ScratchHome scratch;
        ASSERT_TRUE (processor.recordEngine.startRecording (sampleRate)) << processor.recordEngine.getStartFailure();
        const auto input = pluck (3.0);
        juce::AudioBuffer<float> buffer (2, 4 * blockSize);
        juce::MidiBuffer midi;
        const int blockSizes[] = { blockSize, 4 * blockSize, 1, 3 * blockSize + 7, blockSize / 2 };

        size_t start = 0;
        for (int block = 0; start + (size_t) (4 * blockSize) <= input.size(); ++block)
        {
            if (block % 10 == 3)
                set (ParameterIds::downTuneOn, block % 20 == 3 ? 1.0f : 0.0f);
            if (block % 25 == 7)
                set (ParameterIds::downTuneStudio, (float) ((block / 25) % 3));
            if (block % 6 == 0)
                for (auto* id :
                     { ParameterIds::output, ParameterIds::gateGain, ParameterIds::compGain, ParameterIds::distGain })
                    set (id, (float) (block % 12) - 6.0f);
            if (block % 9 == 0)
                set (ParameterIds::mix, (float) (block % 100));

            const auto n = blockSizes[(size_t) block % std::size (blockSizes)];
            buffer.setSize (2, n, false, false, true);
            buffer.copyFrom (0, 0, input.data() + start, n);
            AllocationWatch watch;
            processor.processBlock (buffer, midi);
            ASSERT_EQ (watch.calls(), 0) << "block " << block << " of " << n << " samples";
            start += (size_t) n;
        }
        // The blocks publish the latency; the framework hears of it from the message thread.
        EXPECT_EQ (processor.currentLatencySamples(), processor.engineLatencySamples (processor.downtuneEngine()));
        processor.handOverLatency();
        EXPECT_EQ (processor.getLatencySamples(), processor.engineLatencySamples (processor.downtuneEngine()));
        processor.recordEngine.stopRecording();
        EXPECT_TRUE (processor.recordEngine.getOutcome().isSaved) << processor.recordEngine.getLastError();
    }
}

TEST (StandaloneEngineRealTime, deviceBlocksLongerThanAnnouncedAreProcessedWholeWithoutAllocating)
{
    if (! AllocationWatch::canWatch())
        GTEST_SKIP() << "this C library's allocator cannot be watched";

    // The device announces 256-sample blocks, then hands longer ones: they are processed in pieces of the
    // buffer sized at start, sample for sample like the processor on its own in one call per block.
    constexpr double rateHz = 48000.0;
    constexpr int announced = 256;
    FakeAudioDevice device { "Fake", { "In 1" }, rateHz, announced };
    StandaloneAudioEngine engine;
    engine.getDeviceManager().closeAudioDevice();
    device.open (0b1, 0b11, rateHz, announced);
    auto& parameters = engine.getProcessor().parameters;
    parameters.downtune.on.setValueNotifyingHost (1.0f);
    engine.audioDeviceAboutToStart (&device);

    QuorleBassStripAudioProcessor reference;
    reference.parameters.downtune.on.setValueNotifyingHost (1.0f);
    reference.prepareToPlay (rateHz, announced);

    std::vector<float> input (4 * announced), left (input.size()), right (input.size());
    juce::AudioBuffer<float> expected (2, (int) input.size());
    juce::MidiBuffer midi;
    for (int block = 0, position = 0; block < 40; ++block)
    {
        const auto n = block % 3 == 0 ? 4 * announced : block % 3 == 1 ? 3 * announced + 5 : announced;
        for (int i = 0; i < n; ++i)
            input[(size_t) i] = 0.4f * (float) std::sin (0.013 * (position + i));

        const float* inputs[] = { input.data() };
        float* outputs[] = { left.data(), right.data() };
        {
            AllocationWatch watch;
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, n, {});
            ASSERT_EQ (watch.calls(), 0) << "block " << block << " of " << n << " samples";
        }

        expected.setSize (2, n, false, false, true);
        expected.clear();
        expected.copyFrom (0, 0, input.data(), n);
        reference.processBlock (expected, midi);
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (left[(size_t) i], expected.getSample (0, i)) << "block " << block << ", sample " << i;
            ASSERT_EQ (right[(size_t) i], expected.getSample (1, i)) << "block " << block << ", sample " << i;
        }
        position += n;
    }
}
