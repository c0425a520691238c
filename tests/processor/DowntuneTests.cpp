#include "pitchshift/ShifterTestSignals.h"
#include "processor/ProcessorFixture.h"

#include <memory>
#include <vector>

namespace
{
using Engine = DowntuneStage::Engine;
using DryPath = DowntuneStage::DryPath;

const char* nameOf (Engine engine)
{
    return engine == Engine::studio ? "studio" : engine == Engine::spectral ? "spectral" : "live";
}

constexpr Engine allEngines[] { Engine::live, Engine::spectral, Engine::studio };

/** The frame length of a spectral engine. */
int frameLengthOf (Engine engine)
{
    return engine == Engine::studio ? 4096 : 1024;
}

/** The live engine as the slot sets it up, alone. */
std::unique_ptr<PitchSynchronousShifter> preparedLiveShifter (double sampleRate, int blockSize)
{
    auto shifter = std::make_unique<PitchSynchronousShifter>();
    shifter->setRatio (ShifterTestSignals::halfStepDown());
    shifter->prepare (sampleRate, blockSize);
    return shifter;
}

/** The delay an engine reports at this rate, from the engine itself: the live engine's floor, or a
    spectral engine's frame. */
int reportedDelayOf (Engine engine, double sampleRate)
{
    if (engine == Engine::live)
        return preparedLiveShifter (sampleRate, 256)->latencySamples();
    return frameLengthOf (engine);
}

/** How far a shifted note's rising edge may stand from its input's plus the latency: the analysis window
    spreads an onset over a frame, so the edge moves with the frame length (16 samples for the 1024-sample
    engine); the live engine starts a note after silence at its floor delay, within a millisecond. */
double onsetTolerance (Engine engine, double sampleRate)
{
    return engine == Engine::live ? 0.001 * sampleRate : frameLengthOf (engine) / 64.0;
}

/** A processor whose other sections are all off, so that only the downtune slot shapes the signal. */
class DowntuneSlot : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        allSectionsOff();
        ProcessorFixture::SetUp();
    }

    /** Selects the engine by its stored value, as a state or the panel does. */
    void selectEngine (Engine engine) { set (ParameterIds::downTuneStudio, (float) (int) engine); }

    /** What the engine alone, configured as the processor configures it, makes of the input. */
    std::vector<float> referenceShift (const std::vector<float>& input, Engine engine = Engine::live) const
    {
        if (engine == Engine::live)
        {
            auto shifter = preparedLiveShifter (sampleRate, blockSize);
            std::vector<float> output (input.size(), 0.0f);
            for (size_t start = 0; start < input.size(); start += (size_t) blockSize)
                shifter->process (input.data() + start, output.data() + start,
                                  (int) std::min ((size_t) blockSize, input.size() - start));
            return output;
        }

        SpectralPitchShifter shifter;
        ShifterTestSignals::configureForDowntune (shifter);
        shifter.configure (frameLengthOf (engine));
        return ShifterTestSignals::shift (shifter, input, blockSize);
    }

    /** The input samples a pause may last for the idle engine to be fed all of it when it resumes. */
    int catchUpSpan (Engine engine) const
    {
        if (engine == Engine::live)
            return preparedLiveShifter (sampleRate, blockSize)->maximumDelaySamples();
        return frameLengthOf (engine);
    }

    /** Samples of the crossfade a switch or a change of engine makes. */
    size_t fadeSamples() const { return (size_t) std::lround (DowntuneStage::crossfadeSeconds * sampleRate); }

    std::vector<float> bassLine (int blocks) const
    {
        return ShifterTestSignals::bassLine (sampleRate, blocks * blockSize);
    }

    /** A steady tone with a little of its octave, switched on at sample `onset`. */
    std::vector<float> toneFrom (size_t onset, double frequencyHz, size_t length, double octaveAmplitude = 0.1) const
    {
        std::vector<float> x (length, 0.0f);
        for (size_t i = onset; i < length; ++i)
        {
            const auto phase = 2.0 * juce::MathConstants<double>::pi * frequencyHz * (double) (i - onset) / sampleRate;
            x[i] = (float) (0.3 * std::sin (phase) + octaveAmplitude * std::sin (2.0 * phase));
        }
        return x;
    }

    /** The first sample at half the tones' amplitude: where a note's rising edge is, in input and output alike. */
    static size_t firstLoudSample (const std::vector<float>& x, float threshold = 0.15f)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > threshold)
                return i;
        return x.size();
    }

    static float largestJump (const std::vector<float>& x, size_t from, size_t to)
    {
        auto jump = 0.0f;
        for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
            jump = std::max (jump, std::abs (x[i] - x[i - 1]));
        return jump;
    }

    static double rmsDb (const std::vector<float>& x, size_t from, size_t length)
    {
        auto sum = 0.0;
        for (size_t i = from; i < from + length; ++i)
            sum += (double) x[i] * (double) x[i];
        return 10.0 * std::log10 (sum / (double) length + 1.0e-30);
    }
};

