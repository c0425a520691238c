#include "render/RenderCommand.h"

#include "presets/PresetStore.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "render/AudioFileDecoder.h"
#include "render/CheckedOutputStream.h"
#include "render/OfflineRenderer.h"
#include "render/OutputFormat.h"
#include "render/ParameterSettings.h"
#include "render/RenderOptions.h"
#include "render/ReplacingOutputFile.h"
#include "render/StandardInputStream.h"
#include "render/TerminalProgressBar.h"
#include "render/TunerLog.h"

#include <optional>
#include <sys/stat.h>

namespace
{
constexpr int exitFailure = 1;
constexpr const char* standardStreamName = "-";

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The input's stream with its size when it is a regular file (else unknownLength), or a reason it cannot be
    read. */
juce::Result openInput (const juce::String& path, std::unique_ptr<juce::InputStream>& stream, juce::int64& totalBytes)
{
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
    if (S_ISDIR (info.st_mode))
        return juce::Result::fail ("it is a directory");

    auto fileStream = std::make_unique<juce::FileInputStream> (file);
    if (! fileStream->openedOk())
        return juce::Result::fail (fileStream->getStatus().getErrorMessage());

    if (S_ISREG (info.st_mode))
        totalBytes = (juce::int64) info.st_size;
    stream = std::move (fileStream);
    return juce::Result::ok();
}

/** Every setting is checked before the state file is read, so a typo fails without touching any file; then the
    state file, the preset and the settings apply in that order, and the tuner is set as the render needs it. */
juce::Result configureProcessor (QuorleBassStripAudioProcessor& processor, const RenderOptions& options)
{
    for (const auto& setting : options.parameterSettings)
        if (const auto result = ParameterSettings::checkSetting (processor.parameters, setting); result.failed())
            return result;

    if (options.statePath.isNotEmpty())
        if (const auto result = ParameterSettings::loadStateFile (processor, fileFromArgument (options.statePath));
            result.failed())
            return result;

    if (options.presetName.isNotEmpty())
        if (const auto result = PresetStore().load (options.presetName, processor); result.failed())
            return result;

    for (const auto& setting : options.parameterSettings)
        ParameterSettings::applySetting (processor.parameters, setting);

    // The log needs the tuner, whatever the state file or a --set said.
    if (options.tunerLogPath.isNotEmpty())
        processor.parameters.tuner.on.setValueNotifyingHost (1.0f);

    // The tuner's mute silences the speakers while a player tunes; a render, like a take, has the sound.
    processor.parameters.tuner.mute.setValueNotifyingHost (0.0f);

    return juce::Result::ok();
}

/** The decoded input, the name messages give it and the file the outputs must not replace (none for standard
    input). */
struct RenderInput
{
    juce::String name;
    juce::File file;
    std::unique_ptr<AudioFileDecoder> decoder;
};

juce::Result openRenderInput (const juce::String& path, RenderInput& input)
{
    const auto isStreamedInput = path == standardStreamName;
    input.name = isStreamedInput ? juce::String ("standard input") : path;
    input.file = isStreamedInput ? juce::File() : fileFromArgument (path);

    std::unique_ptr<juce::InputStream> stream;
    juce::int64 totalBytes = AudioFileDecoder::unknownLength;
    auto result = openInput (path, stream, totalBytes);
    if (result.wasOk())
        result = AudioFileDecoder::open (std::move (stream), totalBytes, input.decoder);
    if (result.failed())
        return juce::Result::fail ("cannot read input '" + input.name + "': " + result.getErrorMessage());
    return juce::Result::ok();
}

/** An uncompressed file that is shorter than its header says is known to be so before any rendering. */
juce::Result checkInputLength (const RenderInput& input, bool allowTruncated)
{
    const auto declaredLength = input.decoder->getDeclaredLength();
    const auto availableLength = input.decoder->getAvailableLength();
    const auto isKnownShort = declaredLength != AudioFileDecoder::unknownLength
                           && availableLength != AudioFileDecoder::unknownLength && availableLength < declaredLength;
    if (isKnownShort && ! allowTruncated)
        return juce::Result::fail (OfflineRenderer::describeShortInput (input.name, availableLength, declaredLength)
                                   + " (--allow-truncated renders what is there)");
    return juce::Result::ok();
}

/** The tuner's readings over the render as log rows, which wait in memory (about a megabyte per hour of input)
    until the audio is complete. */
class TunerRows
{
public:
    TunerRows (const QuorleBassStripAudioProcessor& processorToRead, double sampleRateHz)
        : processor (processorToRead),
          log (rows, sampleRateHz, std::numeric_limits<juce::int64>::max())
    {
    }

