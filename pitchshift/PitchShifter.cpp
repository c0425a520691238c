#include "pitchshift/PitchShifter.h"

#include "pitchshift/Float4.h"

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>

namespace
{
using Complex = std::complex<float>;

constexpr int binCount = SpectralPitchShifter::binCount;
constexpr int frequencyPredictionSteps = 8;
constexpr float silenceThreshold = 1.0e-15f;

// Plain complex products: std::complex's operator* takes a slow path to rescue infinities.
inline Complex times (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

/** a x conj (b) */
inline Complex timesConjugate (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
}

inline float squaredMagnitude (Complex a) noexcept
{
    return a.real() * a.real() + a.imag() * a.imag();
}

inline float lerp (float lo, float hi, float t) noexcept
{
    return (hi - lo) * t + lo;
}

inline Complex lerp (Complex lo, Complex hi, float t) noexcept
{
    return { lerp (lo.real(), hi.real(), t), lerp (lo.imag(), hi.imag(), t) };
}

// The interpolated per-bin fields are stored with one zero bin on either side, so that reads at
// bins -1 and binCount need no tests.
constexpr int paddedBinCount = binCount + 2;

template <typename Value>
inline Value* binsOf (std::vector<Value>& field, int channel) noexcept
{
    return field.data() + channel * paddedBinCount + 1;
}

template <typename Value>
inline const Value* binsOf (const std::vector<Value>& field, int channel) noexcept
{
    return field.data() + channel * paddedBinCount + 1;
}

/** floor (x) for |x| well inside the int range. */
inline int floorToInt (float x) noexcept
{
    const auto i = (int) x;
    return (float) i > x ? i - 1 : i;
}

/** True for positions whose interpolated read can be non-zero; also keeps NaN and huge positions
    away from the integer conversion. */
inline bool isInBinRange (float position) noexcept
{
    return position > -1.0f && position < (float) binCount;
}

/** Reads a padded per-bin field at a fractional bin; bins outside 0 .. binCount - 1 read as zero. */
template <typename Value>
inline Value readAt (const Value* field, float position) noexcept
{
    if (! isInBinRange (position))
        return Value {};

    const auto i0 = floorToInt (position);
    return lerp (field[i0], field[i0 + 1], position - (float) i0);
}

/** ceil (x) where it matters for a bin range: -1 for anything at or below -1, binCount at or above it. */
inline int ceilToBin (float x) noexcept
{
    if (x >= (float) binCount)
        return binCount;
    return x > -1.0f ? (int) std::ceil (x) : -1;
}

/** x rounded toward zero, limited to 0 .. binCount. */
inline int truncateToBin (float x) noexcept
{
    if (x >= (float) binCount)
        return binCount;
    return x > 0.0f ? (int) x : 0;
}
} // namespace

//==============================================================================
SpectralPitchShifter::SpectralPitchShifter()
{
    random.seed (std::random_device()());
}

void SpectralPitchShifter::configure()
{
    engine.prepare (channelCount);
    engine.setWindow (interval);
    engine.reset (windowSumPrefill);

    const auto stateSize = (size_t) (binCount * channelCount);
    const auto paddedSize = (size_t) (paddedBinCount * channelCount);
    binInput.assign (paddedSize, {});
    binPreviousInput.assign (paddedSize, {});
    binOutput.assign (stateSize, {});
    // Two more floats at the end, for the four-float reads of the last bin pair.
    binEnergy.assign (paddedSize + 2, 0.0f);

    energySum.assign ((size_t) binCount, 0.0f);
    smoothedEnergy.assign ((size_t) binCount, 0.0f);
    smoothingCarry = 0.0f;
    peaks.reserve ((size_t) binCount / 2);
    peaks.clear();

    // The map and the previous mapped energies survive a reconfiguration of the same size.
    binSources.resize ((size_t) binCount, BinSource {});
    mappedEnergy.resize (stateSize, 0.0f);
    mappedInput.resize (stateSize, Complex {});
    nearProducts.assign ((size_t) binCount, {});
    farProducts.assign ((size_t) binCount, {});
    upperSums.assign ((size_t) binCount, {});

    // The phase a sinusoid at each bin centre advances in one interval, built by the same single
    // precision recurrence every time.
    binRotations.resize ((size_t) binCount);
    const auto firstAngle = (float) ((double) interval * (0.5 / (double) fftSize) * 6.2831855);
    const auto stepAngle = (float) ((1.5 / (double) fftSize - 0.5 / (double) fftSize) * (double) interval * 6.2831855);
    rotationStepAngle = stepAngle;
    const Complex step { std::cos (stepAngle), std::sin (stepAngle) };
    Complex rotation { std::cos (firstAngle), std::sin (firstAngle) };
    for (auto& r : binRotations)
    {
        r = rotation;
        rotation = times (rotation, step);
    }

    // The same rotations with the one of bin -1 in front, for sources between bins -1 and 0.
    paddedRotations.resize ((size_t) binCount + 2);
    paddedRotations[0] = std::conj (binRotations[0]);
    std::copy (binRotations.begin(), binRotations.end(), paddedRotations.begin() + 1);
    paddedRotations.back() = {};

    samplesSinceBlock = UINT64_MAX;
    hasNewInput = reanalysePrevious = shifting = false;
    timeFactor = 0.0f;
}

void SpectralPitchShifter::setTransposeFactor (float newTransposeFactor) noexcept
{
    transposeFactor = newTransposeFactor;
}

void SpectralPitchShifter::setMultiplicativeLimit (float newMultiplicativeLimit) noexcept
{
    multiplicativeLimit = newMultiplicativeLimit;
}

void SpectralPitchShifter::setRandomSeed (std::uint32_t seed) noexcept
{
    random.seed (seed);
}

//==============================================================================
void SpectralPitchShifter::process (const float* const* inputs, int inputSamples, float* const* outputs,
                                    int outputSamples) noexcept
{
    jassert (! engine.getAnalysisWindow().empty());
    inputSamples = std::max (inputSamples, 0);
    outputSamples = std::max (outputSamples, 0);
    written = 0;

    auto sum = 0.0f;
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < inputSamples; ++i)
            sum += inputs[c][i] * inputs[c][i];