class DowntuneEngine : public DowntuneSlot,
                       public ::testing::WithParamInterface<Engine>
{
};

} // namespace

// In the engine type's own namespace, where gtest's printer finds it.
static void PrintTo (Engine engine, std::ostream* os)
{
    *os << nameOf (engine);
}

namespace
{

std::string engineName (const ::testing::TestParamInfo<Engine>& info)
{
    return nameOf (info.param);
}
} // namespace

TEST_F (DowntuneSlot, offPassesTheInputWithoutDelay)
{
    const auto input = bassLine (40);
    EXPECT_EQ (run (input), input);
}

TEST_P (DowntuneEngine, onPutsTheShiftersOutputInPlaceOfTheInput)
{
    selectEngine (GetParam());
    set (ParameterIds::downTuneOn, 1.0f);
    const auto input = bassLine (80);
    EXPECT_EQ (run (input), referenceShift (input, GetParam()));
    EXPECT_EQ (processor.getLatencySamples(), reportedDelayOf (GetParam(), sampleRate));
}

TEST_P (DowntuneEngine, shortPauseResumesExactlyLikeAShifterThatNeverStopped)
{
    // Off for less than the catch-up span: the idle engine is fed everything it missed.
    selectEngine (GetParam());
    const auto input = bassLine (120);
    const auto expected = referenceShift (input, GetParam());
    const auto pauseStart = 40 * blockSize, pauseEnd = pauseStart + catchUpSpan (GetParam());

    set (ParameterIds::downTuneOn, 1.0f);
    auto output = run ({ input.begin(), input.begin() + pauseStart });
    set (ParameterIds::downTuneOn, 0.0f);
    const auto paused = run ({ input.begin() + pauseStart, input.begin() + pauseEnd });
    set (ParameterIds::downTuneOn, 1.0f);
    const auto resumed = run ({ input.begin() + pauseEnd, input.end() });

    // Each switch crossfades over the chain's glide; once it is over the output is exactly the dry input,
    // then exactly the shifter that never stopped.
    const auto fade = (long) fadeSamples();
    ASSERT_LT (fade, pauseEnd - pauseStart);
    EXPECT_EQ (std::vector<float> (paused.begin() + fade, paused.end()),
               std::vector<float> (input.begin() + pauseStart + fade, input.begin() + pauseEnd));
    EXPECT_EQ (std::vector<float> (resumed.begin() + fade, resumed.end()),
               std::vector<float> (expected.begin() + pauseEnd + fade, expected.end()));
    EXPECT_EQ (output, std::vector<float> (expected.begin(), expected.begin() + pauseStart));
}

