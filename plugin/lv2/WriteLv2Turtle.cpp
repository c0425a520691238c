/*
 * Constructs a processor, has Lv2TurtleWriter write the bundle's files from it and exits with 0 on
 * success, 1 on a write failure and 2 on a wrong argument count.
 */
#include "plugin/lv2/Lv2TurtleWriter.h"
#include "processor/QuorleBassStripAudioProcessor.h"

#include <iostream>

// Build step: quorle_lv2_turtle BUNDLE_FOLDER BINARY_FILE_NAME
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: quorle_lv2_turtle BUNDLE_FOLDER BINARY_FILE_NAME\n";
        return 2;
    }

    // Declared before the processor so that JUCE outlives it.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    QuorleBassStripAudioProcessor processor;

    const auto result = Lv2TurtleWriter::writeBundle (juce::File (juce::String (juce::CharPointer_UTF8 (argv[1]))),
                                                      juce::String (juce::CharPointer_UTF8 (argv[2])), processor);
    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << '\n';
        return 1;
    }

    return 0;
}
