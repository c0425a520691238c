/*
 * Gives the render tests two ways to produce the same audio, so they can compare them: running the
 * tool's binary as a child process, and running the processor inside the test. Test signals are
 * synthesised and written to a scratch folder, and the child is spawned with that folder as its
 * working folder and home. Its exit code, output and resource use come back in a RunResult. The
 * blocking runs and the start-then-wait pair share ChildCommand for spawning and waitForChild for
 * reaping.
 */
#include "RenderToolSupport.h"

#include "processor/QuorleBassStripAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace RenderToolSupport
{
ScratchFolder::ScratchFolder()
{
    // createTempFile only picks an unused path in the temp folder and creates nothing, so the name
    // is free to become a folder.
    folder = juce::File::createTempFile ("quorle-render-test");
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

// Synthesises a repeatable signal: the same arguments, seed included, give the same samples. Every
// half second a new decaying pluck starts, its pitch cycling through 41.2, 82.4 and 123.6 Hz. At
// 48 kHz a pluck lasts 24000 samples, so sample 50000 is in pluck 2, 2000 samples in, at 123.6 Hz.
juce::AudioBuffer<float> makeBassSignal (int numChannels, int numSamples, double sampleRate, int seed)
{
    std::mt19937 random ((unsigned int) seed);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    const auto pluckLength = (int) (0.5 * sampleRate);

    juce::AudioBuffer<float> audio (numChannels, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) (i % pluckLength) / sampleRate;
        const auto frequencyHz = 41.2 * (1 + (i / pluckLength) % 3);
        const auto pluck = 0.6 * std::exp (-4.0 * t)
                         * (0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * t)
                            + 0.2 * std::sin (4.0 * juce::MathConstants<double>::pi * frequencyHz * t));
        // Channels after the first carry the pluck at half level. Noise is drawn per channel
        // within each sample, so changing the channel count also changes the noise in channel 0.
        for (int ch = 0; ch < numChannels; ++ch)
            audio.setSample (ch, i, (float) pluck * (ch == 0 ? 1.0f : 0.5f) + noise (random));
    }

    return audio;
}

// The assertions return from this function only; a caller carries on after a failure, with the
// test already marked as failed.
void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                     int bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr) << file.getFullPathName();

    // A JUCE output stream on an existing file starts at its end, so old content has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);

    // Ogg ignores the requested bit depth: it is written as 16 bits with quality index 5.
    const auto isOgg = file.hasFileExtension ("ogg");
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(),
                                 isOgg ? 16 : bitsPerSample, {}, isOgg ? 5 : 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    // The writer owns the stream once it has been created. Until that is confirmed the unique_ptr
    // keeps it, so a failed creation does not leak it.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

DecodedFile readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    DecodedFile decoded;
    // A missing or undecodable file yields a default DecodedFile, not a test failure here.
    if (reader == nullptr)
        return decoded;

    decoded.sampleRate = reader->sampleRate;
    decoded.bitsPerSample = reader->bitsPerSample;
    decoded.usesFloatingPointData = reader->usesFloatingPointData;
    decoded.formatName = reader->getFormatName();
    decoded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&decoded.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return decoded;
}

// Renders offline in blocks of blockSize. The output has two channels whatever the input has:
// input channel 0 goes into the first and the second starts silent.
juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                          const std::function<void (juce::AudioProcessor&)>& setUp)
{
    QuorleBassStripAudioProcessor processor;
    // Parameters are set before prepareToPlay, so the processor is prepared with them already in
    // place.
    if (setUp)
        setUp (processor);

    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (2, input.getNumSamples());
    output.clear();
    output.copyFrom (0, 0, input, 0, 0, input.getNumSamples());

    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // The block refers to output's own memory, so processing happens in place. The last block
        // may be shorter: 12000 samples in blocks of 512 give 23 full blocks and one of 224.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                        juce::jmin (blockSize, output.getNumSamples() - start));
        processor.processBlock (block, midi);
    }

    return output;
}

// Takes the value in the parameter's own units and normalises it through its range. An unknown ID
// fails the test.
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged->getParameterID() == id)
            return ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));

    FAIL() << "no parameter " << id;
}

// Compares bytes, not numbers, so 0.0 and -0.0 differ while NaNs with equal bits match.
bool isBitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples())
            != 0)
            return false;

    return true;
}

namespace
{
/** The child's argument and environment lists, kept alive while it is spawned. */
struct ChildCommand
{
    // For the shell, args should hold one command string, since sh takes anything after it as $0
    // and the positional parameters. The CPU limit applies only to the direct form.
    ChildCommand (const juce::StringArray& args, const juce::File& workingFolder, bool isShell = false)
    {
        if (isShell)
        {
            argStrings = { "/bin/sh", "-c" };
        }
        else
        {
            // prlimit sets the limit and then becomes the binary, so the process ID is the binary's.
            argStrings = { "/usr/bin/prlimit", "--cpu=" + std::to_string (cpuLimitSeconds), "--", QUORLE_RENDER_PATH };
        }
        for (const auto& arg : args)
            argStrings.push_back (arg.toStdString());

        // The user's config folder follows HOME too, so the tool never sees the real user's presets.
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (std::strncmp (*entry, "HOME=", 5) != 0 && std::strncmp (*entry, "TMPDIR=", 7) != 0
                && std::strncmp (*entry, "XDG_CONFIG_HOME=", 16) != 0)
                envStrings.emplace_back (*entry);
        // The inherited entries were dropped above so that these are the only ones.
        // XDG_CONFIG_HOME stays unset.
        envStrings.push_back ("HOME=" + workingFolder.getFullPathName().toStdString());
        envStrings.push_back ("TMPDIR=" + workingFolder.getFullPathName().toStdString());
        envStrings.push_back (std::string ("QUORLE_RENDER=") + QUORLE_RENDER_PATH);

        // The pointers lead into the strings' own buffers, so they are taken only once both lists
        // are complete; a later push_back could move the strings. For the same reason a copy of
        // this object would point into the original.
        for (auto* strings : { &argStrings, &envStrings })
        {
            auto& pointers = strings == &argStrings ? argv : envp;
            for (auto& s : *strings)
                pointers.push_back (s.data());
            pointers.push_back (nullptr);
        }
    }