    // A NaN sum fails this test, so such input is processed.
    if (sum < silenceThreshold)
    {
        if (silentSamples >= silenceBypassSamples)
        {
            if (signalPresent)
            {
                signalPresent = false;
                clearSpectralState();
            }

            for (int c = 0; c < channelCount; ++c)
            {
                if (inputSamples > 0)
                    for (int i = 0; i < outputSamples; ++i)
                        outputs[c][i] = inputs[c][i % inputSamples];
                else
                    std::fill (outputs[c], outputs[c] + outputSamples, 0.0f);
            }

            // The ring keeps listening, so frames are current when the input returns.
            writeInput (inputs, inputSamples);
            return;
        }

        silentSamples += inputSamples;
    }
    else
    {
        signalPresent = true;
        silentSamples = 0;
    }

    for (int i = 0; i < outputSamples;)
    {
        if (samplesSinceBlock >= (std::uint64_t) interval)
        {
            samplesSinceBlock = 0;
            const auto inputPos = (std::int32_t) std::lround ((float) i * (float) inputSamples / (float) outputSamples);
            startBlock (inputs, inputPos);
        }

        // Between block starts every output sample is just a division of the two rings.
        const auto run =
            (int) std::min ((std::uint64_t) (outputSamples - i), (std::uint64_t) interval - samplesSinceBlock);
        samplesSinceBlock += (std::uint64_t) run;

        float* shifted[channelCount];
        for (int c = 0; c < channelCount; ++c)
            shifted[c] = outputs[c] + i;
        engine.readAndAdvanceOutput (shifted, run);

        i += run;
    }

    writeInput (inputs, inputSamples);
    previousInputPos -= inputSamples;
}

