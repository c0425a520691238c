#include "recording/ExclusiveFileOutputStream.h"
#include "recording/RecordEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int blockFrames = 256;
constexpr double rateHz = 48000.0;
constexpr int takeSeconds = 600;
constexpr int pushesPerRun = 102400;
/** Pushes between pauses that let the worker empty the ring: 1024 × 256 frames fit in it. */
constexpr int pushesPerBurst = 1024;

/** One second of a stereo bass-like tone, looped to make longer takes. */
juce::AudioBuffer<float> makeSecondOfBass()
{
    juce::AudioBuffer<float> second (2, (int) rateHz);
    for (int i = 0; i < second.getNumSamples(); ++i)
    {
        const auto t = i / rateHz;
        const auto x = std::exp (-3.0 * t)
                     * (std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t)
                        + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t));
        second.setSample (0, i, (float) (0.5 * x));
        second.setSample (1, i, (float) (0.4 * x));
    }
    return second;
}

/** A block that views frames [start, start + n) of the source without copying. */
juce::AudioBuffer<float> viewOf (const juce::AudioBuffer<float>& source, int start, int n)
{
    return { const_cast<float* const*> (source.getArrayOfReadPointers()), source.getNumChannels(), start, n };
}

void reportPerCallTimes (benchmark::State& state, std::vector<double>& nanoseconds)
{
    std::sort (nanoseconds.begin(), nanoseconds.end());
    state.counters["medianNs"] = nanoseconds[nanoseconds.size() / 2];
    state.counters["p999Ns"] = nanoseconds[(size_t) ((double) nanoseconds.size() * 0.999)];
    state.counters["worstNs"] = nanoseconds.back();
}

/** pushBlock of one 256-frame block while a take runs, each call timed on its own (the clock's
    own cost, some 20 ns, is inside every figure, as it is in the peer's). */
