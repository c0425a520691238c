/*
 * Turns the argument list into a filled RenderOptions, or into a message for the user. One
 * left-to-right pass sorts each argument into a positional name or an option, and two lookup
 * tables map option names to the members they fill, so the loop needs no branch for each switch or
 * text option. An empty string means success, and the first error ends the parse. Rules that span
 * several arguments are checked after the loop, once every option has been seen. Parameter
 * settings are only collected here; RenderCommand checks and applies them later.
 */
#include "render/RenderOptions.h"

#include "render/StrictNumberParsing.h"

#include <utility>

namespace
{
/** A yes-or-no member of the options. */
using Switch = bool RenderOptions::*;

/** The switch an option without a value turns on, under each of its names; nullptr for another option. */
Switch switchNamed (const juce::String& name)
{
    static const std::pair<const char*, Switch> switches[] = {
        { "--help", &RenderOptions::showHelp },       { "-h", &RenderOptions::showHelp },
        { "--version", &RenderOptions::showVersion }, { "--allow-truncated", &RenderOptions::allowTruncated },
        { "--list", &RenderOptions::listParameters }, { "--align", &RenderOptions::alignLatency },
        { "--quiet", &RenderOptions::isQuiet },       { "-q", &RenderOptions::isQuiet },
    };

    for (const auto& [switchName, member] : switches)
        if (name == switchName)
            return member;

    // A null member pointer tests false even against the first member of the class, so parse() can
    // use the result directly as its condition.
    return nullptr;
}

/** An option that takes a text which may not be empty, the member it fills and what the text names. */
struct TextOption
{
    const char* name;
    juce::String RenderOptions::*member;
    // Completes the message for an empty value: "--state=" gives "option --state needs a file
    // name".
    const char* valueName;
};

/** The text option of this name; nullptr for another option. */
const TextOption* textOptionNamed (const juce::String& name)
{
    // Static because the caller gets a pointer into this table, which must outlive the call.
    static const TextOption textOptions[] = {
        { "--state", &RenderOptions::statePath, "a file name" },
        { "--preset", &RenderOptions::presetName, "a preset name" },
        { "--tuner-log", &RenderOptions::tunerLogPath, "a file name" },
    };

    for (const auto& option : textOptions)
        if (name == option.name)
            return &option;

    return nullptr;
}
} // namespace

juce::String RenderOptions::parse (const juce::StringArray& args, RenderOptions& result)
{
    // Clears whatever the caller's object held, so options that are not given keep their defaults
    // and repeated --set values do not pile up across calls.
    result = {};
    juce::StringArray positional;
    bool optionsEnded = false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        // A lone "-" counts as a name because it stands for standard input or output. After "--"
        // even a name with a leading dash is positional, as in "-- -take.wav out.wav".
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            positional.add (arg);
            continue;
        }

        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // Both "--block 64" and "--block=64" are accepted.
        auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        // Only the first '=' separates name from value, so "--set=drive=12" gives the name "--set"
        // and the value "drive=12".
        const bool hasInlineValue = arg.containsChar ('=');
        auto takeValue = [&] (juce::String& value) -> juce::String
        {
            // An inline value may be empty and is not an error here; the text options reject it
            // themselves.
            if (hasInlineValue)
            {
                value = arg.fromFirstOccurrenceOf ("=", false, false);
                return {};
            }

            if (i + 1 >= args.size())
                return "option " + name + " needs a value";

            // Moves the loop's own index on, so the value is not parsed again as an argument. It
            // is taken even if it starts with a dash: "--state --quiet" names a file called
            // "--quiet".
            value = args[++i];
            return {};
        };

        // Makes "--quiet=0" an error, where ignoring the value would switch quiet on.
        auto rejectValue = [&]() -> juce::String
        { return hasInlineValue ? "option " + name + " takes no value" : juce::String(); };

        juce::String error, value;

        if (const auto flag = switchNamed (name))
        {
            error = rejectValue();
            result.*flag = true;
        }
        else if (const auto* text = textOptionNamed (name))
        {
            error = takeValue (value);
            result.*(text->member) = value;
            // Testing the error first keeps the "needs a value" message when the argument was
            // missing, since value is empty in that case too.
            if (error.isEmpty() && value.isEmpty())
                error = "option " + name + " needs " + text->valueName;
        }
        else if (name == "--bits")
        {
            error = takeValue (value);
            // The number is parsed straight into the result, so the parse must come before the
            // comparisons that read it. Whether the chosen output format has this depth is left to
            // OutputFormat::choose.
            if (error.isEmpty()
                && (! StrictNumberParsing::parseInteger (value, result.bitsPerSample)
                    || (result.bitsPerSample != 16 && result.bitsPerSample != 24 && result.bitsPerSample != 32)))
                error = "bit depth must be 16, 24 or 32, not '" + value + "'";
        }
        else if (name == "--block")
        {
            error = takeValue (value);
            // Both limits are themselves accepted.
            if (error.isEmpty()
                && (! StrictNumberParsing::parseInteger (value, result.blockSize) || result.blockSize < minBlockSize
                    || result.blockSize > maxBlockSize))
                error = "block size must be a whole number from " + juce::String (minBlockSize) + " to "
                      + juce::String (maxBlockSize) + ", not '" + value + "'";
        }
        else if (name == "--set")
        {
            error = takeValue (value);
            // Kept in command-line order with duplicates, which is the order configureProcessor
            // applies them in.
            result.parameterSettings.add (value);
        }
        else
        {
            error = "unknown option '" + arg + "' (see --help)";
        }

        // The result may be partly filled at this point, so it is only meaningful when the
        // returned string is empty.
        if (error.isNotEmpty())
            return error;
    }

    // Comes before the checks on files, so "--help" works alone. It comes after the loop, so
    // "--help --bogus" still reports the unknown option.
    if (result.showHelp || result.showVersion || result.listParameters)
        return {};

    if (result.statePath.isNotEmpty() && result.presetName.isNotEmpty())
        return "--state and --preset both give the starting settings; use one";

    // Options may stand before, between or after the two names, since only the names are counted.
    if (positional.size() != 2)
        return "expected INPUT and OUTPUT files (see --help)";

    result.inputPath = positional[0];
    result.outputPath = positional[1];
    return {};
}

