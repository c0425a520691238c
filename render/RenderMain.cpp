#include "render/RenderCommand.h"
#include "render/ReplacingOutputFile.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    // The processor's parameter state uses timers and listeners, which need the message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    ReplacingOutputFile::removeTemporaryFilesOnTerminationSignals();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    return RenderCommand (std::cout, std::cerr, ::isatty (STDERR_FILENO) != 0).run (args);
}