    /** Called after every processed block. */
    void update (juce::int64 inputSamplesProcessed)
    {
        log.update (inputSamplesProcessed, processor.tunerFrequency.load (std::memory_order_relaxed),
                    processor.parameters.tuner.referenceHz.get());
    }

    const juce::MemoryOutputStream& getRows() const noexcept { return rows; }

private:
    const QuorleBassStripAudioProcessor& processor;
    juce::MemoryOutputStream rows;
    TunerLog log;
};

/** The audio output and the optional tuner log: both are checked and their temporary files made before the render
    starts, and they replace their targets only once everything is written. */
class RenderOutputs
{
public:
    RenderOutputs (const RenderOptions& options, const OutputFormat& formatToWrite)
        : format (formatToWrite),
          isStreamed (format.container == OutputFormat::Container::wavStream),
          wantsTunerLog (options.tunerLogPath.isNotEmpty()),
          audioFile (isStreamed ? juce::File() : fileFromArgument (options.outputPath)),
          tunerLogFile (fileFromArgument (options.tunerLogPath))
    {
    }

    /** Checks both targets against each other and against the input, and makes their temporary files. */
    juce::Result open (const juce::File& inputFile)
    {
        if (wantsTunerLog)
        {
            if (! isStreamed
                && (tunerLogFile == audioFile || ReplacingOutputFile::isSameFile (tunerLogFile, audioFile)))
                return juce::Result::fail ("the tuner log '" + tunerLogFile.getFullPathName()
                                           + "' is the same file as the output");

            if (const auto result = tunerLogOutput.open (tunerLogFile, inputFile); result.failed())
                return juce::Result::fail ("tuner log: " + result.getErrorMessage());
        }

        if (! isStreamed)
            if (const auto result = audioOutput.open (audioFile, inputFile); result.failed())
                return result;

        return juce::Result::ok();
    }

    /** The writer into standard output or the audio's temporary file; it must be handed back to finish(). */
    juce::Result createWriter (double sampleRateHz, int numChannels, std::unique_ptr<juce::AudioFormatWriter>& writer)
    {
        std::unique_ptr<juce::OutputStream> stream;
        if (isStreamed)
            stream = std::make_unique<CheckedOutputStream> (hasWriteFailed);
        else
            stream = std::make_unique<CheckedOutputStream> (
                std::make_unique<juce::FileOutputStream> (audioOutput.getTemporaryFile()), hasWriteFailed);

        writer = format.createWriter (std::move (stream), sampleRateHz, numChannels);
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + format.describe() + " at " + juce::String (sampleRateHz)
                                       + " Hz with " + juce::String (numChannels) + " channels");
        return juce::Result::ok();
    }

    /** Closes the writer, writes the tuner log and, when the render and every write succeeded, replaces the
        targets. */
    juce::Result finish (juce::Result renderResult, std::unique_ptr<juce::AudioFormatWriter> writer,
                         const TunerRows* tunerRows)
    {
        // The writer writes its last bytes and fixes its header as it goes.
        writer.reset();
        auto result = renderResult;
        if (result.wasOk() && hasWriteFailed)
            result = juce::Result::fail (isStreamed ? "writing to standard output failed"
                                                    : "writing '" + audioFile.getFullPathName() + "' failed");

        if (result.wasOk() && tunerRows != nullptr)
            result = writeTunerRows (tunerRows->getRows());

        if (result.failed())
            return result;
        if (isStreamed && wantsTunerLog)
            return tunerLogOutput.commit();
        if (wantsTunerLog)
            return ReplacingOutputFile::commitAll ({ &audioOutput, &tunerLogOutput });
        if (! isStreamed)
            return audioOutput.commit();
        return juce::Result::ok();
    }

private:
    juce::Result writeTunerRows (const juce::MemoryOutputStream& rows)
    {
        juce::FileOutputStream stream (tunerLogOutput.getTemporaryFile());
        const auto hasWritten = stream.openedOk() && stream.write (rows.getData(), rows.getDataSize());
        stream.flush();
        if (! hasWritten || stream.getStatus().failed())
            return juce::Result::fail (
                "writing the tuner log '" + tunerLogFile.getFullPathName() + "' failed"
                + (stream.getStatus().failed() ? ": " + stream.getStatus().getErrorMessage() : juce::String()));
        return juce::Result::ok();
    }

    const OutputFormat& format;
    bool isStreamed, wantsTunerLog;
    juce::File audioFile, tunerLogFile;
    ReplacingOutputFile tunerLogOutput, audioOutput;
    // Outlives the writer, whose stream sets it.
    bool hasWriteFailed = false;
};

/** Streams the input through the processor into the writer, with a progress bar on `progressStream` when there is
    one; `numSamplesRead` is how much of the input was rendered. */