juce::String RenderOptions::getHelpText()
{
    // The block range and bit depths are written out by hand here, so a change to the limits in
    // parse() needs the same change in this text.
    return "Usage: quorle-render [options] INPUT OUTPUT\n"
           "\n"
           "Runs channel 0 of INPUT (WAV, AIFF, FLAC or Ogg Vorbis) through the Quorle Bass Strip\n"
           "processor and writes its two output channels to OUTPUT at the input's sample rate, in\n"
           "the format OUTPUT's extension names:\n"
           "  .wav             32-bit float WAV (--bits 16 or 24 for integer samples)\n"
           "  .flac            24-bit FLAC (--bits 16)\n"
           "  .aiff, .aif      24-bit AIFF (--bits 16)\n"
           "  .ogg             Ogg Vorbis, quality 0.6 (as the app's recorder)\n"
           "\n"
           "Pipes: - as INPUT reads a WAV, AIFF, FLAC or Ogg Vorbis stream from standard input, and\n"
           "- as OUTPUT writes a 32-bit float WAV stream to standard output, its length left open as\n"
           "pipes need (--bits 16 or 24 for integer samples). Messages go to standard error only.\n"
           "For example:\n"
           "  quorle-render - - < di.wav | sox -t wav - -n stat\n"
           "\n"
           "Options:\n"
           "  --state FILE     start from a state file saved by the app (QuorleBassStrip.state)\n"
           "  --preset NAME    start from a preset: one of the user's (~/.config/Quorle Audio/\n"
           "                   Presets/NAME.qbspreset) or, failing that, a factory preset\n"
           "  --set ID=VALUE   set one parameter in its own units, applied last; repeatable.\n"
           "                   Switches take on/off, true/false or 1/0; a choice its name or\n"
           "                   number (downTuneStudio=live, studio or spectral). See --list.\n"
           "  --block N        process in blocks of N samples, 1 to 65536 (default 256)\n"
           "  --bits N         bit depth of the output: 16, 24 or 32 where the format has it\n"
           "  --align          remove the delay the processing adds, so the output lines up with the\n"
           "                   input: the downtune engine's latency while downtune is on (for\n"
           "                   live, its floor delay: a held note may drift a little later);\n"
           "                   with downtune off there is no delay and nothing is removed\n"
           "  --tuner-log FILE switch the tuner on and write its reading to FILE as CSV, one row\n"
           "                   per 0.1 s of input: time_s, frequency_hz (0 for none), note, cents\n"
           "  --allow-truncated  render an input that ends before its header's length, or whose\n"
           "                   data is damaged, as far as it goes, instead of failing\n"
           "  --quiet, -q      no progress bar (it is only drawn when stderr is a terminal)\n"
           "  --list           print every parameter with its range, default and unit\n"
           "  --version        print the program's name and version\n"
           "  --help, -h       print this help\n"
           "\n"
           "OUTPUT and the tuner log are written to temporary files beside them and renamed into\n"
           "place together when the render is complete, so a failed render leaves every existing\n"
           "file untouched. An OUTPUT that is a device, pipe or folder is refused.\n"
           "\n"
           "Example:\n"
           "  quorle-render --set drive=12 --set eqOn=off --align di.wav reamped.flac\n";
}

juce::String RenderOptions::getVersionText()
{
    return juce::String ("quorle-render ") + QUORLE_VERSION + "\n";
}
