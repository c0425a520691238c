/*
 * Runs one command-line render: it decodes an audio input, passes it through the bass strip
 * processor and writes the result to a file or to standard output, with an optional tuner log.
 * Options, settings, input and output names are all checked first, so most mistakes end the run
 * before a temporary file exists. File output goes to temporary files that replace their targets
 * only after the audio and the log are complete. Errors travel as juce::Result values or messages
 * to fail(), which prints them and supplies the exit status.
 */
#include "tools/RenderCommand.h"

#include "presets/PresetStore.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "tools/AudioFileDecoder.h"
#include "tools/CheckedOutputStream.h"
#include "tools/OfflineRenderer.h"
#include "tools/OutputFormat.h"
#include "tools/ParameterSettings.h"
#include "tools/RenderOptions.h"
#include "tools/ReplacingOutputFile.h"
#include "tools/StandardInputStream.h"
#include "tools/TerminalProgressBar.h"
#include "tools/TunerLog.h"

#include <optional>
#include <sys/stat.h>

namespace
{
constexpr int exitFailure = 1;
// Only the input path is compared with this; whether the output is streamed follows from the
// container that OutputFormat chooses.
constexpr const char* standardStreamName = "-";

juce::File fileFromArgument (const juce::String& path)
{
    // getChildFile returns an absolute path as it stands, so both absolute and relative arguments
    // work.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The input's stream with its size when it is a regular file (else unknownLength), or a reason it cannot be
    read. */
juce::Result openInput (const juce::String& path, std::unique_ptr<juce::InputStream>& stream, juce::int64& totalBytes)
{
    // Set first, so standard input, pipes and devices keep it; only a regular file replaces it
    // below.
    totalBytes = AudioFileDecoder::unknownLength;
    if (path == standardStreamName)
    {
        stream = std::make_unique<StandardInputStream>();
        return juce::Result::ok();
    }

    const auto file = fileFromArgument (path);
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return juce::Result::fail ("no such file");
    // Opening a directory for reading can succeed on POSIX systems and fail only at the first
    // read, so it is refused here with a clear reason.
    if (S_ISDIR (info.st_mode))
        return juce::Result::fail ("it is a directory");

    auto fileStream = std::make_unique<juce::FileInputStream> (file);
    if (! fileStream->openedOk())
        return juce::Result::fail (fileStream->getStatus().getErrorMessage());

    // For a pipe or device st_size does not tell how much can be read, so the size is left
    // unknown.
    if (S_ISREG (info.st_mode))
        totalBytes = (juce::int64) info.st_size;
    stream = std::move (fileStream);
    return juce::Result::ok();
}

/** Writes the tuner log's rows into its temporary file. */
juce::Result writeTunerRows (const ReplacingOutputFile& log, const juce::File& logFile,
                             const juce::MemoryOutputStream& rows)
{
    // FileOutputStream appends to an existing file; the temporary file was created empty, so the
    // rows start at its beginning.
    juce::FileOutputStream stream (log.getTemporaryFile());
    const auto hasWritten = stream.openedOk() && stream.write (rows.getData(), rows.getDataSize());
    // The stream buffers, so a full disk may show only in this flush. The status is therefore
    // tested after it, not just the result of write().
    stream.flush();
    if (! hasWritten || stream.getStatus().failed())
        return juce::Result::fail (
            "writing the tuner log '" + logFile.getFullPathName() + "' failed"
            + (stream.getStatus().failed() ? ": " + stream.getStatus().getErrorMessage() : juce::String()));
    return juce::Result::ok();
}
} // namespace

// The streams are kept by reference and must outlive this object.
RenderCommand::RenderCommand (std::ostream& outStream, std::ostream& errStream, bool shouldShowProgress)
    : out (outStream),
      err (errStream),
      canShowProgress (shouldShowProgress)
{
}

int RenderCommand::fail (const juce::String& message)
{
    // Each CR or LF becomes one space, so a message that quotes a path with a line break still
    // prints as a single line.
    err << "quorle-render: " << message.replaceCharacters ("\r\n", "  ") << std::endl;
    return exitFailure;
}

int RenderCommand::run (const juce::StringArray& args)
{
    RenderOptions options;
    // An empty string from parse means success.
    if (const auto error = RenderOptions::parse (args, options); error.isNotEmpty())
        return fail (error);

    if (options.showHelp || options.showVersion)
    {
        out << (options.showHelp ? RenderOptions::getHelpText() : RenderOptions::getVersionText()) << std::flush;
        return 0;
    }

    QuorleBassStripAudioProcessor processor;

    if (options.listParameters)
    {
        out << ParameterSettings::describeParameters (processor.parameters) << std::flush;
        return 0;
    }

    // The output's format comes from its name and is checked before anything is read or written.
    OutputFormat format;
    if (const auto result = OutputFormat::choose (options.outputPath, options.bitsPerSample, format); result.failed())
        return fail (result.getErrorMessage());
    const auto isStreamedOutput = format.container == OutputFormat::Container::wavStream;

    // Every setting is checked before the state file is read, so a typo fails without touching any file.
    for (const auto& setting : options.parameterSettings)
        if (const auto result = ParameterSettings::checkSetting (processor.parameters, setting); result.failed())
            return fail (result.getErrorMessage());

    // The order sets the priority: the state file first, then the preset, then the single
    // settings, so a later source overrides an earlier one.
    if (options.statePath.isNotEmpty())
        if (const auto result = ParameterSettings::loadStateFile (processor, fileFromArgument (options.statePath));
            result.failed())
            return fail (result.getErrorMessage());

    if (options.presetName.isNotEmpty())
        if (const auto result = PresetStore().load (options.presetName, processor); result.failed())
            return fail (result.getErrorMessage());

    for (const auto& setting : options.parameterSettings)
        ParameterSettings::applySetting (processor.parameters, setting);

    // The log needs the tuner, whatever the state file or a --set said.
    const auto wantsTunerLog = options.tunerLogPath.isNotEmpty();
    // This must follow the settings above, or one of them could turn the tuner off again.
    if (wantsTunerLog)
        processor.parameters.tuner.on.setValueNotifyingHost (1.0f);

    // The tuner's mute silences the speakers while a player tunes; a render, like a take, has the sound.
    processor.parameters.tuner.mute.setValueNotifyingHost (0.0f);

    const auto isStreamedInput = options.inputPath == standardStreamName;
    const auto inputName = isStreamedInput ? juce::String ("standard input") : options.inputPath;
    const auto inputFile = isStreamedInput ? juce::File() : fileFromArgument (options.inputPath);
    std::unique_ptr<AudioFileDecoder> input;
    {
        std::unique_ptr<juce::InputStream> stream;
        juce::int64 totalBytes = AudioFileDecoder::unknownLength;
        auto result = openInput (options.inputPath, stream, totalBytes);
        if (result.wasOk())
            result = AudioFileDecoder::open (std::move (stream), totalBytes, input);
        if (result.failed())
            return fail ("cannot read input '" + inputName + "': " + result.getErrorMessage());
    }

    // An uncompressed file that is shorter than its header says is known to be so before any rendering.
    const auto declaredLength = input->getDeclaredLength();
    const auto availableLength = input->getAvailableLength();
    // Both lengths must be known to compare them. With 480000 samples declared and 240000
    // available the input is short; if either is unknown, rendering goes ahead and the count is
    // checked afterwards.
    const auto isKnownShort = declaredLength != AudioFileDecoder::unknownLength
                           && availableLength != AudioFileDecoder::unknownLength && availableLength < declaredLength;
    if (isKnownShort && ! options.allowTruncated)
        return fail (OfflineRenderer::describeShortInput (inputName, availableLength, declaredLength)
                     + " (--allow-truncated renders what is there)");

    const auto outputFile = isStreamedOutput ? juce::File() : fileFromArgument (options.outputPath);
    // Used only when wantsTunerLog is set, so its value without a log path does not matter.
    const auto tunerLogFile = fileFromArgument (options.tunerLogPath);

    // Both outputs are checked and their temporary files made before the render starts.
    ReplacingOutputFile tunerLogOutput, audioOutput;
    if (wantsTunerLog)
    {
        // Both tests are needed: isSameFile is false for files that do not exist yet, which equal
        // paths catch, while it finds an existing file reached through two different names or
        // links.
        if (! isStreamedOutput
            && (tunerLogFile == outputFile || ReplacingOutputFile::isSameFile (tunerLogFile, outputFile)))
            return fail ("the tuner log '" + tunerLogFile.getFullPathName() + "' is the same file as the output");

        if (const auto result = tunerLogOutput.open (tunerLogFile, inputFile); result.failed())
            return fail ("tuner log: " + result.getErrorMessage());
    }

    // From here on, any early return removes the temporary files through the destructors of the
    // two ReplacingOutputFile objects.
    if (! isStreamedOutput)
        if (const auto result = audioOutput.open (outputFile, inputFile); result.failed())
            return fail (result.getErrorMessage());

    // Shared with the output stream, which sets it when a write fails. It is declared before the
    // stream and the writer so that it outlives both.
    bool hasWriteFailed = false;
    std::unique_ptr<juce::OutputStream> outputStream;
    if (isStreamedOutput)
        outputStream = std::make_unique<CheckedOutputStream> (hasWriteFailed);
    else
        outputStream = std::make_unique<CheckedOutputStream> (
            std::make_unique<juce::FileOutputStream> (audioOutput.getTemporaryFile()), hasWriteFailed);

    // The count comes from the processor and not from the input, as the renderer writes all of the
    // processor's output channels.
    const auto numOutputChannels = processor.getTotalNumOutputChannels();
    auto writer = format.createWriter (std::move (outputStream), input->getSampleRate(), numOutputChannels);
    if (writer == nullptr)
        return fail ("cannot write " + format.describe() + " at " + juce::String (input->getSampleRate()) + " Hz with "
                     + juce::String (numOutputChannels) + " channels");

    // The rows wait in memory (about a megabyte per hour of input) until the audio is complete.
    juce::MemoryOutputStream tunerRows;
    std::optional<TunerLog> tunerLog;
    // Stays empty without a log, which tells the renderer that there is nothing to call after a
    // block.
    OfflineRenderer::BlockCallback logTuner;
    if (wantsTunerLog)
    {
        tunerLog.emplace (tunerRows, input->getSampleRate(), std::numeric_limits<juce::int64>::max());
        // Runs after each processBlock call with a running total: blocks of 512 samples give 512,
        // 1024, 1536. The captured references stay valid because render() returns before any of
        // these locals goes away.
        logTuner = [&] (juce::int64 inputSamplesProcessed)
        {
            tunerLog->update (inputSamplesProcessed, processor.tunerFrequency.load (std::memory_order_relaxed),
                              processor.parameters.tuner.referenceHz.get());
        };
    }

    std::optional<TerminalProgressBar> progressBar;
    if (canShowProgress && ! options.isQuiet)
        progressBar.emplace (err);

    // The render's dry path is not delayed: --align removes the downtune's delay only while it is on.
    OfflineRenderer renderer (processor, options.blockSize, options.alignLatency,
                              [&processor] { return processor.outputDelaySamples(); });
    auto result = renderer.render (
        *input, inputName, *writer, options.allowTruncated,
        [&] (double fraction)
        {
            if (progressBar)
                progressBar->update (fraction);
        },
        logTuner);
    // Ends the bar before a warning or an error is printed to the same stream.
    progressBar.reset();

    // The writer writes its last bytes and fixes its header as it goes.
    writer.reset();
    // Checked only once the writer is gone, since its final writes can fail too. An earlier render
    // error is kept, as it is the more direct cause.
    if (result.wasOk() && hasWriteFailed)
        result = juce::Result::fail (isStreamedOutput ? "writing to standard output failed"
                                                      : "writing '" + outputFile.getFullPathName() + "' failed");

    // Done before either commit, so a log that cannot be written leaves the existing audio file
    // untouched as well.
    if (result.wasOk() && wantsTunerLog)
        result = writeTunerRows (tunerLogOutput, tunerLogFile, tunerRows);

    if (result.wasOk())
    {
        // With two files, both go through commitAll together. Streamed audio without a log has
        // nothing to commit, and after a failure the temporary files are discarded.
        if (isStreamedOutput && wantsTunerLog)
            result = tunerLogOutput.commit();
        else if (wantsTunerLog)
            result = ReplacingOutputFile::commitAll ({ &audioOutput, &tunerLogOutput });
        else if (! isStreamedOutput)
            result = audioOutput.commit();
    }

    if (result.wasOk() && options.allowTruncated)
    {
        // The count actually read is used, because a shortfall may show only while decoding. If
        // 480000 samples were declared and 240000 read, the first warning appears; damage is
        // reported only when no shortfall against a declared length was found.
        const auto numRead = renderer.getInputSamplesRead();
        if (declaredLength != AudioFileDecoder::unknownLength && numRead < declaredLength)
            err << "quorle-render: warning: "
                << OfflineRenderer::describeShortInput (inputName, numRead, declaredLength)
                << "; rendered what it holds" << std::endl;
        else if (input->getDamage().isNotEmpty())
            err << "quorle-render: warning: " << inputName << " is damaged after " << numRead << " samples ("
                << input->getDamage() << "); rendered what it holds" << std::endl;
    }

    return result.wasOk() ? 0 : fail (result.getErrorMessage());
}
