/*
 * Renders a two-second signal through a processor whose section is switched on, off and on again,
 * and compares it with reference renders of other processors: one never switched on and two held
 * on. configure gives all of them the same settings, and render flips the switch between blocks.
 * Output, dry and wet signals share one absolute sample index, so they can be compared directly.
 * The fixture is parameterised, and allCases crosses seven sections with two signals and four
 * block sizes, giving 56 cases.
 */
#include "pitchshift/ShifterTestSignals.h"
#include "processor/GainRamp.h"
#include "processor/ProcessorFixture.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

// Every section switched on and off while a signal plays, at several block sizes: a switch crossfades
// between the dry and the processed signal over the chain's glide, so no sample steps further than the two
// signals themselves do plus the fade's own slope, and a section switched on sounds, once the fade is over,
// exactly like the same section freshly reset at that moment.
namespace
{
using Engine = DowntuneStage::Engine;

// The three downtune entries share one on/off parameter and differ only in the engine that
// configure selects. A new section needs an entry in nameOf, switchId and allCases as well.
enum class Section
{
    gate,
    compressor,
    distortion,
    equaliser,
    downtuneLive,
    downtuneSpectral,
    downtuneStudio
};

enum class Signal
{
    steadyTone,
    bassLine
};

struct SwitchCase
{
    Section section;
    Signal signal;
    int blockSize;
};

const char* nameOf (Section section)
{
    switch (section)
    {
        case Section::gate:
            return "Gate";
        case Section::compressor:
            return "Compressor";
        case Section::distortion:
            return "Distortion";
        case Section::equaliser:
            return "Equaliser";
        case Section::downtuneLive:
            return "DowntuneLive";
        case Section::downtuneSpectral:
            return "DowntuneSpectral";
        case Section::downtuneStudio:
            return "DowntuneStudio";
    }
    return "";
}

bool isDowntune (Section section)
{
    return section == Section::downtuneLive || section == Section::downtuneSpectral
        || section == Section::downtuneStudio;
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SwitchCase. Without it a failing case would be printed as raw bytes.
void PrintTo (const SwitchCase& c, std::ostream* os)
{
    *os << nameOf (c.section) << (c.signal == Signal::steadyTone ? ", steady tone" : ", bass line") << ", blocks of "
        << c.blockSize;
}

// googletest accepts only letters, digits and underscores here, and the names must be unique
// within the suite, hence no spaces or commas. The gate on the steady tone in blocks of 64 becomes
// "GateToneBlocks64".
std::string caseName (const ::testing::TestParamInfo<SwitchCase>& info)
{
    return std::string (nameOf (info.param.section)) + (info.param.signal == Signal::steadyTone ? "Tone" : "BassLine")
         + "Blocks" + std::to_string (info.param.blockSize);
}

// The first step counted is the one from the sample before `from` into `from` itself, so `from` is
// raised to at least 1. An empty range gives 0.
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    auto step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    auto difference = 0.0f;
    for (size_t i = from; i < std::min ({ to, a.size(), b.size() }); ++i)
        difference = std::max (difference, std::abs (a[i] - b[i]));
    return difference;
}

class SectionSwitch : public ProcessorFixture,
                      public ::testing::WithParamInterface<SwitchCase>
{
protected:
    // Replaces the base set-up, since configure prepares the processor with the case's block size.
    // The fixture's own blockSize keeps its default, so tests here go through render, which takes
    // the size from the case, and not through run.
    void SetUp() override { configure (processor); }

    /** Every section off but the one under test, set up so that it changes the signal plainly. */
    void configure (QuorleBassStripAudioProcessor& target)
    {
        // Writes to `target` where the fixture's set would write to its own processor, so the
        // reference processors get the same settings. The parameter expects a normalised value,
        // hence the conversion from its own units.
        const auto setOn = [&target] (const char* id, float value)
        {
            auto* parameter = target.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };
        for (auto* id : { ParameterIds::downTuneOn, ParameterIds::gateOn, ParameterIds::compressorOn,
                          ParameterIds::distortionOn, ParameterIds::eqOn, ParameterIds::tunerOn })
            setOn (id, 0.0f);

        setOn (ParameterIds::gateThreshold, -30.0f);
        setOn (ParameterIds::gateGain, -6.0f);
        // With these values a level of -10 dB lies 20 dB over the threshold, of which 20 * (1 -
        // 1/8) = 17.5 dB are taken away and 6 dB given back as make-up, so wet and dry differ
        // clearly.
        setOn (ParameterIds::compThreshold, -30.0f);
        setOn (ParameterIds::compRatio, 8.0f);
        setOn (ParameterIds::compGain, 6.0f);
        setOn (ParameterIds::drive, 18.0f);
        setOn (ParameterIds::mix, 100.0f);
        setOn (ParameterIds::distGain, -6.0f);
        setOn (ParameterIds::bass, 12.0f);
        setOn (ParameterIds::middle, 6.0f);
        setOn (ParameterIds::treble, -12.0f);

        // Sections other than the downtune fall through to the live engine, which has no bearing
        // on them because the downtune stays switched off. The parameter takes the enum's integer
        // value.
        const auto section = GetParam().section;
        const auto engine = section == Section::downtuneStudio   ? Engine::studio
                          : section == Section::downtuneSpectral ? Engine::spectral
                                                                 : Engine::live;
        setOn (ParameterIds::downTuneStudio, (float) (int) engine);
        // Comes last, when the settings are in place; from here on the section's switch is the
        // only parameter that render changes.
        target.prepareToPlay (defaultSampleRate, GetParam().blockSize);
    }

    const char* switchId() const
    {
        switch (GetParam().section)
        {
            case Section::gate:
                return ParameterIds::gateOn;
            case Section::compressor:
                return ParameterIds::compressorOn;
            case Section::distortion:
                return ParameterIds::distortionOn;
            case Section::equaliser:
                return ParameterIds::eqOn;
            case Section::downtuneLive:
            case Section::downtuneSpectral:
            case Section::downtuneStudio:
                return ParameterIds::downTuneOn;
        }
        return ParameterIds::downTuneOn;
    }

    std::vector<float> input() const
    {
        const auto length = (int) (2.0 * sampleRate);
        if (GetParam().signal == Signal::bassLine)
            return ShifterTestSignals::bassLine (sampleRate, length);

        // 110 Hz with its octave. The steepest slope is 0.5 * 2 pi * 110 / 48000, about 0.0072 per
        // sample, so a click from a hard switch stands out against the tone's own movement.
        std::vector<float> x ((size_t) length);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const auto phase = ShifterTestSignals::twoPi * 110.0 * (double) i / sampleRate;
            x[i] = (float) (0.3 * std::sin (phase) + 0.1 * std::sin (2.0 * phase));
        }
        return x;
    }

