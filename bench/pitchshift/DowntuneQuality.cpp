/*
 * Runs the same signals through a list of pitch engines and compares what comes out. One wrapper
 * per engine builds a fresh instance for each signal, feeds it with extra silence to push the tail
 * out, and cuts the reported delay off the front, so each result lines up with its input and with
 * a twin synthesised at the lowered pitch. main() either prints one table row per engine from
 * synthetic notes, a line and double stops, or hands a recorded line to lowerSampledLine(), which
 * writes one file per engine.
 */
#include "pitchshift/PitchSynchronousShifter.h"
#include "pitchshift/SpectralPitchShifter.h"
#include "tests/pitchshift/DowntuneMeasures.h"

#include <SoundTouch.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/*  How closely each downtune engine lowers a bass by a half step, beside Rubber Band's real-time
    engines and SoundTouch, all in 256-sample calls at 48 kHz, each output moved earlier by the
    delay its engine reports: the worst partial of single stiff-string notes, the log-spectral
    distance to an exactly lowered twin and the splice clicks on a bass line, the distance on double
    stops, and the delays. Not a timing: it prints a table (the measures are those of the live
    engine's tests, tests/pitchshift/DowntuneMeasures.h).

    With --sampled FOLDER it also lowers FOLDER/dry.raw (mono 32-bit floats) with every engine into
    FOLDER/<engine>.raw, for bench/pitchshift/sampled_line_table.py to read with a pitch tracker. */

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

// About 0.94387, so 55 Hz becomes about 51.91 Hz. The value is rounded to float and widened again,
// because two of the engines take a float: all engines and the twins then share exactly the same
// ratio, and rounding does not show up as a pitch error.
double downtuneFactor()
{
    return (double) (float) std::pow (2.0, (double) (-1.0f / 12.0f));
}

/** An engine's output, as long as its input and lined up with it, and its delays in samples. */
struct Lowered
{
    std::vector<float> output;
    // The three are equal for an engine with a fixed delay; only live() fills them with different
    // values.
    double reportedDelay = 0.0, meanDelay = 0.0, largestDelay = 0.0;
    /** For an engine whose delay varies: how much later than reported each output sample plays. */
    std::vector<double> lateSamples;
};

// Measures an engine whose delay moves while it runs. The reported latency serves as the floor: it
// sets the padding and the cut, and lateSamples holds what the current delay adds to it.
Lowered live (const std::vector<float>& input)
{
    auto shifter = std::make_unique<PitchSynchronousShifter>();
    shifter->setRatio ((float) downtuneFactor());
    shifter->prepare (sampleRate, blockSize);
    const auto floor = (size_t) shifter->latencySamples();

    auto padded = input;
    // As many zeros as are cut off the front later, so the output ends up exactly as long as the
    // input.
    padded.resize (input.size() + floor, 0.0f);
    std::vector<float> output (padded.size());
    Lowered result;
    auto sum = 0.0;
    // In calls of 256, with the delay read sample by sample over the input's length.
    for (size_t start = 0; start < padded.size(); start += blockSize)
    {
        const auto count = std::min ((size_t) blockSize, padded.size() - start);
        for (size_t i = 0; i < count; ++i)
        {
            // One sample per call, so that the delay can be read after each of them.
            shifter->process (padded.data() + start + i, output.data() + start + i, 1);
            if (start + i >= floor)
                result.lateSamples.push_back (shifter->currentDelaySamples() - (double) floor);
            // The mean and the largest delay leave out the padding, which is why the sum is
            // divided by the input's length. The lateSamples entries start at the floor instead:
            // with a floor of 480, padded sample 480 gives entry 0, which belongs to output sample
            // 0 after the cut.
            if (start + i < input.size())
            {
                sum += shifter->currentDelaySamples();
                result.largestDelay = std::max (result.largestDelay, shifter->currentDelaySamples());
            }
        }
    }
    result.output.assign (output.begin() + (long) floor, output.end());
    result.reportedDelay = (double) floor;
    result.meanDelay = sum / (double) input.size();
    return result;
}

// Serves two table rows that differ only in frame length: at 48 kHz, 1024 samples last 21.3 ms and
// 4096 last 85.3 ms.
Lowered spectral (const std::vector<float>& input, int frameLength)
{
    auto shifter = std::make_unique<SpectralPitchShifter>();
    // A fixed seed keeps the engine's random numbers the same from run to run, so that tables can
    // be compared.
    shifter->setRandomSeed (1u);
    shifter->configure (frameLength);
    shifter->setTransposeFactor ((float) downtuneFactor());
    shifter->setMultiplicativeLimit (1.0f);
    const auto latency = (size_t) shifter->latencySamples();

    auto padded = input;
    padded.resize (input.size() + latency, 0.0f);
    std::vector<float> output (padded.size());
    for (size_t start = 0; start < padded.size(); start += blockSize)
    {
        const auto count = (int) std::min ((size_t) blockSize, padded.size() - start);
        const float* in[] = { padded.data() + start };
        float* out[] = { output.data() + start };
        // Takes and gives the same number of samples per call, so the output needs no collecting
        // as it does for the two library engines below.
        shifter->process (in, count, out, count);
    }
    Lowered result;
    result.output.assign (output.begin() + (long) latency, output.end());
    result.reportedDelay = result.meanDelay = result.largestDelay = (double) latency;
    return result;
}

Lowered rubberBand (const std::vector<float>& input, bool finer)
{
    using RubberBand::RubberBandStretcher;
    const auto options = RubberBandStretcher::OptionProcessRealTime
                       | (finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster);
    // One channel, a time ratio of 1 and the pitch scale: the pitch drops while the duration
    // stays.
    RubberBandStretcher stretcher ((size_t) sampleRate, 1, options, 1.0, downtuneFactor());
    // No process() call below may pass more than this.
    stretcher.setMaxProcessSize (blockSize);

    std::vector<float> padded (stretcher.getPreferredStartPad(), 0.0f);
    padded.insert (padded.end(), input.begin(), input.end());
    // The stream is never marked as final, so 16384 zeros, about 341 ms, push the last of the
    // signal out of the engine.
    padded.resize (padded.size() + 16384, 0.0f);

    std::vector<float> output, chunk (8192);
    for (size_t start = 0; start < padded.size(); start += blockSize)
    {
        const auto count = std::min ((size_t) blockSize, padded.size() - start);
        const float* in[] = { padded.data() + start };
        stretcher.process (in, count, false);
        // The engine hands out varying amounts, none after some blocks, so everything ready is
        // drained before the next block goes in. A supply larger than the chunk takes several
        // rounds.
        for (auto available = stretcher.available(); available > 0; available = stretcher.available())
        {
            float* out[] = { chunk.data() };
            const auto got = stretcher.retrieve (out, std::min ((size_t) available, chunk.size()));
            output.insert (output.end(), chunk.begin(), chunk.begin() + (long) got);
        }
    }

    Lowered result;
    const auto delay = (long) stretcher.getStartDelay();
    result.output.assign (output.begin() + delay, output.end());
    // Drops what the trailing zeros produced beyond the input's length, or fills up with silence
    // if the output is shorter.
    result.output.resize (input.size(), 0.0f);
    // The start pad is input that the caller supplies ahead of time; a live signal waits for it.
    result.reportedDelay = result.meanDelay = result.largestDelay =
        (double) (stretcher.getPreferredStartPad() + stretcher.getStartDelay());
    return result;
}

Lowered soundTouch (const std::vector<float>& input)
{
    soundtouch::SoundTouch stretcher;
    stretcher.setSampleRate ((unsigned) sampleRate);
    stretcher.setChannels (1);
    stretcher.setPitch (downtuneFactor());
    // Read after the rate, the channels and the pitch are set, because SoundTouch derives its
    // latency from them.
    const auto latency = (size_t) stretcher.getSetting (SETTING_INITIAL_LATENCY);

    auto padded = input;
    padded.resize (input.size() + latency + 16384, 0.0f);
    std::vector<float> output, chunk (8192);
    for (size_t start = 0; start < padded.size(); start += blockSize)
    {
        const auto count = std::min ((size_t) blockSize, padded.size() - start);
        stretcher.putSamples (padded.data() + start, (unsigned) count);
        // Output arrives in bursts rather than block by block; a count of zero means that nothing
        // more is ready yet.
        for (unsigned got; (got = stretcher.receiveSamples (chunk.data(), (unsigned) chunk.size())) > 0;)
            output.insert (output.end(), chunk.begin(), chunk.begin() + got);
    }

    Lowered result;
    // The smaller of the two keeps the start inside the output when fewer samples than the latency
    // came out; the resize then yields silence.
    result.output.assign (output.begin() + (long) std::min (latency, output.size()), output.end());
    result.output.resize (input.size(), 0.0f);
    result.reportedDelay = result.meanDelay = result.largestDelay = (double) latency;
    return result;
}

using Engine = std::function<Lowered (const std::vector<float>&)>;

// The order is that of the table's rows. The names also become file names in lowerSampledLine(),
// so they must be unique and hold no path separator.
std::vector<std::pair<std::string, Engine>> engines()
{
    return {
        { "LIVE", [] (const std::vector<float>& x) { return live (x); } },
        { "SPECTRAL", [] (const std::vector<float>& x) { return spectral (x, 1024); } },
        { "STUDIO", [] (const std::vector<float>& x) { return spectral (x, 4096); } },
        { "RubberBand-R2", [] (const std::vector<float>& x) { return rubberBand (x, false); } },
        { "RubberBand-R3", [] (const std::vector<float>& x) { return rubberBand (x, true); } },
        { "SoundTouch", [] (const std::vector<float>& x) { return soundTouch (x); } },
    };
}

// At 48 kHz, 480 samples make 10 ms.
double ms (double samples)
{
    return 1000.0 * samples / sampleRate;
}

// Returns the program's exit code: 0 when each engine's file was opened and written to, 1 when
// there is no input or an output file cannot be opened. Files written before such a stop remain.
// The folder must exist, as fopen() does not create it.
int lowerSampledLine (const std::string& folder)
{
    std::vector<float> dry;
    if (auto* file = std::fopen ((folder + "/dry.raw").c_str(), "rb"))
    {
        float chunk[4096];
        for (size_t got; (got = std::fread (chunk, sizeof (float), 4096, file)) > 0;)
            dry.insert (dry.end(), chunk, chunk + got);
        std::fclose (file);
    }
    // A missing file and an empty one both end here, before live() would divide by an input length
    // of zero.
    if (dry.empty())
        return 1;
    for (const auto& [name, engine] : engines())
    {
        const auto lowered = engine (dry).output;
        auto* file = std::fopen ((folder + "/" + name + ".raw").c_str(), "wb");
        if (file == nullptr)
            return 1;
        std::fwrite (lowered.data(), sizeof (float), lowered.size(), file);
        std::fclose (file);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Any other arguments, including --sampled without a folder, lead to the table.
    if (argc == 3 && std::strcmp (argv[1], "--sampled") == 0)
        return lowerSampledLine (argv[2]);

    const std::pair<const char*, double> notes[] = { { "B0", 30.87 }, { "E1", 41.2 }, { "A1", 55.0 },
                                                     { "D2", 73.42 }, { "G2", 98.0 }, { "C3", 130.81 },
                                                     { "A3", 220.0 }, { "G4", 392.0 } };
    const std::pair<const char*, std::vector<DowntuneMeasures::Note>> stops[] = {
        { "A1+E2", DowntuneMeasures::doubleStop (55.0, 82.41, 3.0) },
        { "E1+B1", DowntuneMeasures::doubleStop (41.2, 61.74, 3.0) },
        { "G2+B2", DowntuneMeasures::doubleStop (98.0, 123.47, 3.0) },
        { "D2+F#2", DowntuneMeasures::doubleStop (73.42, 92.5, 3.0) },
    };
    const auto ratio = downtuneFactor();
    const auto line = DowntuneMeasures::bassLine();
    const auto lineInput = DowntuneMeasures::render (line, sampleRate, 1.0);
    // The reference for the line: the same notes synthesised at the lowered pitch, so it carries
    // no trace of any engine.
    const auto lineTwin = DowntuneMeasures::render (line, sampleRate, ratio);

    std::printf ("48 kHz, 256-sample calls. Worst partial 1-6 of single notes, cents; bass line: log-spectral\n"
                 "distance (dB), clicks per minute, delay mean/largest (ms); single notes E1 up: delay mean/largest;\n"
                 "double stops: distance (dB) and mean delay (ms), averaged over A1+E2, E1+B1, G2+B2, D2+F#2.\n\n");
    std::printf ("%-14s", "engine");
    for (const auto& [name, hz] : notes)
        std::printf (" %6s", name);
    std::printf ("  | line dB clicks  mean  max | notes mean  max | stops dB  mean\n");

    for (const auto& [name, engine] : engines())
    {
        std::printf ("%-14s", name.c_str());
        auto noteMean = 0.0, noteLargest = 0.0;
        auto notesFromE1 = 0;
        for (const auto& [note, hz] : notes)
        {
            const auto lowered =
                engine (DowntuneMeasures::render (DowntuneMeasures::singleNote (hz, 3.0), sampleRate, 1.0));
            const DowntuneMeasures::PaddedSpectrum spectrum (lowered.output, sampleRate, 0.2, 2.0);
            auto worst = 0.0;
            for (int p = 1; p <= 6; ++p)
            {
                const auto cents = spectrum.peakCents (ratio * DowntuneMeasures::partialHz (hz, p), 110.0);
                // Compares sizes but keeps the sign, so the table shows whether the partial is
                // sharp or flat: of +2, -5 and +3 cents, -5 remains.
                worst = std::abs (cents) > std::abs (worst) ? cents : worst;
            }
            std::printf (" %+6.2f", worst);
            // Lies between B0 at 30.87 Hz and E1 at 41.2 Hz: B0 has its cents column but stays out
            // of the delay figures, which cover the other seven notes.
            if (hz > 35.0)
            {
                noteMean += lowered.meanDelay;
                noteLargest = std::max (noteLargest, lowered.largestDelay);
                ++notesFromE1;
            }
        }

        const auto lowered = engine (lineInput);
        // Passes lateSamples along so that the click count can allow for a moving delay; the list
        // is empty for the engines with a fixed one.
        std::printf ("  | %7.2f %6.1f %5.1f %4.1f |      %5.1f %4.1f |",
                     DowntuneMeasures::logSpectralDistanceDb (lowered.output, lineTwin, sampleRate),
                     DowntuneMeasures::clicksPerMinute (lowered.output, lineTwin, sampleRate, lowered.lateSamples),
                     ms (lowered.meanDelay), ms (lowered.largestDelay), ms (noteMean / notesFromE1), ms (noteLargest));

        auto stopDistance = 0.0, stopDelay = 0.0;
        for (const auto& [stop, stopNotes] : stops)
        {
            const auto stopLowered = engine (DowntuneMeasures::render (stopNotes, sampleRate, 1.0));
            // Each double stop is compared with its own twin, rendered from the same notes at the
            // lowered ratio.
            stopDistance += DowntuneMeasures::logSpectralDistanceDb (
                stopLowered.output, DowntuneMeasures::render (stopNotes, sampleRate, ratio), sampleRate);
            stopDelay += stopLowered.meanDelay;
        }
        // The divisor 4 is the number of entries in stops, so it must change along with that list
        // and with the names in the printed heading.
        std::printf ("  %7.2f %5.1f\n", stopDistance / 4.0, ms (stopDelay / 4.0));
    }
    return 0;
}