juce::Result renderAudio (QuorleBassStripAudioProcessor& processor, const RenderOptions& options, RenderInput& input,
                          juce::AudioFormatWriter& writer, TunerRows* tunerRows, std::ostream* progressStream,
                          juce::int64& numSamplesRead)
{
    std::optional<TerminalProgressBar> progressBar;
    if (progressStream != nullptr)
        progressBar.emplace (*progressStream);

    OfflineRenderer::BlockCallback logTuner;
    if (tunerRows != nullptr)
        logTuner = [tunerRows] (juce::int64 inputSamplesProcessed) { tunerRows->update (inputSamplesProcessed); };

    // The render's dry path is not delayed: --align removes the downtune's delay only while it is on.
    OfflineRenderer renderer (processor, options.blockSize, options.alignLatency,
                              [&processor] { return processor.outputDelaySamples(); });
    const auto result = renderer.render (
        *input.decoder, input.name, writer, options.allowTruncated,
        [&] (double fraction)
        {
            if (progressBar)
                progressBar->update (fraction);
        },
        logTuner);
    numSamplesRead = renderer.getInputSamplesRead();
    return result;
}

/** With --allow-truncated, says when less was rendered than the input declares or the input was damaged. */
void warnAboutTruncation (std::ostream& err, const RenderInput& input, juce::int64 numSamplesRead)
{
    const auto declaredLength = input.decoder->getDeclaredLength();
    if (declaredLength != AudioFileDecoder::unknownLength && numSamplesRead < declaredLength)
        err << "quorle-render: warning: "
            << OfflineRenderer::describeShortInput (input.name, numSamplesRead, declaredLength)
            << "; rendered what it holds" << std::endl;
    else if (input.decoder->getDamage().isNotEmpty())
        err << "quorle-render: warning: " << input.name << " is damaged after " << numSamplesRead << " samples ("
            << input.decoder->getDamage() << "); rendered what it holds" << std::endl;
}
} // namespace

RenderCommand::RenderCommand (std::ostream& outStream, std::ostream& errStream, bool shouldShowProgress)
    : out (outStream),
      err (errStream),
      canShowProgress (shouldShowProgress)
{
}

int RenderCommand::fail (const juce::String& message)
{
    err << "quorle-render: " << message.replaceCharacters ("\r\n", "  ") << std::endl;
    return exitFailure;
}

int RenderCommand::print (const juce::String& text)
{
    out << text << std::flush;
    return 0;
}

int RenderCommand::run (const juce::StringArray& args)
{
    RenderOptions options;
    if (const auto error = RenderOptions::parse (args, options); error.isNotEmpty())
        return fail (error);

    if (options.showHelp || options.showVersion)
        return print (options.showHelp ? RenderOptions::getHelpText() : RenderOptions::getVersionText());

    QuorleBassStripAudioProcessor processor;
    if (options.listParameters)
        return print (ParameterSettings::describeParameters (processor.parameters));

    // The output's format comes from its name and is checked before anything is read or written.
    OutputFormat format;
    if (const auto result = OutputFormat::choose (options.outputPath, options.bitsPerSample, format); result.failed())
        return fail (result.getErrorMessage());

    if (const auto result = configureProcessor (processor, options); result.failed())
        return fail (result.getErrorMessage());

    RenderInput input;
    if (const auto result = openRenderInput (options.inputPath, input); result.failed())
        return fail (result.getErrorMessage());

    if (const auto result = checkInputLength (input, options.allowTruncated); result.failed())
        return fail (result.getErrorMessage());

    RenderOutputs outputs (options, format);
    if (const auto result = outputs.open (input.file); result.failed())
        return fail (result.getErrorMessage());

    const auto sampleRateHz = input.decoder->getSampleRate();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (const auto result = outputs.createWriter (sampleRateHz, processor.getTotalNumOutputChannels(), writer);
        result.failed())
        return fail (result.getErrorMessage());

    std::optional<TunerRows> tunerRows;
    if (options.tunerLogPath.isNotEmpty())
        tunerRows.emplace (processor, sampleRateHz);
    auto* const tunerRowsOrNull = tunerRows ? &*tunerRows : nullptr;

    juce::int64 numSamplesRead = 0;
    auto result = renderAudio (processor, options, input, *writer, tunerRowsOrNull,
                               canShowProgress && ! options.isQuiet ? &err : nullptr, numSamplesRead);
    result = outputs.finish (result, std::move (writer), tunerRowsOrNull);

    if (result.wasOk() && options.allowTruncated)
        warnAboutTruncation (err, input, numSamplesRead);

    return result.wasOk() ? 0 : fail (result.getErrorMessage());
}
