#include "tests/processor/ProcessorFixture.h"

#include "processor/NoteNames.h"

#include <iterator>

namespace
{
constexpr double twoPi = 6.283185307179586;

double centsBetween (double hz, double referenceHz)
{
    return 1200.0 * std::log2 (hz / referenceHz);
}

double shiftedByCents (double hz, double cents)
{
    return hz * std::pow (2.0, cents / 1200.0);
}

/** One input sample by its index from the start of the signal. */
using Signal = std::function<float (int64_t)>;

Signal sineSignal (double frequencyHz, double rateHz, double phase, double amplitude = 0.5, double offset = 0.0)
{
    return [=] (int64_t i)
    { return (float) (offset + amplitude * std::sin (twoPi * frequencyHz * (double) i / rateHz + phase)); };
}

/** A plucked string with exactly harmonic partials: the second harmonic is twice as strong as the fundamental,
    and higher partials die away faster. */
struct Pluck
{
    static constexpr double amplitudes[] = { 0.2, 0.4, 0.15, 0.1, 0.06, 0.03 };
    static constexpr double phases[] = { 0.3, 1.9, 4.0, 2.2, 5.1, 0.7 };
    static constexpr double fundamentalDecaySeconds = 0.7;

    double fundamentalHz;
    double rateHz;

    static double decaySeconds (int partial) { return fundamentalDecaySeconds / (1.0 + 0.4 * partial); }

    /** Largest possible magnitude of the pluck at time t: every partial at its envelope. */
    double envelopeSum (double seconds) const
    {
        auto sum = 0.0;
        for (int p = 0; p < (int) std::size (amplitudes); ++p)
            sum += amplitudes[p] * std::exp (-seconds / decaySeconds (p));
        return sum;
    }

    float operator() (int64_t i) const
    {
        const auto t = (double) i / rateHz;
        auto value = 0.0;
        for (int p = 0; p < (int) std::size (amplitudes); ++p)
            value += amplitudes[p] * std::exp (-t / decaySeconds (p))
                   * std::sin (twoPi * fundamentalHz * (p + 1) * t + phases[p]);
        return (float) value;
    }
};

/** The processor with the tuner switched on, fed block by block with a signal that is generated as it goes. */
class TunerFixture : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        set (ParameterIds::tunerOn, 1.0f);
    }

    /** Prepares the processor afresh and restarts the signal. */
    void restart (double newSampleRate, int newBlockSize)
    {
        prepare (newSampleRate, newBlockSize);
        signalPosition = 0;
    }

    /** Processes the next block of the signal; returns the reading published after it. */
    float processNextBlock (const Signal& signal)
    {
        buffer.setSize (2, blockSize, false, false, true);
        buffer.clear();
        auto* input = buffer.getWritePointer (0);
        for (int i = 0; i < blockSize; ++i)
            input[i] = signal (signalPosition + i);

        signalPosition += blockSize;
        processor.processBlock (buffer, midi);
        return reading();
    }

    /** Processes whole blocks covering at least the given time; calls onBlock with the reading after each. */
    void feed (const Signal& signal, double seconds, const std::function<void (float)>& onBlock = {})
    {
        const auto numBlocks = (int) std::ceil (seconds * sampleRate / blockSize);
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto hz = processNextBlock (signal);
            if (onBlock)
                onBlock (hz);
        }
    }

    float reading() const { return processor.tunerFrequency.load(); }

    /** Every reading after the first must be within toleranceCents of trueHz; at least one must come. */
    void expectReadingsWithinCents (const Signal& signal, double seconds, double trueHz, double toleranceCents)
    {
        auto numReadings = 0;
        feed (signal, seconds,
              [&] (float hz)
              {
                  if (numReadings == 0 && hz == 0.0f)
                      return;

                  ++numReadings;
                  ASSERT_GT (hz, 0.0f) << "the reading dropped out after block " << numReadings;
                  EXPECT_NEAR (centsBetween (hz, trueHz), 0.0, toleranceCents) << hz << " Hz";
              });
        EXPECT_GT (numReadings, 0) << "no reading at all";
    }

    /** Samples of signal processed so far, which is also the index of the next one. */
    int64_t signalPosition = 0;

private:
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

//==============================================================================
struct Note
{
    const char* name;
    double hz;
};

void PrintTo (const Note& note, std::ostream* os)
{
    *os << note.name << " (" << note.hz << " Hz)";
}

