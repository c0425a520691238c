#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Finds the spool files of takes that were never finished (the program was killed, crashed or lost
    power) and exports each as a normal take named "..._recovered": the processed pair as a normalised
    Ogg file in the takes folder, the DI as a FLAC file in its "DI" sub-folder, with the take's state
    file renamed to match. Only regular files of the program's own name pattern that belong to this
    user, have no other name (no hard link) and that no running take holds are touched; a spool and
    its sidecar are removed only after its export is complete and closed.

    Every recovery ends: a spool longer than maxSpoolHours at its rate, or one whose export has failed
    at giveUpAfterFailedStarts starts in a row, is renamed to "..._not-recovered.raw" (its sidecar
    with it), which no later recovery tries again, and the error text says where it is. */
class TakeRecovery
{
public:
    /** How far the whole recovery has come, 0..1; returning false abandons it between two chunks,
        leaving the spool being exported (and every later one) as it was for the next start. */
    using Progress = std::function<bool (double fraction)>;

    static constexpr double maxSpoolHours = 12.0;
    static constexpr int giveUpAfterFailedStarts = 3;

    struct Result
    {
        /** Every file made, in the order made. */
        juce::Array<juce::File> savedFiles;
        /** Takes with at least one file made (a processed pair and its DI count as one). */
        int numTakes = 0;
        /** One text per spool that could not be exported: it stays for the next start, or was set aside. */
        juce::StringArray errors;
        /** Where the spools set aside now are. */
        juce::Array<juce::File> setAside;
        /** The progress callback asked to stop before everything was done. */
        bool wasAbandoned = false;
    };

    /** Exports every orphaned spool in tempFolder into takesFolder; a spool without a readable sidecar is
        taken to be at fallbackRateHz (48000 Hz when the encoders do not take that either) and named
        "..._recovered_rate-unknown". A torn last frame is dropped. */
    static Result run (const juce::File& tempFolder, const juce::File& takesFolder, double fallbackRateHz,
                       const Progress& progress);

    /** True for the names the recorder gives its spools: "QuorleBassStrip_" + stamp [+ "_N"] [+ "_DI"] + ".raw". */
    static bool isSpoolName (const juce::String& fileName);

    /** The empty file beside a spool whose name counts the starts at which its export failed:
        "<stem>.failed-N". */
    static juce::File failureMarker (const juce::File& spool, int failedStarts);
};
