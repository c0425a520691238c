#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Finds the spool files of takes that were never finished (the program was killed, crashed or lost
    power) and exports each as a normal take named "..._recovered": the processed pair as a normalised
    Ogg file in the takes folder, the DI as a FLAC file in its "DI" sub-folder. Only regular files of
    the program's own name pattern that belong to this user and that no running take holds are
    touched; a spool and its sidecar are removed only after its export is complete and closed. */
class TakeRecovery
{
public:
    /** How far the whole recovery has come, 0..1. */
    using Progress = std::function<void (double fraction)>;

    struct Result
    {
        /** Every file made, in the order made. */
        juce::Array<juce::File> savedFiles;
        /** Takes with at least one file made (a processed pair and its DI count as one). */
        int numTakes = 0;
        /** One text per spool that could not be exported; its spool stays for the next start. */
        juce::StringArray errors;
    };

    /** Exports every orphaned spool in tempFolder into takesFolder; a spool without a readable sidecar is
        taken to be at fallbackRateHz and named "..._recovered_rate-unknown". A torn last frame is dropped. */
    static Result run (const juce::File& tempFolder, const juce::File& takesFolder, double fallbackRateHz,
                       const Progress& progress);

    /** True for the names the recorder gives its spools: "QuorleBassStrip_" + stamp [+ "_N"] [+ "_DI"] + ".raw". */
    static bool isSpoolName (const juce::String& fileName);
};