void BM_PushBlock256 (benchmark::State& state)
{
    const auto second = makeSecondOfBass();
    RecordEngine engine;

    if (! engine.startRecording (rateHz))
    {
        state.SkipWithError (engine.getLastError().toRawUTF8());
        return;
    }

    std::vector<double> nanoseconds;
    nanoseconds.reserve (pushesPerRun);
    int position = 0;

    for (auto _ : state)
    {
        const auto block = viewOf (second, position, blockFrames);
        const auto begin = Clock::now();
        engine.pushBlock (block);
        const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();

        state.SetIterationTime (elapsed);
        nanoseconds.push_back (elapsed * 1.0e9);
        position = (position + blockFrames) % (second.getNumSamples() - blockFrames);

        if (nanoseconds.size() % pushesPerBurst == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
    }

    const auto overflowed = engine.hasOverflowed();
    engine.stopRecording();

    // A full ring makes pushes cheaper; such a run would flatter the figures.
    if (overflowed)
        state.SkipWithError ("the ring overflowed; the figures would not be of full copies");
    else
        reportPerCallTimes (state, nanoseconds);
}
BENCHMARK (BM_PushBlock256)->UseManualTime()->Iterations (pushesPerRun)->Unit (benchmark::kNanosecond);

/** Peer: the bare copy of the same block into a preallocated stereo buffer, timed the same way. */
void BM_CopyBlock256Peer (benchmark::State& state)
{
    const auto second = makeSecondOfBass();
    juce::AudioBuffer<float> storage (2, RecordEngine::defaultRingCapacityFrames);
    storage.clear();
    std::vector<double> nanoseconds;
    nanoseconds.reserve (pushesPerRun);
    int position = 0, writePosition = 0;

    for (auto _ : state)
    {
        const auto begin = Clock::now();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (storage.getWritePointer (ch, writePosition),
                                               second.getReadPointer (ch, position), blockFrames);
        benchmark::ClobberMemory();
        const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();

        state.SetIterationTime (elapsed);
        nanoseconds.push_back (elapsed * 1.0e9);
        position = (position + blockFrames) % (second.getNumSamples() - blockFrames);
        writePosition = (writePosition + blockFrames) % (storage.getNumSamples() - blockFrames);
    }

    reportPerCallTimes (state, nanoseconds);
}
BENCHMARK (BM_CopyBlock256Peer)->UseManualTime()->Iterations (pushesPerRun)->Unit (benchmark::kNanosecond);

//==============================================================================
/** Frames of the spool benchmarks: 87 s at 48 kHz, eight rings' worth. */
constexpr juce::int64 spoolFrames = 8 * 524288;
/** Frames a spool may still hold in its stream buffer rather than in the file. */
constexpr juce::int64 bufferedFrames = 32768 / 8;

/** How fast the worker moves a take from the ring to the disk: the ring is kept nearly full, so the
    worker never waits for audio, until the raw file holds the whole take (syncs once a second of audio
    included). */
void BM_SpoolKeepingTheRingFull (benchmark::State& state)
{
    const auto second = makeSecondOfBass();
    // Pushes go in batches of 64 blocks while no more is ahead of the file than leaves room for one,
    // counting what the stream buffer holds back.
    constexpr int batchBlocks = 64;
    constexpr auto mostAhead = RecordEngine::defaultRingCapacityFrames - 2 * bufferedFrames - batchBlocks * blockFrames;

    for (auto _ : state)
    {
        RecordEngine engine;

        if (! engine.startRecording (rateHz))
        {
            state.SkipWithError (engine.getLastError().toRawUTF8());
            return;
        }

        const auto spooled = [&engine] { return engine.getTempFile().getSize() / 8; };
        const auto begin = Clock::now();
        const auto isLate = [&begin] { return Clock::now() - begin > std::chrono::seconds (60); };
        juce::int64 pushed = 0;

        while (pushed < spoolFrames && ! isLate())
        {
            if (pushed - spooled() > mostAhead)
            {
                std::this_thread::yield();
                continue;
            }

            for (int b = 0; b < batchBlocks && pushed < spoolFrames; ++b, pushed += blockFrames)
                engine.pushBlock (
                    viewOf (second, (int) (pushed % (second.getNumSamples() - blockFrames)), blockFrames));
        }

        while (spooled() < engine.getRecordedSamples() - bufferedFrames && ! isLate())
            std::this_thread::yield();

        const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();
        engine.stopRecording();

        if (engine.hasOverflowed() || engine.getRecordedSamples() != spoolFrames || ! engine.getOutcome().isSaved)
        {
            state.SkipWithError ("the take was not recorded whole");
            return;
        }

        state.SetIterationTime (elapsed);
        state.counters["audioSecondsPerSecond"] = (double) spoolFrames / rateHz / elapsed;
        engine.getOutputFile().deleteFile();
    }
}

/** Peer: the same frames written interleaved from memory through the same file stream, 4096 frames a
    write and synced once a second of audio, with no ring and no thread. */
void BM_WriteSpoolFramesPeer (benchmark::State& state)
{
    const auto second = makeSecondOfBass();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    std::vector<float> interleaved (4096 * 2);

    for (auto _ : state)
    {
        auto stream = ExclusiveFileOutputStream::createWithFreeName (folder, "peer", ".raw", 0600, 32768);

        if (stream == nullptr)
        {
            state.SkipWithError ("no peer file");
            return;
        }

        const auto total = spoolFrames;
        juce::int64 written = 0, sinceSync = 0;
        const auto begin = Clock::now();

        while (written < total)
        {
            const auto n = (int) juce::jmin ((juce::int64) 4096, total - written);
            const auto start = (int) (written % (second.getNumSamples() - 4096));

            for (int i = 0; i < n; ++i)
            {
                interleaved[(size_t) (2 * i)] = second.getSample (0, start + i);
                interleaved[(size_t) (2 * i + 1)] = second.getSample (1, start + i);
            }

            stream->write (interleaved.data(), (size_t) n * 8);
            written += n;

            if ((sinceSync += n) >= (juce::int64) rateHz)
            {
                sinceSync = 0;
                stream->flush();
            }
        }

        stream->close();
        const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();

        state.SetIterationTime (elapsed);
        state.counters["audioSecondsPerSecond"] = (double) total / rateHz / elapsed;
        stream->getFile().deleteFile();
    }
}

BENCHMARK (BM_SpoolKeepingTheRingFull)
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WriteSpoolFramesPeer)
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMillisecond);

//==============================================================================
/** The end of a ten-minute take: stopRecording reads the raw file back, normalises it and encodes
    the Ogg file. The take is pushed beforehand at a pace the worker keeps up with. */
