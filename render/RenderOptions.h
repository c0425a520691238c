#pragma once

#include <juce_core/juce_core.h>

/** The command line of quorle-render, parsed. */
struct RenderOptions
{
    static constexpr int defaultBlockSize = 256;
    static constexpr int minBlockSize = 1;
    static constexpr int maxBlockSize = 65536;

    /** Parses the arguments after the program name into `result`; returns an error text, or an empty one. */
    static juce::String parse (const juce::StringArray& args, RenderOptions& result);

    /** The text printed by --help. */
    static juce::String getHelpText();

    /** The line printed by --version. */
    static juce::String getVersionText();

    //==============================================================================
    juce::String inputPath, outputPath;
    /** A state file as the app writes it; empty for none. */
    juce::String statePath;
    /** A user or factory preset's name, used like a state file; empty for none. */
    juce::String presetName;
    /** The CSV file for the tuner's readings; empty for none. */
    juce::String tunerLogPath;
    /** The "ID=VALUE" texts of every --set, in command-line order. */
    juce::StringArray parameterSettings;
    int blockSize = defaultBlockSize;
    /** A --bits value, 16, 24 or 32; 0 for the output format's own depth. */
    int bitsPerSample = 0;
    bool alignLatency = false;
    /** Render what an input that ends early holds instead of failing. */
    bool allowTruncated = false;
    bool isQuiet = false;
    bool listParameters = false;
    bool showHelp = false;
    bool showVersion = false;
};