void SpectralPitchShifter::clearSpectralState() noexcept
{
    std::fill (binInput.begin(), binInput.end(), Complex {});
    std::fill (binPreviousInput.begin(), binPreviousInput.end(), Complex {});
    std::fill (binOutput.begin(), binOutput.end(), Complex {});
    std::fill (binEnergy.begin(), binEnergy.end(), 0.0f);

    samplesSinceBlock = UINT64_MAX;
    hasNewInput = reanalysePrevious = shifting = false;
    timeFactor = 0.0f;
}

void SpectralPitchShifter::writeInput (const float* const* inputs, int upTo) noexcept
{
    // Samples older than one frame plus one interval would be overwritten anyway.
    const auto count = std::min (upTo - written, maxInputWrite);

    if (count > 0)
    {
        for (int c = 0; c < channelCount; ++c)
            engine.pushInput (c, inputs[c] + (upTo - count), count);
        engine.advanceInput (count);
    }

    written = upTo;
}

void SpectralPitchShifter::startBlock (const float* const* inputs, int inputPos) noexcept
{
    const auto advance = inputPos - previousInputPos;
    previousInputPos = inputPos;

    writeInput (inputs, inputPos);

    hasNewInput = advance > 0;
    shifting = ! (transposeFactor == 1.0f);
    if (hasNewInput)
        reanalysePrevious = std::abs (advance - interval) > 1;

    timeFactor = (float) interval / (float) std::max (advance, 1);
    processStepCount = 9 + channelCount + (hasNewInput ? channelCount + 1 : 0) + (shifting ? 4 : 0);

    runBlock();
}

void SpectralPitchShifter::runBlock() noexcept
{
    const auto copySpectra = [this] (std::vector<Complex>& destination)
    {
        for (int c = 0; c < channelCount; ++c)
        {
            const auto* spectrum = engine.getSpectrum (c);
            std::copy (spectrum, spectrum + binCount, binsOf (destination, c));
        }
    };

    if (hasNewInput && reanalysePrevious)
    {
        // The input did not advance by one interval: the previous frame is cut again, one interval back.
        for (int c = 0; c < channelCount; ++c)
            engine.analyse (c, interval);
        copySpectra (binPreviousInput);
    }

    if (hasNewInput)
    {
        for (int c = 0; c < channelCount; ++c)
            engine.analyse (c, 0);
        copySpectra (binInput);
    }

    for (int step = 0; step < processStepCount; ++step)
        processStep (step);

    for (int c = 0; c < channelCount; ++c)
    {
        const auto* source = binOutput.data() + c * binCount;
        std::copy (source, source + binCount, engine.getSpectrum (c));
    }

    for (int c = 0; c < channelCount; ++c)
        engine.synthesise (c);
}

//==============================================================================
void SpectralPitchShifter::processStep (int step) noexcept
{
    if (hasNewInput)
    {
        if (step < channelCount)
            return rotatePhases (step);
        step -= channelCount;
    }

    if (shifting)
    {
        switch (step)
        {
            case 0:
                return computeEnergies();
            case 1:
            case 2:
                return smoothEnergies();
            case 3:
                return pickPeaks();
            default:
                step -= 4;
        }
    }

    if (step == 0)
        return buildFrequencyMap();
    step -= 1;

    if (step < channelCount)
        return predictInTime (step);
    step -= channelCount;

    if (step < frequencyPredictionSteps)
        return predictInFrequency (step);
    step -= frequencyPredictionSteps;

    if (hasNewInput && step == 0)
        updateMemory();
}

void SpectralPitchShifter::rotatePhases (int channel) noexcept
{
    // Only the output is carried forward here. The previous input is rotated at its fractional
    // source position in predictInTime(): rotating it per bin before interpolating would mix two
    // phases a quarter turn apart and pull every partial back towards its old frequency.
    auto* output = binOutput.data() + channel * binCount;
    const auto* rotations = binRotations.data();

    for (int k = 0; k < binCount; ++k)
        output[k] = times (output[k], rotations[k]);
}