    /** Spawns the child in `workingFolder` with the given file actions; returns its process ID or -1. */
    pid_t spawn (const juce::File& workingFolder, const posix_spawn_file_actions_t& actions)
    {
        // posix_spawn has no way to change the working folder, so the parent does it around the call.
        const auto previousFolder = juce::File::getCurrentWorkingDirectory();
        // The working folder belongs to the whole process, so other threads see the change until
        // it is restored.
        workingFolder.setAsCurrentWorkingDirectory();
        pid_t pid = -1;
        const auto error = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        previousFolder.setAsCurrentWorkingDirectory();
        return error == 0 ? pid : -1;
    }

    std::vector<std::string> argStrings, envStrings;
    std::vector<char*> argv, envp;
};
} // namespace

namespace
{
// Reaps the child, so it works once per process ID; a failed wait gives -1. A child killed by a
// signal gives 128 plus its number, so SIGKILL (9) reads as 137.
int waitForChild (int processId, RunResult* usage)
{
    int status = 0;
    struct rusage resources
    {
    };
    if (::wait4 (processId, &status, 0, &resources) != processId)
        return -1;

    if (usage != nullptr)
    {
        // User and system time are added: 1.25 s and 0.5 s give 1.75.
        usage->cpuSeconds = (double) (resources.ru_utime.tv_sec + resources.ru_stime.tv_sec)
                          + 1.0e-6 * (double) (resources.ru_utime.tv_usec + resources.ru_stime.tv_usec);
        // Linux reports ru_maxrss in kibibytes.
        usage->peakMemoryBytes = (juce::int64) resources.ru_maxrss * 1024;
    }

    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
} // namespace

int waitForRenderTool (int processId)
{
    return waitForChild (processId, nullptr);
}

// Returns without waiting, with the child's ID or -1. The caller passes the ID to
// waitForRenderTool, or the finished child remains a zombie.
int startRenderTool (const juce::StringArray& args, const juce::File& workingFolder)
{
    ChildCommand command (args, workingFolder);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    for (auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);

    const auto pid = command.spawn (workingFolder, actions);
    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

namespace
{
RunResult runChild (const juce::StringArray& args, const juce::File& workingFolder, bool stderrOnTerminal, bool isShell)
{
    // The captures lie beside the working folder, so they don't appear among the tool's own files.
    // Their names derive from the folder's, so two runs in one folder must not overlap.
    const auto outFile = workingFolder.getSiblingFile (workingFolder.getFileName() + ".stdout");
    const auto errFile = workingFolder.getSiblingFile (workingFolder.getFileName() + ".stderr");
    ChildCommand command (args, workingFolder, isShell);

    int master = -1, slave = -1;
    if (stderrOnTerminal && ::openpty (&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrOnTerminal)
    {
        posix_spawn_file_actions_adddup2 (&actions, slave, STDERR_FILENO);
        // The child needs only the slave side; the master is for the parent to read.
        posix_spawn_file_actions_addclose (&actions, master);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    const auto pid = command.spawn (workingFolder, actions);
    posix_spawn_file_actions_destroy (&actions);

    RunResult result;
    // The order matters: the parent's slave copy must be closed or the read would never end, and
    // draining comes before the wait because a full terminal buffer would block the child.
    if (stderrOnTerminal)
    {
        ::close (slave);
        // Drain the terminal while the child runs; read fails with EIO once the child's side is closed.
        std::vector<char> chunk (4096);
        for (;;)
        {
            const auto n = pid > 0 ? ::read (master, chunk.data(), chunk.size()) : -1;
            if (n <= 0)
                break;
            result.err += juce::String::fromUTF8 (chunk.data(), (int) n);
        }
        ::close (master);
    }

    if (pid <= 0)
        return result;

    // Waiting first ensures the capture files are complete when they are loaded.
    result.exitCode = waitForChild (pid, &result);
    result.out = outFile.loadFileAsString();
    if (! stderrOnTerminal)
        result.err = errFile.loadFileAsString();

    outFile.deleteFile();
    errFile.deleteFile();
    return result;
}
} // namespace

RunResult runRenderTool (const juce::StringArray& args, const juce::File& workingFolder, bool stderrOnTerminal)
{
    return runChild (args, workingFolder, stderrOnTerminal, false);
}

RunResult runShell (const juce::String& command, const juce::File& workingFolder)
{
    return runChild ({ command }, workingFolder, false, true);
}
} // namespace RenderToolSupport
