#include "tools/RenderCommand.h"

#include "processor/ParameterIds.h"
#include "processor/QuorleBassStripAudioProcessor.h"
#include "tools/OfflineRenderer.h"
#include "tools/ParameterSettings.h"
#include "tools/RenderOptions.h"
#include "tools/ReplacingOutputFile.h"
#include "tools/TerminalProgressBar.h"
#include "tools/TunerLog.h"

#include <optional>

namespace
{
constexpr int exitFailure = 1;

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** Fails early, before a long render, when the tuner log could not be written later. Only one replacing file may
    be open at a time (its termination cleanup knows one), so this one is opened and discarded again. */
juce::Result checkTunerLogTarget (const juce::File& logFile, const juce::File& inputFile, const juce::File& outputFile)
{
    if (logFile == outputFile || ReplacingOutputFile::isSameFile (logFile, outputFile))
        return juce::Result::fail ("the tuner log '" + logFile.getFullPathName() + "' is the same file as the output");

    ReplacingOutputFile probe;
    const auto result = probe.open (logFile, inputFile);
    return result.wasOk() ? result : juce::Result::fail ("tuner log: " + result.getErrorMessage());
}

juce::Result writeTunerLog (const juce::File& logFile, const juce::File& inputFile,
                            const juce::MemoryOutputStream& rows)
{
    ReplacingOutputFile output;
    if (const auto result = output.open (logFile, inputFile); result.failed())
        return juce::Result::fail ("tuner log: " + result.getErrorMessage());

    {
        juce::FileOutputStream stream (output.getTemporaryFile());
        const auto hasWritten = stream.openedOk() && stream.write (rows.getData(), rows.getDataSize());
        stream.flush();
        if (! hasWritten || stream.getStatus().failed())
            return juce::Result::fail ("writing the tuner log '" + logFile.getFullPathName() + "' failed");
    }

    return output.commit();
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

int RenderCommand::run (const juce::StringArray& args)
{
    RenderOptions options;
    if (const auto error = RenderOptions::parse (args, options); error.isNotEmpty())
        return fail (error);

    if (options.showHelp)
    {
        out << RenderOptions::getHelpText() << std::flush;
        return 0;
    }

    QuorleBassStripAudioProcessor processor;

    if (options.listParameters)
    {
        out << ParameterSettings::describeParameters (processor.parameters) << std::flush;
        return 0;
    }

    // Every setting is checked before the state file is read, so a typo fails without touching any file.
    for (const auto& setting : options.parameterSettings)
        if (const auto result = ParameterSettings::checkSetting (processor, setting); result.failed())
            return fail (result.getErrorMessage());

    if (options.statePath.isNotEmpty())
        if (const auto result = ParameterSettings::loadStateFile (processor, fileFromArgument (options.statePath));
            result.failed())
            return fail (result.getErrorMessage());

    for (const auto& setting : options.parameterSettings)
        ParameterSettings::applySetting (processor, setting);

    // The log needs the tuner, whatever the state file or a --set said.
    const auto wantsTunerLog = options.tunerLogPath.isNotEmpty();
    if (wantsTunerLog)
        if (auto* tunerOn = processor.apvts.getParameter (ParameterIds::tunerOn))
            tunerOn->setValueNotifyingHost (1.0f);

    const auto inputFile = fileFromArgument (options.inputPath);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (inputFile.existsAsFile() ? formats.createReaderFor (inputFile)
                                                                              : nullptr);
    if (reader == nullptr)
        return fail ("cannot read input '" + options.inputPath + "': "
                     + (inputFile.existsAsFile() ? "not a WAV, AIFF, FLAC or Ogg Vorbis file" : "no such file"));

    const auto outputFile = fileFromArgument (options.outputPath);
    const auto tunerLogFile = fileFromArgument (options.tunerLogPath);
    if (wantsTunerLog)
        if (const auto result = checkTunerLogTarget (tunerLogFile, inputFile, outputFile); result.failed())
            return fail (result.getErrorMessage());

    ReplacingOutputFile output;
    if (const auto result = output.open (outputFile, inputFile); result.failed())
        return fail (result.getErrorMessage());

    // The rows wait in memory (about a megabyte per hour of input) until the audio is in place.
    juce::MemoryOutputStream tunerRows;
    std::optional<TunerLog> tunerLog;
    OfflineRenderer::BlockCallback logTuner;
    if (wantsTunerLog)
    {
        tunerLog.emplace (tunerRows, reader->sampleRate, reader->lengthInSamples);
        logTuner = [&] (juce::int64 samplesProcessed)
        { tunerLog->update (samplesProcessed, processor.tunerFrequency.load (std::memory_order_relaxed)); };
    }

    std::optional<TerminalProgressBar> progressBar;
    if (canShowProgress && ! options.isQuiet)
        progressBar.emplace (err);

    OfflineRenderer renderer (processor, options.blockSize, options.alignLatency);
    auto result = renderer.render (
        *reader, output.getTemporaryFile(),
        [&] (double fraction)
        {
            if (progressBar)
                progressBar->update (fraction);
        },
        logTuner);
    progressBar.reset();

    if (result.wasOk())
        result = output.commit();

    if (result.wasOk() && wantsTunerLog)
        result = writeTunerLog (tunerLogFile, inputFile, tunerRows);

    return result.wasOk() ? 0 : fail (result.getErrorMessage());
}