void SpectralPitchShifter::computeEnergies() noexcept
{
    std::fill (energySum.begin(), energySum.end(), 0.0f);

    for (int c = 0; c < channelCount; ++c)
    {
        const auto* input = binsOf (binInput, c);
        auto* energy = binsOf (binEnergy, c);
        for (int k = 0; k < binCount; ++k)
        {
            energy[k] = squaredMagnitude (input[k]);
            energySum[(size_t) k] += energy[k];
        }
    }

    smoothedEnergy = energySum;
    smoothingCarry = 0.0f;
}

void SpectralPitchShifter::smoothEnergies() noexcept
{
    // Each pass is the one-pole smoother c += (x - c) a, written as c = b c + a x and unrolled by
    // four, so that only one multiply-add per four bins lies on the recursion's critical path.
    const auto a = 1.0f / (1.0f + 0.5f * (float) fftSize / (float) interval);
    const auto b = 1.0f - a;
    const float bPowers[] = { b, b * b, b * b * b, b * b * b * b };

    auto* x = smoothedEnergy.data();
    auto c = smoothingCarry;

    const auto runPass = [&] (int first, int step)
    {
        for (int n = 0, k = first; n < binCount; n += 4, k += 4 * step)
        {
            const auto u0 = a * x[k];
            const auto u1 = b * u0 + a * x[k + step];
            const auto u2 = b * u1 + a * x[k + 2 * step];
            const auto u3 = b * u2 + a * x[k + 3 * step];
            x[k] = bPowers[0] * c + u0;
            x[k + step] = bPowers[1] * c + u1;
            x[k + 2 * step] = bPowers[2] * c + u2;
            c = bPowers[3] * c + u3;
            x[k + 3 * step] = c;
        }
    };

    static_assert (binCount % 4 == 0, "the smoother is unrolled by four");
    runPass (binCount - 1, -1);
    runPass (0, 1);
    smoothingCarry = c;
}

void SpectralPitchShifter::pickPeaks() noexcept
{
    peaks.clear();
    const auto* sum = energySum.data();
    const auto* smoothed = smoothedEnergy.data();

    // A peak is a run of bins above the smoothed energy; the bin that ends a run is skipped.
    for (int k = 0; k < binCount; ++k)
    {
        if (! (sum[k] > smoothed[k]))
            continue;

        auto weightedSum = 0.0f;
        auto total = 0.0f;
        while (k < binCount && sum[k] > smoothed[k])
        {
            weightedSum += sum[k] * (float) k;
            total += sum[k];
            ++k;
        }

        const auto inputBin = weightedSum / total;
        const auto frequency = (inputBin + 0.5f) / (float) fftSize;
        const auto mapped = frequency > multiplicativeLimit ? frequency + multiplicativeLimit * (transposeFactor - 1.0f)
                                                            : transposeFactor * frequency;
        // Within the capacity reserved by configure(): runs are at least two bins apart.
        peaks.push_back ({ inputBin, (float) fftSize * mapped - 0.5f });
    }
}