    /** Runs `signal` from `from` on through `target` in blocks of the case's size, with the switch set to
        what `isOnAt` says for the first sample of each block; returns channel 0, zeros before `from`. */
    std::vector<float> render (QuorleBassStripAudioProcessor& target, const std::vector<float>& signal, size_t from,
                               const std::function<bool (size_t)>& isOnAt)
    {
        const auto callSize = (size_t) GetParam().blockSize;
        std::vector<float> output (signal.size(), 0.0f);
        juce::AudioBuffer<float> buffer (2, (int) callSize);
        juce::MidiBuffer midi;
        auto* onOff = target.apvts.getParameter (switchId());

        for (size_t start = from; start < signal.size(); start += callSize)
        {
            const auto n = std::min (callSize, signal.size() - start);
            // Set before processBlock, so the switch holds from the first sample of this block.
            // `isOnAt` is asked only at block starts: a moment inside a block would take effect
            // one block start later, which is why the switch moments come from blockStartAfter.
            onOff->setValueNotifyingHost (isOnAt (start) ? 1.0f : 0.0f);
            buffer.setSize (2, (int) n, false, false, true);
            // The buffer still holds the last block's output. Clearing it makes channel 1 enter
            // silent; the signal goes into channel 0 alone.
            buffer.clear();
            buffer.copyFrom (0, 0, signal.data() + start, (int) n);
            target.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + (long) start);
        }
        return output;
    }

    /** The first block start at or after a moment: where a switch made then takes effect. */
    size_t blockStartAfter (double seconds) const
    {
        const auto callSize = (size_t) GetParam().blockSize;
        // At 0.5, 1.0 and 1.5 s the 110 Hz tone has completed whole periods and crosses zero,
        // where a jump between signals would hardly show; 37 more samples move away from that. For
        // 0.5 s, 24037 is rounded up to 24064 with blocks of 256 and to 25000 with blocks of 1000.
        const auto sample = (size_t) std::lround (seconds * sampleRate) + 37;
        return (sample + callSize - 1) / callSize * callSize;
    }
};
} // namespace