TEST_P (DowntuneEngine, switchingOnAfterALongTimeOffGivesTheShiftedSignalAtOnce)
{
    // The engine idles while downtune is off; switched on, it catches up on the newest input and its
    // output differs from one that never stopped only in its carried phases: the same level and pitch.
    selectEngine (GetParam());
    const auto frameLength = (size_t) frameLengthOf (GetParam());
    const auto toneHz = 98.0;
    // A pause of two seconds is far beyond every engine's catch-up span.
    ASSERT_LT (catchUpSpan (GetParam()), sampleRate);
    const auto input = toneFrom (0, toneHz, (size_t) (4.0 * sampleRate), 0.0);
    const auto expected = referenceShift (input, GetParam());
    const auto switchAt = (size_t) (2.0 * sampleRate) / (size_t) blockSize * (size_t) blockSize;

    const auto before = run ({ input.begin(), input.begin() + (long) switchAt });
    EXPECT_EQ (before, std::vector<float> (input.begin(), input.begin() + (long) switchAt));

    set (ParameterIds::downTuneOn, 1.0f);
    auto output = before;
    const auto after = run ({ input.begin() + (long) switchAt, input.end() });
    output.insert (output.end(), after.begin(), after.end());

    // No gap and no burst: every frame from the end of the switch's crossfade on has the never-stopped
    // shifter's level.
    const auto faded = switchAt + fadeSamples();
    for (auto start = faded; start + frameLength <= output.size(); start += (size_t) blockSize)
        ASSERT_NEAR (rmsDb (output, start, frameLength), rmsDb (expected, start, frameLength), 1.0)
            << "frame at " << start;

    // The same for a played bass line, whose notes come and go.
    prepare (sampleRate, blockSize);
    set (ParameterIds::downTuneOn, 0.0f);
    const auto line = bassLine (800);
    const auto lineExpected = referenceShift (line, GetParam());
    auto lineOutput = run ({ line.begin(), line.begin() + (long) switchAt });
    set (ParameterIds::downTuneOn, 1.0f);
    const auto lineAfter = run ({ line.begin() + (long) switchAt, line.end() });
    lineOutput.insert (lineOutput.end(), lineAfter.begin(), lineAfter.end());
    for (auto start = faded; start + frameLength <= lineOutput.size(); start += (size_t) blockSize)
        ASSERT_NEAR (rmsDb (lineOutput, start, frameLength), rmsDb (lineExpected, start, frameLength), 1.0)
            << "bass line, frame at " << start;

    // From the first full frame on, the pitch is the lowered one.
    const auto measured = ShifterTestSignals::spectrumOf (output, (int) (switchAt + frameLength), 15, sampleRate);
    const auto loweredHz = toneHz * ShifterTestSignals::halfStepDown();
    EXPECT_NEAR (ShifterTestSignals::centsBetween (measured.peakFrequencyHz (loweredHz, 10.0), loweredHz), 0.0, 2.0);
}

TEST_P (DowntuneEngine, blockOfFourTimesThePreparedSizeIsShiftedLikePreparedBlocks)
{
    selectEngine (GetParam());
    set (ParameterIds::downTuneOn, 1.0f);
    const auto input = bassLine (80);
    const auto inPreparedBlocks = run (input);

    prepare (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, 4 * blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;
    for (size_t start = 0; start < input.size(); start += (size_t) (4 * blockSize))
    {
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + start, 4 * blockSize);
        processor.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 4 * blockSize);
    }

    EXPECT_EQ (output, inPreparedBlocks);
}

TEST_P (DowntuneEngine, hostLatencyIsTheEnginesOwnWhateverTheSwitchAndTheReadOutIsTheOutputsDelay)
{
    for (const auto rate : { 48000.0, 44100.0, 96000.0 })
    {
        for (const auto isOn : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (isOn ? " on" : " off"));
            selectEngine (GetParam());
            set (ParameterIds::downTuneOn, isOn ? 1.0f : 0.0f);
            prepare (rate, 512);

            const auto latency = reportedDelayOf (GetParam(), rate);
            EXPECT_EQ (processor.getLatencySamples(), latency);

            // The undelayed dry path delays nothing: the read-out says 0 ms while downtune is off.
            const auto delay = isOn ? latency : 0;
            EXPECT_EQ (processor.outputDelaySamples(), delay);
            EXPECT_DOUBLE_EQ (processor.latencyMs.load(), delay * 1000.0 / rate);

            // The live engine's delay drifts on a held note up to its maximum; a spectral one's is fixed.
            const auto longest = ! isOn                     ? 0
                               : GetParam() == Engine::live ? preparedLiveShifter (rate, 512)->maximumDelaySamples()
                                                            : latency;
            EXPECT_DOUBLE_EQ (processor.maximumDelayMs.load(), longest * 1000.0 / rate);
        }
    }

    // The live engine plays within a few milliseconds; the spectral ones at a fixed frame.
    if (GetParam() == Engine::live)
    {
        EXPECT_GT (processor.latencyMs.load(), 0.0);
        EXPECT_LT (processor.latencyMs.load(), 10.0);
        EXPECT_LT (processor.maximumDelayMs.load(), 80.0);
    }
}