void SpectralPitchShifter::buildFrequencyMap() noexcept
{
    auto* sources = binSources.data();

    if (! shifting)
        computeEnergies();

    if (! shifting || peaks.empty())
    {
        for (int k = 0; k < binCount; ++k)
            sources[k] = { (float) k, 1.0f };
        return;
    }

    const auto& first = peaks.front();
    const auto headEnd = std::min (ceilToBin (first.outputBin), binCount);
    for (int k = 0; k < headEnd; ++k)
        sources[k] = { (first.inputBin - first.outputBin) + (float) k, 1.0f };

    // Between two peaks the offset moves from one to the other along a smoothstep; the slope is its
    // exact derivative.
    for (size_t p = 1; p < peaks.size(); ++p)
    {
        const auto& a = peaks[p - 1];
        const auto& b = peaks[p];
        const auto span = b.outputBin - a.outputBin;
        const auto inverseSpan = 1.0f / span;
        const auto offset = a.inputBin - a.outputBin;
        const auto delta = b.inputBin - b.outputBin - a.inputBin + a.outputBin;
        const auto slopeScale = delta / span;

        for (int k = std::max (ceilToBin (a.outputBin), 0); k < std::min (ceilToBin (b.outputBin), binCount); ++k)
        {
            const auto w = ((float) k - a.outputBin) * inverseSpan;
            sources[k] = { (3.0f - 2.0f * w) * (w * w) * delta + ((float) k + offset),
                           6.0f * w * (1.0f - w) * slopeScale + 1.0f };
        }
    }

    // The tail starts at the truncated position, so it may overwrite the last bin of the smoothstep.
    const auto& last = peaks.back();
    for (int k = truncateToBin (last.outputBin); k < binCount; ++k)
        sources[k] = { (float) k + (last.inputBin - last.outputBin), 1.0f };
}

//==============================================================================
namespace
{
using Float4::Vector;

/** Where four fractional positions fall: the bin below each and the fraction above it. Positions
    outside (-1, binCount) read bin -1 (a zero pad) with fraction 0, that is zero. */
struct Location4
{
    Vector fraction;
    int below[4];
};

inline Location4 locate (Vector positions) noexcept
{
    const auto inRange = (positions > Float4::splat (-1.0f)) & (positions < Float4::splat ((float) binCount));
    const auto clamped = inRange ? positions : Float4::splat (-1.0f);

    const auto truncated = __builtin_convertvector(__builtin_convertvector(clamped, Float4::Mask), Vector);
    const auto floored = truncated > clamped ? truncated - Float4::splat (1.0f) : truncated;
    const auto below = __builtin_convertvector(floored, Float4::Mask);

    Location4 location;
    location.fraction = inRange ? clamped - floored : Float4::splat (0.0f);
    for (int lane = 0; lane < 4; ++lane)
        location.below[lane] = below[lane];
    return location;
}

inline Vector lerp4 (Vector lo, Vector hi, Vector t) noexcept
{
    return (hi - lo) * t + lo;
}

/** Interpolated reads of a padded float field at four locations; the field must allow reading two
    floats past its last bin. */
inline Vector readAt4 (const float* field, const Location4& at) noexcept
{
    auto v0 = Float4::load (field + at.below[0]);
    auto v1 = Float4::load (field + at.below[1]);
    auto v2 = Float4::load (field + at.below[2]);
    auto v3 = Float4::load (field + at.below[3]);
    Float4::transpose (v0, v1, v2, v3);
    return lerp4 (v0, v1, at.fraction);
}

/** The complex values of a field at four bins (the field must allow reading one past each). */
inline void gather4 (const Complex* field, const int* bins, Vector& re, Vector& im) noexcept
{
    auto v0 = Float4::load (reinterpret_cast<const float*> (field + bins[0]));
    auto v1 = Float4::load (reinterpret_cast<const float*> (field + bins[1]));
    auto v2 = Float4::load (reinterpret_cast<const float*> (field + bins[2]));
    auto v3 = Float4::load (reinterpret_cast<const float*> (field + bins[3]));
    Float4::transpose (v0, v1, v2, v3);
    re = v0;
    im = v1;
}

/** Interpolated reads of a padded complex field at four locations, as real and imaginary parts. */
inline void readAt4 (const Complex* field, const Location4& at, Vector& re, Vector& im) noexcept
{
    // Each lane's two neighbouring bins are four consecutive floats.
    auto lo0 = Float4::load (reinterpret_cast<const float*> (field + at.below[0]));
    auto lo1 = Float4::load (reinterpret_cast<const float*> (field + at.below[1]));
    auto lo2 = Float4::load (reinterpret_cast<const float*> (field + at.below[2]));
    auto lo3 = Float4::load (reinterpret_cast<const float*> (field + at.below[3]));
    Float4::transpose (lo0, lo1, lo2, lo3);
    re = lerp4 (lo0, lo2, at.fraction);
    im = lerp4 (lo1, lo3, at.fraction);
}

inline void loadComplex4 (const Complex* source, Vector& re, Vector& im) noexcept
{
    const auto* f = reinterpret_cast<const float*> (source);
    Float4::deinterleave (Float4::load (f), Float4::load (f + 4), re, im);
}

inline void storeComplex4 (Complex* destination, Vector re, Vector im) noexcept
{
    auto* f = reinterpret_cast<float*> (destination);
    Vector first, second;
    Float4::interleave (re, im, first, second);
    Float4::store (f, first);
    Float4::store (f + 4, second);
}

/** Four source positions (and slopes) of the frequency map. */
inline void loadSources4 (const SpectralPitchShifter::BinSource* sources, Vector& position, Vector& slope) noexcept
{
    static_assert (sizeof (SpectralPitchShifter::BinSource) == 2 * sizeof (float), "pairs of floats");
    const auto* f = reinterpret_cast<const float*> (sources);
    Float4::deinterleave (Float4::load (f), Float4::load (f + 4), position, slope);
}

/** a x conj (b) on four lanes. */
inline void timesConjugate4 (Vector aRe, Vector aIm, Vector bRe, Vector bIm, Vector& re, Vector& im) noexcept
{
    re = aRe * bRe + aIm * bIm;
    im = aIm * bRe - aRe * bIm;
}

inline void times4 (Vector aRe, Vector aIm, Vector bRe, Vector bIm, Vector& re, Vector& im) noexcept
{
    re = aRe * bRe - aIm * bIm;
    im = aRe * bIm + aIm * bRe;
}

/** cos x and sin x for x from 0 to a quarter turn, by their Taylor series up to the 12th and 11th
    powers, which are within float rounding there. */
inline void quarterTurnCosineSine (Vector x, Vector& cosine, Vector& sine) noexcept
{
    constexpr float cosineTerms[] = { -1.0f / 3628800.0f, 1.0f / 40320.0f, -1.0f / 720.0f, 1.0f / 24.0f, -0.5f, 1.0f };
    constexpr float sineTerms[] = { 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f, -1.0f / 6.0f, 1.0f };
    const auto x2 = x * x;

    auto c = Float4::splat (1.0f / 479001600.0f);
    for (const auto term : cosineTerms)
        c = c * x2 + term;

    auto s = Float4::splat (-1.0f / 39916800.0f);
    for (const auto term : sineTerms)
        s = s * x2 + term;

    cosine = c;
    sine = s * x;
}
} // namespace