TEST_P (SectionSwitch, crossfadesWithoutAStepAndSettlesOnAFreshlyResetSection)
{
    const auto signal = input();
    const auto fadeSamples = (size_t) std::lround (GainRamp::rampSeconds * sampleRate);
    // On, off and on again, each while the signal plays.
    const size_t switches[] = { blockStartAfter (0.5), blockStartAfter (1.0), blockStartAfter (1.5) };
    const auto isOnAt = [&switches] (size_t sample)
    { return (sample >= switches[0] && sample < switches[1]) || sample >= switches[2]; };

    const auto output = render (processor, signal, 0, isOnAt);
    QuorleBassStripAudioProcessor neverOn;
    configure (neverOn);
    const auto dry = render (neverOn, signal, 0, [] (size_t) { return false; });
    // Exact equality also shows that a switched-off section adds no delay, which the comparisons
    // by sample index below depend on.
    ASSERT_EQ (dry, signal) << "switched off, every section passes the signal as it is";

    // What the section alone makes of the signal: freshly reset at each switch-on, or (the downtune, whose
    // engine catches up on what it missed) as if it had been on all along.
    std::vector<std::vector<float>> processed;
    // Entry 0 serves the first time the section is on, entry 1 the second. The render begins on a
    // block start, so its blocks line up with those of `output`.
    for (const auto onAt : { switches[0], switches[2] })
    {
        QuorleBassStripAudioProcessor fresh;
        configure (fresh);
        const auto from = isDowntune (GetParam().section) ? 0 : onAt;
        processed.push_back (render (fresh, signal, from, [] (size_t) { return true; }));
    }

    // Each window opens 10 ms before the switch and closes 10 ms after the fade, so that a jump at
    // either end of the fade is caught too.
    const auto before = (size_t) (0.01 * sampleRate);
    const auto after = fadeSamples + (size_t) (0.01 * sampleRate);
    auto worstRatio = 0.0f, worstStep = 0.0f;

    for (size_t s = 0; s < 3; ++s)
    {
        SCOPED_TRACE (testing::Message() << (s == 1 ? "switching off" : "switching on") << " at sample "
                                         << switches[s]);
        // Switching off ends the stretch that began at the first switch, so it is measured against
        // the same render as that one; only the last switch uses the second render.
        const auto& wet = processed[s < 2 ? 0 : 1];
        const auto from = switches[s] - before, to = switches[s] + after;

        const auto ownStep = std::max (largestStep (dry, from, to), largestStep (wet, switches[s], to));
        // A linear fade moves by 1 / fadeSamples of the distance between wet and dry per sample.
        // If they are at most 0.48 apart and the fade lasts 480 samples, it adds no more than
        // 0.001 to a step.
        const auto rampStep =
            largestDifference (wet, dry, switches[s], switches[s] + fadeSamples) / (float) fadeSamples;
        const auto step = largestStep (output, from, to);
        // One percent and a tiny constant leave room for float rounding; the constant matters
        // where the signals barely move.
        const auto allowed = (ownStep + rampStep) * 1.01f + 1.0e-6f;
        EXPECT_LE (step, allowed) << "own step " << ownStep << ", the fade's " << rampStep;
        worstStep = std::max (worstStep, step);
        worstRatio = std::max (worstRatio, step / (ownStep + rampStep));
    }

    std::cout << "[ step     ] " << std::left << std::setw (17) << nameOf (GetParam().section)
              << (GetParam().signal == Signal::steadyTone ? "tone      " : "bass line ") << "blocks " << std::setw (5)
              << GetParam().blockSize << " worst step " << std::setw (10) << worstStep << " = " << worstRatio
              << " x (own + fade)\n";

    // The downtune's reference has been on since sample 0 while the tested engine was switched on
    // midway, so for it only the step bound is checked, not equality.
    if (isDowntune (GetParam().section))
        return;

    // Once the fade is over the switched-on section is, sample for sample, a freshly reset one.
    for (const auto s : { 0, 2 })
    {
        const auto& wet = processed[s == 0 ? 0 : 1];
        const auto end = s == 0 ? switches[1] : signal.size();
        // The first stretch ends where the section is switched off, the last one with the signal.
        // The comparison is exact, so any state left over from before the switch would fail it.
        for (auto i = switches[s] + fadeSamples; i < end; ++i)
            ASSERT_EQ (output[i], wet[i]) << "sample " << i << ", switched on at " << switches[s];
    }
}

namespace
{
std::vector<SwitchCase> allCases()
{
    // Blocks of 1 let a switch fall on any sample, while 1000 is not a power of two.
    std::vector<SwitchCase> cases;
    for (const auto section : { Section::gate, Section::compressor, Section::distortion, Section::equaliser,
                                Section::downtuneLive, Section::downtuneSpectral, Section::downtuneStudio })
        for (const auto signal : { Signal::steadyTone, Signal::bassLine })
            for (const auto blockSize : { 1, 64, 256, 1000 })
                cases.push_back ({ section, signal, blockSize });
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Processor, SectionSwitch, ::testing::ValuesIn (allCases()), caseName);