TEST_P (DowntuneEngine, undelayedDryPathStartsATonesShiftedCopyOneFrameLate)
{
    selectEngine (GetParam());
    const auto onset = (size_t) 4801;
    const auto input = toneFrom (onset, 220.0, (size_t) sampleRate);

    const auto inputOnset = firstLoudSample (input);
    ASSERT_LT (inputOnset, onset + 16);
    EXPECT_EQ (firstLoudSample (run (input)), inputOnset);
    prepare (sampleRate, blockSize);
    set (ParameterIds::downTuneOn, 1.0f);
    EXPECT_NEAR ((double) firstLoudSample (run (input)),
                 (double) (inputOnset + (size_t) reportedDelayOf (GetParam(), sampleRate)),
                 onsetTolerance (GetParam(), sampleRate));
}

INSTANTIATE_TEST_SUITE_P (Engines, DowntuneEngine, ::testing::ValuesIn (allEngines), engineName);

TEST (DowntuneLatency, isKnownBeforeTheFirstPrepare)
{
    // The default engine is LIVE; a host that asks before it activates the processor hears its floor at 48 kHz.
    QuorleBassStripAudioProcessor processor;
    EXPECT_EQ (processor.parameters.downtune.engine.getIndex(), (int) Engine::live);
    EXPECT_EQ (processor.getLatencySamples(), reportedDelayOf (Engine::live, 48000.0));
    EXPECT_GT (processor.getLatencySamples(), 0);
}

TEST_F (DowntuneSlot, switchingTheEngineReportsItsLatencyFromThatBlockOn)
{
    EXPECT_EQ (processor.getLatencySamples(), reportedDelayOf (Engine::live, sampleRate));
    set (ParameterIds::downTuneOn, 1.0f);
    for (const auto engine : { Engine::studio, Engine::spectral, Engine::live, Engine::spectral })
    {
        SCOPED_TRACE (nameOf (engine));
        selectEngine (engine);
        run (bassLine (2));
        const auto latency = reportedDelayOf (engine, sampleRate);
        EXPECT_EQ (processor.getLatencySamples(), latency);
        EXPECT_DOUBLE_EQ (processor.latencyMs.load(), latency * 1000.0 / sampleRate);
        EXPECT_EQ (processor.downtuneEngine(), engine);
    }
}

TEST_F (DowntuneSlot, anEngineSwitchReachesTheFrameworkFromTheMessageThreadNotFromTheBlock)
{
    // The framework tells its listeners (a plug-in wrapper, which restarts the plug-in) under a lock: the
    // block only publishes the new latency, and the message thread hands it over.
    struct LatencyListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++changes;
        }
        int changes = 0;
    } listener;
    processor.addListener (&listener);

    const auto before = processor.getLatencySamples();
    selectEngine (Engine::studio);
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    const auto after = processor.engineLatencySamples (processor.downtuneEngine());
    ASSERT_NE (after, before);
    EXPECT_EQ (processor.currentLatencySamples(), after);
    EXPECT_EQ (processor.getLatencySamples(), before);
    EXPECT_EQ (listener.changes, 0);

    processor.handOverLatency();
    EXPECT_EQ (processor.getLatencySamples(), after);
    EXPECT_EQ (listener.changes, 1);
    processor.handOverLatency();
    EXPECT_EQ (listener.changes, 1) << "nothing new to hand over";
    processor.removeListener (&listener);
}