void SpectralPitchShifter::predictInTime (int channel) noexcept
{
    using namespace Float4;
    const auto* energy = binsOf (binEnergy, channel);
    const auto* input = binsOf (binInput, channel);
    const auto* previous = binsOf (binPreviousInput, channel);
    const auto* rotations = paddedRotations.data() + 1;
    auto* output = binOutput.data() + channel * binCount;
    auto* mappedEnergies = mappedEnergy.data() + channel * binCount;
    auto* mappedInputs = mappedInput.data() + channel * binCount;
    const auto step = splat (rotationStepAngle);

    for (int k = 0; k < binCount; k += 4)
    {
        Vector source, slope;
        loadSources4 (binSources.data() + k, source, slope);
        const auto at = locate (source);

        // Written so that a NaN slope counts as zero.
        const auto zero = splat (0.0f);
        slope = slope > zero ? slope : zero;
        const auto newEnergy = readAt4 (energy, at) * slope;

        Vector inRe, inIm, previousRe, previousIm;
        readAt4 (input, at, inRe, inIm);
        readAt4 (previous, at, previousRe, previousIm);

        // The input's phase change over one interval at the source, relative to the source's own
        // centre frequency: the rotation of the bin below, advanced by the fraction of one bin step.
        Vector cosine, sine;
        quarterTurnCosineSine (step * at.fraction, cosine, sine);
        Vector baseRe, baseIm;
        gather4 (rotations, at.below, baseRe, baseIm);

        Vector rotationRe, rotationIm, differenceRe, differenceIm, changeRe, changeIm;
        times4 (baseRe, baseIm, cosine, sine, rotationRe, rotationIm);
        timesConjugate4 (inRe, inIm, previousRe, previousIm, differenceRe, differenceIm);
        timesConjugate4 (differenceRe, differenceIm, rotationRe, rotationIm, changeRe, changeIm);

        const auto oldEnergy = load (mappedEnergies + k);
        const auto norm = (newEnergy < oldEnergy ? oldEnergy : newEnergy) + 1.0e-15f;
        store (mappedEnergies + k, newEnergy);
        storeComplex4 (mappedInputs + k, inRe, inIm);

        Vector outRe, outIm, predictedRe, predictedIm;
        loadComplex4 (output + k, outRe, outIm);
        times4 (outRe, outIm, changeRe, changeIm, predictedRe, predictedIm);
        storeComplex4 (output + k, predictedRe / norm, predictedIm / norm);
    }
}