// From a bass tuned down to drop A and a five-string's low B up to a six-string's high C.
const Note bassNotes[] = { { "A0", 27.50 }, { "B0", 30.87 }, { "E1", 41.20 }, { "A1", 55.00 },
                           { "D2", 73.42 }, { "G2", 98.00 }, { "C3", 130.81 } };

using AccuracyCase = std::tuple<Note, double, double>; // note, cents off, sample rate

class TunerAccuracy : public TunerFixture,
                      public ::testing::WithParamInterface<AccuracyCase>
{
};

std::string accuracyCaseName (const ::testing::TestParamInfo<AccuracyCase>& info)
{
    const auto cents = (int) std::get<1> (info.param);
    return std::string (std::get<0> (info.param).name)
         + (cents < 0   ? "Flat"
            : cents > 0 ? "Sharp"
                        : "Tuned")
         + "At" + std::to_string ((int) std::get<2> (info.param));
}

TEST_P (TunerAccuracy, steadySineReadsWithinHalfACentInTheRightOctave)
{
    const auto [note, centsOff, rateHz] = GetParam();
    const auto trueHz = shiftedByCents (note.hz, centsOff);

    for (auto phase : { 0.0, 1.1, 2.5, 4.4 })
    {
        SCOPED_TRACE (testing::Message() << "starting phase " << phase);
        restart (rateHz, 256);
        expectReadingsWithinCents (sineSignal (trueHz, rateHz, phase), 1.2, trueHz, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P (BassNotes, TunerAccuracy,
                          ::testing::Combine (::testing::ValuesIn (bassNotes), ::testing::Values (-5.0, 0.0, 5.0),
                                              ::testing::Values (44100.0, 48000.0)),
                          accuracyCaseName);

using Tuner = TunerFixture;

TEST_F (Tuner, sineOnALargeOffsetReadsItsPitch)
{
    for (auto rateHz : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rateHz);
        restart (rateHz, 512);
        expectReadingsWithinCents (sineSignal (55.0, rateHz, 0.4, 0.05, 0.6), 1.0, 55.0, 0.5);
    }
}

//==============================================================================
using PluckCase = std::tuple<Note, double>; // fundamental, sample rate

class TunerPluck : public TunerFixture,
                   public ::testing::WithParamInterface<PluckCase>
{
};

std::string pluckCaseName (const ::testing::TestParamInfo<PluckCase>& info)
{
    return std::string (std::get<0> (info.param).name) + "At" + std::to_string ((int) std::get<1> (info.param));
}

TEST_P (TunerPluck, readsTheFundamentalWhileItSoundsAndZeroOnceDecayed)
{
    const auto [note, rateHz] = GetParam();
    const Pluck pluck { note.hz, rateHz };
    restart (rateHz, 256);

    // The reading after a block comes from a window that ended up to 0.1 s before it.
    const auto windowSeconds = 4096.0 / rateHz + 0.1;
    auto soundingBlocks = 0;
    auto decayedBlocks = 0;
    feed (pluck, 8.0,
          [&] (float hz)
          {
              const auto nowSeconds = (double) signalPosition / rateHz;
              if (nowSeconds < 0.2)
                  return;

              // Well above the level gate even at the newest sample: a note.
              if (pluck.envelopeSum (nowSeconds) > 0.01)
              {
                  ++soundingBlocks;
                  EXPECT_NEAR (centsBetween (hz, note.hz), 0.0, 1.0) << hz << " Hz at " << nowSeconds << " s";
              }

              // Under the gate even at the oldest sample the reading can come from: silence.
              if (pluck.envelopeSum (nowSeconds - windowSeconds) < 0.0005)
              {
                  ++decayedBlocks;
                  EXPECT_EQ (hz, 0.0f) << "at " << nowSeconds << " s";
              }
          });

    EXPECT_GT (soundingBlocks, 100);
    EXPECT_GT (decayedBlocks, 100);
    EXPECT_EQ (reading(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (BassStrings, TunerPluck,
                          ::testing::Combine (::testing::Values (bassNotes[0], bassNotes[1], bassNotes[2], bassNotes[3],
                                                                 bassNotes[4], bassNotes[5]),
                                              ::testing::Values (44100.0, 48000.0)),
                          pluckCaseName);

//==============================================================================
struct UnpitchedCase
{
    const char* name;
    std::function<Signal (double rateHz)> makeSignal;
};

class TunerUnpitched : public TunerFixture,
                       public ::testing::WithParamInterface<UnpitchedCase>
{
};

void PrintTo (const UnpitchedCase& unpitched, std::ostream* os)
{
    *os << unpitched.name;
}

std::string unpitchedCaseName (const ::testing::TestParamInfo<UnpitchedCase>& info)
{
    return info.param.name;
}

TEST_P (TunerUnpitched, readsZeroThroughout)
{
    for (auto rateHz : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rateHz);
        restart (rateHz, 256);
        feed (GetParam().makeSignal (rateHz), 3.0, [] (float hz) { ASSERT_EQ (hz, 0.0f); });
    }
}

Signal whiteNoise (float amplitude, unsigned seed)
{
    auto generator = std::make_shared<std::mt19937> (seed);
    auto distribution = std::make_shared<std::uniform_real_distribution<float>> (-amplitude, amplitude);
    return [generator, distribution] (int64_t) { return (*distribution) (*generator); };
}

INSTANTIATE_TEST_SUITE_P (
    Signals, TunerUnpitched,
    ::testing::Values (UnpitchedCase { "Silence", [] (double) { return Signal ([] (int64_t) { return 0.0f; }); } },
                       UnpitchedCase { "LoudWhiteNoise", [] (double) { return whiteNoise (0.8f, 1234u); } },
                       UnpitchedCase { "QuietWhiteNoise", [] (double) { return whiteNoise (0.01f, 99u); } },
                       // Peak 0.0006 is an RMS of 0.00042, under the level gate.
                       UnpitchedCase { "SineBelowTheLevelGate",
                                       [] (double rateHz) { return sineSignal (98.0, rateHz, 0.0, 0.0006); } },
                       UnpitchedCase { "ConstantOffset",
                                       [] (double) { return Signal ([] (int64_t) { return 0.3f; }); } }),
    unpitchedCaseName);

//==============================================================================
enum class Start
{
    prepareToPlay,
    prepareToPlayWhileRunning,
    switchOnAgain
};

using TimingCase = std::tuple<Start, double, int>; // how the tuner starts, sample rate, block size

class TunerTiming : public TunerFixture,
                    public ::testing::WithParamInterface<TimingCase>
{
};

void PrintTo (Start start, std::ostream* os)
{
    const char* const names[] = { "prepareToPlay", "prepareToPlayWhileRunning", "switchOnAgain" };
    *os << names[(int) start];
}

std::string timingCaseName (const ::testing::TestParamInfo<TimingCase>& info)
{
    const char* const restartNames[] = { "AfterPrepare", "AfterPrepareWhileRunning", "AfterSwitchingOnAgain" };
    return std::string (restartNames[(int) std::get<0> (info.param)]) + "At"
         + std::to_string ((int) std::get<1> (info.param)) + "Block" + std::to_string (std::get<2> (info.param));
}

TEST_P (TunerTiming, firstReadingComesOnlyAfterAFullRingAndATenthOfASecond)
{
    const auto [start, rateHz, newBlockSize] = GetParam();
    const auto note = sineSignal (98.0, rateHz, 0.2);
    restart (rateHz, newBlockSize);

    if (start == Start::prepareToPlayWhileRunning)
    {
        feed (note, 0.5);
        ASSERT_GT (reading(), 0.0f);
        processor.prepareToPlay (rateHz, blockSize);
        EXPECT_EQ (reading(), 0.0f);
    }
    else if (start == Start::switchOnAgain)
    {
        feed (note, 0.5);
        ASSERT_GT (reading(), 0.0f);

        set (ParameterIds::tunerOn, 0.0f);
        EXPECT_EQ (processNextBlock (note), 0.0f) << "switching off must read 0 within one block";
        feed (note, 0.3, [] (float hz) { ASSERT_EQ (hz, 0.0f); });
        set (ParameterIds::tunerOn, 1.0f);
    }

    // The samples already in the ring from before do not count towards the new start.
    const auto needed = std::max<int64_t> (4096, (int64_t) (rateHz * 0.1));
    int64_t pushed = 0;
    while (pushed < needed)
    {
        const auto hz = processNextBlock (note);
        pushed += blockSize;

        if (pushed < needed)
            ASSERT_EQ (hz, 0.0f) << "reading after only " << pushed << " samples";
        else
            EXPECT_NEAR (centsBetween (hz, 98.0), 0.0, 0.5) << "no reading after " << pushed << " samples";
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, TunerTiming,
                          ::testing::Combine (::testing::Values (Start::prepareToPlay, Start::prepareToPlayWhileRunning,
                                                                 Start::switchOnAgain),
                                              ::testing::Values (32000.0, 44100.0, 48000.0, 96000.0),
                                              ::testing::Values (64, 441, 1024)),
                          timingCaseName);

TEST_F (Tuner, readsZeroWhileSwitchedOffWhateverItHears)
{
    set (ParameterIds::tunerOn, 0.0f);
    feed (sineSignal (55.0, sampleRate, 0.0), 1.0, [] (float hz) { ASSERT_EQ (hz, 0.0f); });
}

//==============================================================================
struct JumpCase
{
    const char* name;
    double fromHz;
    double toHz;
    double rateHz;
};

class TunerPitchJump : public TunerFixture,
                       public ::testing::WithParamInterface<JumpCase>
{
};

void PrintTo (const JumpCase& jump, std::ostream* os)
{
    *os << jump.name;
}

std::string jumpCaseName (const ::testing::TestParamInfo<JumpCase>& info)
{
    return info.param.name;
}

TEST_P (TunerPitchJump, takesANewNoteAtOnceAndMovesThirtyPercentOfTheWayWithinOne)
{
    const auto& jump = GetParam();
    const auto interval = (int) (jump.rateHz * 0.1);
    ASSERT_EQ (interval % 10, 0);

    // With a tenth of the interval per block, analyses fall exactly every 0.1 s, and each window (4096 samples)
    // ends at an analysis and starts after the gap that follows the one before. A jump inside a gap therefore
    // leaves every window with a single pitch.
    restart (jump.rateHz, interval / 10);
    const auto analysesBeforeJump = 12;
    const auto jumpSample = (int64_t) interval * analysesBeforeJump + (interval - 4096) / 2;

    const auto phaseAtJump = twoPi * jump.fromHz * (double) jumpSample / jump.rateHz;
    const Signal signal = [&] (int64_t i)
    {
        if (i < jumpSample)
            return (float) (0.5 * std::sin (twoPi * jump.fromHz * (double) i / jump.rateHz));
        return (float) (0.5 * std::sin (phaseAtJump + twoPi * jump.toHz * (double) (i - jumpSample) / jump.rateHz));
    };

    std::vector<float> analysisReadings;
    for (int block = 1; block <= 10 * (analysesBeforeJump + 25); ++block)
    {
        const auto hz = processNextBlock (signal);
        if (block % 10 == 0)
            analysisReadings.push_back (hz);
        else if (! analysisReadings.empty())
        {
            ASSERT_EQ (hz, analysisReadings.back()) << "the reading changed between analyses";
        }
    }

    ASSERT_NEAR (centsBetween (analysisReadings[analysesBeforeJump - 1], jump.fromHz), 0.0, 0.5);

    const auto isNewNote = std::abs (centsBetween (jump.toHz, jump.fromHz)) > 50.0;
    const auto first = (size_t) analysesBeforeJump;

    if (isNewNote)
    {
        // The first window of the new note gives the reading, with nothing of the old one left in it.
        EXPECT_NEAR (centsBetween (analysisReadings[first], jump.toHz), 0.0, 0.5);
    }

    // Each estimate is within half a cent of the new note, so the rule holds within 30 % of that.
    const auto toleranceHz = 0.3 * (shiftedByCents (jump.toHz, 0.5) - jump.toHz) + 1.0e-4;
    for (size_t k = isNewNote ? first + 1 : first; k < analysisReadings.size(); ++k)
    {
        SCOPED_TRACE (testing::Message() << "analysis " << k - first << " after the jump");
        const auto expectedHz = 0.7 * analysisReadings[k - 1] + 0.3 * jump.toHz;
        EXPECT_NEAR (analysisReadings[k], expectedHz, toleranceHz);
    }

    EXPECT_NEAR (centsBetween (analysisReadings.back(), jump.toHz), 0.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P (Notes, TunerPitchJump,
                          ::testing::Values (JumpCase { "DownFromG2ToD2At48000", 98.0, 73.42, 48000.0 },
                                             JumpCase { "UpFromE1ToA1At44100", 41.2, 55.0, 44100.0 },
                                             JumpCase { "UpFromB0ToC3At48000", 30.87, 130.81, 48000.0 },
                                             JumpCase { "UpFiftyFiveCentsOnA1At48000", 55.0, 56.77, 48000.0 },
                                             JumpCase { "UpFortyCentsOnA1At48000", 55.0, 56.29, 48000.0 },
                                             JumpCase { "DownTwentyCentsOnE1At44100", 41.2, 40.73, 44100.0 }),
                          jumpCaseName);

//==============================================================================
/** A player moves to another string (or strikes the same one again): the old note, then a fresh pluck. */
struct NoteChange
{
    const char* name;
    double fromHz;
    double toHz;
    /** When the new pluck starts, in seconds. */
    double onsetSeconds;
    /** Whether the new note is on another string, with the old one ringing on under it, or on the same string
        (fretted elsewhere or struck again), which stops the old note at once. */
    bool isAnotherString;
};

void PrintTo (const NoteChange& change, std::ostream* os)
{
    *os << change.name;
}

class TunerNoteChange : public TunerFixture,
                        public ::testing::WithParamInterface<NoteChange>
{
};

TEST_P (TunerNoteChange, namesOnlyTheOldOrTheNewNoteAndSettlesWithinFiveCentsIn300Ms)
{
    const auto& change = GetParam();
    constexpr double rateHz = 48000.0;
    const auto oldNote = noteNameForFrequency ((float) change.fromHz);
    const auto newNote = noteNameForFrequency ((float) change.toHz);
    auto slowestSettleSeconds = 0.0;

    // The onset at every place in the analysis cycle: at its start, inside the window, in the gap.
    for (const auto offsetSeconds : { 0.0, 0.013, 0.029, 0.047, 0.061, 0.077, 0.093 })
    {
        const auto onsetSeconds = change.onsetSeconds + offsetSeconds;
        SCOPED_TRACE (testing::Message() << "onset at " << onsetSeconds << " s");
        restart (rateHz, 256);

        const Pluck oldPluck { change.fromHz, rateHz };
        const Pluck newPluck { change.toHz, rateHz };
        const auto onset = (int64_t) (onsetSeconds * rateHz);
        // The string left behind rings on undamped: the hardest case for the reading.
        const Signal signal = [&] (int64_t i)
        {
            const auto old = (i < onset || change.isAnotherString) ? oldPluck (i) : 0.0f;
            return old + (i < onset ? 0.0f : newPluck (i - onset));
        };

        auto lastSecondsOutsideFiveCents = onsetSeconds;
        auto hasReadingAfterOnset = false;

        feed (signal, onsetSeconds + 1.5,
              [&] (float hz)
              {
                  const auto nowSeconds = (double) signalPosition / rateHz;
                  if (nowSeconds < onsetSeconds)
                      return;

                  const auto note = noteNameForFrequency (hz);
                  if (hz > 0.0f)
                  {
                      hasReadingAfterOnset = true;
                      EXPECT_TRUE (note == oldNote || note == newNote)
                          << note << " (" << hz << " Hz) at " << nowSeconds - onsetSeconds << " s after the onset";
                  }

                  if (! (hz > 0.0f && std::abs (centsBetween (hz, change.toHz)) <= 5.0))
                      lastSecondsOutsideFiveCents = nowSeconds;
              });

        EXPECT_TRUE (hasReadingAfterOnset);
        const auto settleSeconds = lastSecondsOutsideFiveCents - onsetSeconds;
        slowestSettleSeconds = std::max (slowestSettleSeconds, settleSeconds);
        EXPECT_LE (settleSeconds, 0.3) << "the reading stays within 5 cents of " << newNote << " only from "
                                       << settleSeconds << " s after the onset";
    }

    RecordProperty ("slowestSettleMs", (int) std::lround (slowestSettleSeconds * 1000.0));
}

INSTANTIATE_TEST_SUITE_P (StringChanges, TunerNoteChange,
                          ::testing::Values (NoteChange { "E1ToA1", 41.20, 55.00, 1.5, true },
                                             NoteChange { "A1ToE1", 55.00, 41.20, 1.5, true },
                                             NoteChange { "A1ToD2", 55.00, 73.42, 1.5, true },
                                             NoteChange { "B0StruckAgainAfterItDecayed", 30.87, 30.87, 4.0, false },
                                             // The lowest strings of a five-string and of a bass in drop A.
                                             NoteChange { "E1ToB0", 41.20, 30.87, 1.5, true },
                                             NoteChange { "A0ToE1", 27.50, 41.20, 1.5, true },
                                             // An octave up or down the same string.
                                             NoteChange { "A1ToA2AnOctaveUpTheString", 55.00, 110.00, 1.5, false },
                                             NoteChange { "A2ToA1AnOctaveDownTheString", 110.00, 55.00, 1.5, false }),
                          [] (const ::testing::TestParamInfo<NoteChange>& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