//==============================================================================
// The plug-ins' dry path: delayed by the engine's latency, so the output always lags the input by
// exactly what the processor reports and a switch moves nothing in time.
namespace
{
class AlignedDryPath : public DowntuneEngine
{
protected:
    void SetUp() override
    {
        DowntuneEngine::SetUp();
        processor.setDryPath (DryPath::alignedWithShifter);
        selectEngine (GetParam());
        prepare (sampleRate, blockSize);
    }
};
} // namespace

TEST_P (AlignedDryPath, outputLagsTheInputByTheReportedLatencyWhateverTheSwitch)
{
    const auto onset = (size_t) 4801;
    const auto input = toneFrom (onset, 220.0, (size_t) sampleRate);
    const auto latency = (size_t) processor.getLatencySamples();
    ASSERT_EQ (latency, (size_t) reportedDelayOf (GetParam(), sampleRate));

    const auto inputOnset = firstLoudSample (input);
    ASSERT_LT (inputOnset, onset + 16);
    const auto dry = run (input);
    EXPECT_EQ (firstLoudSample (dry), inputOnset + latency);
    // Sample for sample the input, one latency later.
    for (size_t i = latency; i < input.size(); ++i)
        ASSERT_EQ (dry[i], input[i - latency]) << "sample " << i;

    prepare (sampleRate, blockSize);
    set (ParameterIds::downTuneOn, 1.0f);
    EXPECT_NEAR ((double) firstLoudSample (run (input)), (double) (inputOnset + latency),
                 onsetTolerance (GetParam(), sampleRate));
}

TEST_P (AlignedDryPath, switchingDowntuneOnAndOffWhileAToneSoundsNeitherClicksNorMovesInTime)
{
    const auto input = toneFrom (0, 440.0, (size_t) (3.0 * sampleRate));
    const auto onAt = (size_t) (1.0 * sampleRate) / (size_t) blockSize * (size_t) blockSize;
    const auto offAt = (size_t) (2.0 * sampleRate) / (size_t) blockSize * (size_t) blockSize;

    auto output = run ({ input.begin(), input.begin() + (long) onAt });
    set (ParameterIds::downTuneOn, 1.0f);
    auto part = run ({ input.begin() + (long) onAt, input.begin() + (long) offAt });
    output.insert (output.end(), part.begin(), part.end());
    set (ParameterIds::downTuneOn, 0.0f);
    part = run ({ input.begin() + (long) offAt, input.end() });
    output.insert (output.end(), part.begin(), part.end());

    // The tone's own largest jump, dry and shifted, away from the switches.
    const auto latency = (size_t) processor.getLatencySamples();
    const auto margin = (size_t) (0.1 * sampleRate);
    const auto toneJump = std::max (largestJump (output, latency + margin, onAt - margin),
                                    largestJump (output, onAt + latency + margin, offAt - margin));
    EXPECT_LT (largestJump (output, onAt - margin, onAt + margin), toneJump * 1.1f) << "switching on";
    EXPECT_LT (largestJump (output, offAt - margin, offAt + margin), toneJump * 1.1f) << "switching off";

    // Off again, the output is the input one latency later, exactly: the dry path never moved.
    const auto fadeDone = offAt + (size_t) std::lround (DowntuneStage::crossfadeSeconds * sampleRate);
    for (size_t i = fadeDone; i < output.size(); ++i)
        ASSERT_EQ (output[i], input[i - latency]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Engines, AlignedDryPath, ::testing::ValuesIn (allEngines), engineName);

//==============================================================================
// Changes of engine and of the switch while a tone sounds, with either dry path: each blends over the
// crossfade, at any block size, wherever in a block the player's change falls.
namespace
{
struct SwitchCase
{
    DryPath dryPath;
    int blockSize;
};

std::string switchCaseName (const ::testing::TestParamInfo<SwitchCase>& info)
{
    return std::string (info.param.dryPath == DryPath::alignedWithShifter ? "aligned" : "undelayed") + "Blocks"
         + std::to_string (info.param.blockSize);
}

class DowntuneSwitching : public DowntuneSlot,
                          public ::testing::WithParamInterface<SwitchCase>
{
protected:
    struct Change
    {
        double atSeconds;
        bool isOn;
        Engine engine;
    };

    /** Runs the input in blocks of the case's size (the processor is prepared for 256); each change is made
        before the block that holds its moment, so it falls anywhere inside a block of the player's stream. */
    std::vector<float> runWithChanges (const std::vector<float>& input, const std::vector<Change>& changes)
    {
        const auto callSize = (size_t) GetParam().blockSize;
        std::vector<float> output (input.size());
        juce::AudioBuffer<float> buffer (2, (int) callSize);
        juce::MidiBuffer midi;
        size_t nextChange = 0;

        for (size_t start = 0; start < input.size(); start += callSize)
        {
            const auto n = std::min (callSize, input.size() - start);
            for (; nextChange < changes.size() && changeSample (changes[nextChange]) < start + n; ++nextChange)
            {
                set (ParameterIds::downTuneOn, changes[nextChange].isOn ? 1.0f : 0.0f);
                selectEngine (changes[nextChange].engine);
            }

            buffer.setSize (2, (int) n, false, false, true);
            buffer.clear();
            buffer.copyFrom (0, 0, input.data() + start, (int) n);
            processor.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + (long) start);
        }

        return output;
    }

    size_t changeSample (const Change& change) const
    {
        return (size_t) std::lround (change.atSeconds * sampleRate) + 37;
    }
};
} // namespace