float SpectralPitchShifter::drawStep (float bound, float lowest) noexcept
{
    const auto u = (float) (random() >> 8) * 0x1.0p-24f;
    return lowest + (bound - lowest) * u;
}

namespace
{
/** The final output of one bin: the summed predictions' direction with the mapped magnitude. */
inline void finishBin (Complex& output, Complex sum, float mappedEnergy, Complex mappedInput) noexcept
{
    auto q = squaredMagnitude (sum);
    if (q <= 1.0e-15f)
    {
        // The predictions cancel: keep the direction of the mapped input.
        sum = mappedInput;
        q = squaredMagnitude (mappedInput) + 1.0e-15f;
    }

    const auto gain = std::sqrt (mappedEnergy / q);
    output = { gain * sum.real(), gain * sum.imag() };
}
} // namespace

void SpectralPitchShifter::formNeighbourProducts (int channel, float step) noexcept
{
    using namespace Float4;
    constexpr int far = (fftSize + interval / 2) / interval;
    const auto* input = binsOf (binInput, channel);
    const auto* mapped = mappedInput.data() + channel * binCount;
    const auto* output = binOutput.data() + channel * binCount;

    // y x conj (input one and four steps below the source), for every bin; the entries of bins
    // without such a neighbour are never used.
    for (int k = 0; k < binCount; k += 4)
    {
        Vector source, slope, yRe, yIm, wRe, wIm, re, im;
        loadSources4 (binSources.data() + k, source, slope);
        loadComplex4 (mapped + k, yRe, yIm);

        readAt4 (input, locate (source - step), wRe, wIm);
        timesConjugate4 (yRe, yIm, wRe, wIm, re, im);
        storeComplex4 (nearProducts.data() + k, re, im);

        readAt4 (input, locate (source - (float) far * step), wRe, wIm);
        timesConjugate4 (yRe, yIm, wRe, wIm, re, im);
        storeComplex4 (farProducts.data() + k, re, im);
    }

    // The upper neighbours' outputs are still their time predictions when a bin is reached, and
    // their products are the conjugates of the lower ones one and four bins up.
    auto* upper = upperSums.data();
    const auto* near = nearProducts.data();
    const auto* farther = farProducts.data();

    static_assert (far == 4, "the last vector of four bins has no far upper neighbours");
    for (int k = 0; k < binCount - far; k += 4)
    {
        Vector outRe, outIm, productRe, productIm, nearRe, nearIm, farRe, farIm;
        loadComplex4 (output + k + 1, outRe, outIm);
        loadComplex4 (near + k + 1, productRe, productIm);
        times4 (outRe, outIm, productRe, -productIm, nearRe, nearIm);
        loadComplex4 (output + k + far, outRe, outIm);
        loadComplex4 (farther + k + far, productRe, productIm);
        times4 (outRe, outIm, productRe, -productIm, farRe, farIm);
        storeComplex4 (upper + k, nearRe + farRe, nearIm + farIm);
    }
    for (int k = binCount - far; k < binCount - 1; ++k)
        upper[k] = times (output[k + 1], std::conj (near[k + 1]));
    upper[binCount - 1] = {};
}

