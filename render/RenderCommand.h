#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

/** The whole of quorle-render: parses the command line, sets up the processor, renders and reports. */
class RenderCommand
{
public:
    /** `out` takes --help and --list; `err` takes errors and, when `canShowProgress`, the progress bar. */
    RenderCommand (std::ostream& out, std::ostream& err, bool canShowProgress);

    /** Runs with the arguments after the program name; returns the process exit code. */
    int run (const juce::StringArray& args);

private:
    /** Writes `message` to `err` as an error; returns the failure exit code. */
    int fail (const juce::String& message);
    /** Writes `text` to `out`; returns the success exit code. */
    int print (const juce::String& text);

    std::ostream& out;
    std::ostream& err;
    bool canShowProgress;
};