TEST_P (DowntuneSwitching, everyChangeBlendsWithoutAStep)
{
    processor.setDryPath (GetParam().dryPath);
    prepare (sampleRate, blockSize);

    // Every engine to every other while shifting, then off and on again, with an engine change while off.
    // (Undelayed, the dry side is not aligned with any engine: on and off blend two signals a delay apart.)
    const std::vector<Change> changes { { 0.0, true, Engine::live },    { 0.5, true, Engine::spectral },
                                        { 1.0, true, Engine::studio },  { 1.5, true, Engine::live },
                                        { 2.0, true, Engine::studio },  { 2.5, true, Engine::spectral },
                                        { 3.0, true, Engine::live },    { 3.5, false, Engine::live },
                                        { 4.0, false, Engine::studio }, { 4.5, true, Engine::studio },
                                        { 5.0, false, Engine::studio }, { 5.5, true, Engine::live } };

    const auto seconds = changes.back().atSeconds + 0.5;
    const auto input = toneFrom (0, 220.0, (size_t) (seconds * sampleRate));
    const auto output = runWithChanges (input, changes);

    // The tone's own largest step, dry and through each engine, away from the changes: past the longest
    // delay after one (the studio engine's frame) and a little before the next.
    const auto settle = (size_t) frameLengthOf (Engine::studio) + (size_t) (0.05 * sampleRate);
    const auto before = (size_t) (0.02 * sampleRate);
    auto toneJump = 0.0f;
    for (size_t i = 1; i < changes.size(); ++i)
        toneJump = std::max (
            toneJump, largestJump (output, changeSample (changes[i - 1]) + settle, changeSample (changes[i]) - before));
    ASSERT_GT (toneJump, 0.005f);

    for (size_t i = 1; i < changes.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "change at " << changes[i].atSeconds << " s to "
                                         << nameOf (changes[i].engine) << (changes[i].isOn ? " on" : " off"));
        const auto at = changeSample (changes[i]);
        EXPECT_LT (largestJump (output, at - before, at + settle), toneJump * 1.1f);
    }

    for (const auto sample : output)
        ASSERT_TRUE (std::isfinite (sample));
}

INSTANTIATE_TEST_SUITE_P (
    BlockSizes, DowntuneSwitching,
    ::testing::Values (SwitchCase { DryPath::alignedWithShifter, 1 }, SwitchCase { DryPath::alignedWithShifter, 32 },
                       SwitchCase { DryPath::alignedWithShifter, 256 }, SwitchCase { DryPath::alignedWithShifter, 480 },
                       SwitchCase { DryPath::alignedWithShifter, 4096 }, SwitchCase { DryPath::undelayed, 1 },
                       SwitchCase { DryPath::undelayed, 64 }, SwitchCase { DryPath::undelayed, 256 },
                       SwitchCase { DryPath::undelayed, 4096 }),
    switchCaseName);