void SpectralPitchShifter::predictInFrequency (int part) noexcept
{
    constexpr int far = (fftSize + interval / 2) / interval;
    const auto g = std::max (0.5f, timeFactor);
    // Only blocks whose input advanced by less than half an interval draw their steps at random.
    const auto isRandom = g > 2.0f;

    const auto begin = part * binCount / frequencyPredictionSteps;
    const auto end = (part + 1) * binCount / frequencyPredictionSteps;

    for (int c = 0; c < channelCount; ++c)
    {
        if (isRandom)
        {
            predictInFrequencyWithRandomSteps (c, begin, end, g);
            continue;
        }

        // With a fixed step nothing but the lower neighbours' final outputs changes during the
        // pass, so everything else is formed once per block.
        if (part == 0)
            formNeighbourProducts (c, g);

        const auto* energies = mappedEnergy.data() + c * binCount;
        const auto* inputs = mappedInput.data() + c * binCount;
        auto* output = binOutput.data() + c * binCount;
        const auto* near = nearProducts.data();
        const auto* farther = farProducts.data();
        const auto* upper = upperSums.data();

        // The recursion. Only the nearest lower neighbour's term lies on the critical path: it is
        // added last, and formed as gain x (sum x product) while the gain is still being computed.
        auto lower = begin >= 1 ? times (output[begin - 1], near[begin]) : Complex {};
        for (int k = begin; k < end; ++k)
        {
            auto rest = upper[k];
            if (k >= far)
                rest = times (output[k - far], farther[k]) + rest;

            auto sum = k >= 1 ? lower + rest : rest;
            auto q = squaredMagnitude (sum);
            if (q <= 1.0e-15f)
            {
                // The predictions cancel: keep the direction of the mapped input.
                sum = inputs[k];
                q = squaredMagnitude (sum) + 1.0e-15f;
            }

            const auto ahead = k + 1 < binCount ? times (sum, near[k + 1]) : Complex {};
            const auto gain = std::sqrt (energies[k] / q);
            output[k] = { gain * sum.real(), gain * sum.imag() };
            lower = { gain * ahead.real(), gain * ahead.imag() };
        }
    }
}

void SpectralPitchShifter::predictInFrequencyWithRandomSteps (int channel, int begin, int end, float g) noexcept
{
    constexpr int far = (fftSize + interval / 2) / interval;
    const auto h = 4.0f - g;
    const auto* input = binsOf (binInput, channel);
    const auto* energies = mappedEnergy.data() + channel * binCount;
    const auto* inputs = mappedInput.data() + channel * binCount;
    auto* output = binOutput.data() + channel * binCount;

    const auto product = [&] (int bin, float step)
    { return timesConjugate (inputs[bin], readAt (input, binSources[(size_t) bin].sourceBin - step)); };

    // Each side of each bin draws its own step, lower side first.
    for (int k = begin; k < end; ++k)
    {
        Complex sum {};

        if (k >= 1)
        {
            const auto e = drawStep (g, h);
            sum += times (output[k - 1], product (k, e));
            if (k >= far)
                sum += times (output[k - far], product (k, (float) far * e));
        }

        if (k < binCount - 1)
        {
            const auto e = drawStep (g, h);
            sum += times (output[k + 1], std::conj (product (k + 1, e)));
            if (k < binCount - far)
                sum += times (output[k + far], std::conj (product (k + far, (float) far * e)));
        }

        finishBin (output[k], sum, energies[k], inputs[k]);
    }
}

void SpectralPitchShifter::updateMemory() noexcept
{
    binPreviousInput = binInput;
}