void BM_ExportTenMinuteTake (benchmark::State& state)
{
    const auto second = makeSecondOfBass();

    for (auto _ : state)
    {
        RecordEngine engine;

        if (! engine.startRecording (rateHz))
        {
            state.SkipWithError (engine.getLastError().toRawUTF8());
            return;
        }

        for (int s = 0; s < takeSeconds; ++s)
        {
            for (int start = 0; start < second.getNumSamples(); start += blockFrames)
                engine.pushBlock (viewOf (second, start, juce::jmin (blockFrames, second.getNumSamples() - start)));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        const auto begin = Clock::now();
        engine.stopRecording();
        const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();

        if (engine.hasOverflowed() || engine.getLastError().isNotEmpty())
        {
            state.SkipWithError ("the take was not recorded whole");
            return;
        }

        state.SetIterationTime (elapsed);
        state.counters["audioSecondsPerSecond"] = takeSeconds / elapsed;
        engine.getOutputFile().deleteFile();
    }
}
BENCHMARK (BM_ExportTenMinuteTake)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

/** Peer: JUCE's Ogg Vorbis writer alone, at the same option, encoding the same ten minutes from
    memory to a file, with no read-back and no normalisation. */
void BM_EncodeTenMinutesPeer (benchmark::State& state)
{
    const auto second = makeSecondOfBass();
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("peer.ogg");

    for (auto _ : state)
    {
        file.deleteFile();
        const auto begin = Clock::now();
        {
            juce::OggVorbisAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (new juce::FileOutputStream (file, 32768), rateHz, 2, 16, {}, 6));

            for (int s = 0; s < takeSeconds; ++s)
                for (int start = 0; start < second.getNumSamples(); start += 4096)
                    writer->writeFromAudioSampleBuffer (second, start,
                                                        juce::jmin (4096, second.getNumSamples() - start));
        }
        const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();

        state.SetIterationTime (elapsed);
        state.counters["audioSecondsPerSecond"] = takeSeconds / elapsed;
    }

    file.deleteFile();
}
BENCHMARK (BM_EncodeTenMinutesPeer)->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

//==============================================================================
/** Pushes a ten-minute take with its DI at a pace the worker keeps up with. */
bool recordTenMinutesWithDi (RecordEngine& engine, const juce::AudioBuffer<float>& second)
{
    engine.setDiTakeEnabled (true);
    juce::MemoryBlock state ("state", 5);

    if (! engine.startRecording (rateHz, state))
        return false;

    juce::int64 pushed = 0;

    for (int s = 0; s < takeSeconds; ++s)
    {
        for (int start = 0; start < second.getNumSamples(); start += blockFrames)
        {
            const auto n = juce::jmin (blockFrames, second.getNumSamples() - start);
            engine.pushBlock (viewOf (second, start, n), second.getReadPointer (0, start));
            pushed += n;
        }

        // Never more than half a ring ahead of the disk, however loaded the machine.
        while (pushed - engine.getTempFile().getSize() / 8 > RecordEngine::defaultRingCapacityFrames / 2)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    return ! engine.hasOverflowed();
}

/** Records the ten-minute take (Ogg and DI) and times what STOP costs the message thread: the request
    that hands the save to the worker, or with waitsForSave the old stop that returned once the files were
    saved. The whole save, from the press to the files, is reported as saveMs. */
void timeStopOfTenMinuteTakeWithDi (benchmark::State& state, bool waitsForSave)
{
    const auto second = makeSecondOfBass();

    for (auto _ : state)
    {
        RecordEngine engine;

        if (! recordTenMinutesWithDi (engine, second))
        {
            state.SkipWithError ("the take was not recorded whole");
            return;
        }

        const auto begin = Clock::now();

        if (waitsForSave)
            engine.stopRecording();
        else
            engine.requestStop();

        const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();

        while (engine.isBusy())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const auto saved = std::chrono::duration<double> (Clock::now() - begin).count();

        if (! engine.getOutcome().isSaved)
        {
            state.SkipWithError (engine.getLastError().toRawUTF8());
            return;
        }

        state.SetIterationTime (elapsed);
        state.counters["saveMs"] = saved * 1000.0;

        for (const auto& file : engine.getOutcome().files)
            file.deleteFile();
    }
}

/** The stop the message thread makes now: the save runs on in the background. */
void BM_StopTenMinuteTakeWithDiInTheBackground (benchmark::State& state)
{
    timeStopOfTenMinuteTakeWithDi (state, false);
}

/** Peer: the stop that waited for the save, the same take and files. */
void BM_StopTenMinuteTakeWithDiWaitingPeer (benchmark::State& state)
{
    timeStopOfTenMinuteTakeWithDi (state, true);
}

BENCHMARK (BM_StopTenMinuteTakeWithDiInTheBackground)
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (3)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StopTenMinuteTakeWithDiWaitingPeer)
    ->UseManualTime()
    ->Iterations (1)
    ->Repetitions (3)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    // Takes go to a private Music folder and temporary folder, never the user's.
    auto base = std::string (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "/tmp")
              + "/quorle-record-bench-XXXXXX";
    if (mkdtemp (base.data()) == nullptr)
        return 1;

    const juce::File scratch (base);
    scratch.getChildFile ("home").createDirectory();
    scratch.getChildFile ("tmp").createDirectory();
    setenv ("HOME", scratch.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", scratch.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    scratch.deleteRecursively();
    return 0;
}
