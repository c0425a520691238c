#include "tools/RenderCommand.h"

#include "processor/QuorleBassStripAudioProcessor.h"
#include "tools/OfflineRenderer.h"
#include "tools/ParameterSettings.h"
#include "tools/RenderOptions.h"
#include "tools/ReplacingOutputFile.h"
#include "tools/TerminalProgressBar.h"

#include <optional>

namespace
{
constexpr int exitFailure = 1;

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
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
        out << ParameterSettings::describeParameters (processor) << std::flush;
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

    const auto inputFile = fileFromArgument (options.inputPath);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (inputFile.existsAsFile() ? formats.createReaderFor (inputFile)
                                                                              : nullptr);
    if (reader == nullptr)
        return fail ("cannot read input '" + options.inputPath + "': "
                     + (inputFile.existsAsFile() ? "not a WAV, AIFF, FLAC or Ogg Vorbis file" : "no such file"));

    ReplacingOutputFile output;
    if (const auto result = output.open (fileFromArgument (options.outputPath), inputFile); result.failed())
        return fail (result.getErrorMessage());

    std::optional<TerminalProgressBar> progressBar;
    if (canShowProgress && ! options.isQuiet)
        progressBar.emplace (err);

    OfflineRenderer renderer (processor, options.blockSize, options.alignLatency);
    auto result = renderer.render (*reader, output.getTemporaryFile(),
                                   [&] (double fraction)
                                   {
                                       if (progressBar)
                                           progressBar->update (fraction);
                                   });
    progressBar.reset();

    if (result.wasOk())
        result = output.commit();

    return result.wasOk() ? 0 : fail (result.getErrorMessage());
}
