#include "recording/TakeRecovery.h"

#include "recording/SpoolSidecar.h"
#include "recording/TakeExporter.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const std::regex spoolNamePattern { R"(QuorleBassStrip_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?(_DI)?\.raw)" };
constexpr double lastResortRateHz = 48000.0;
constexpr int maxNameAttempts = 1000;

/** A plain file of this user's, reached without a link, with no other name. */
bool isOwnSingleFile (const juce::File& file, struct stat& info)
{
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
        && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

bool isOwnSingleFile (const juce::File& file)
{
    struct stat info
    {
    };
    return isOwnSingleFile (file, info);
}

/** A spool file opened, checked and locked for the length of its export. */
class ClaimedSpool
{
public:
    explicit ClaimedSpool (const juce::File& spoolFile)
        : file (spoolFile)
    {
        struct stat byName
        {
        };

        // Only a plain file of this user's with this one name, not held by a running take.
        if (! isOwnSingleFile (file, byName))
            return;

        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);

        struct stat opened
        {
        };

        if (descriptor < 0 || ::fstat (descriptor, &opened) != 0 || opened.st_ino != byName.st_ino
            || opened.st_dev != byName.st_dev || opened.st_nlink != 1 || ::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
            return;

        sizeBytes = (juce::int64) opened.st_size;
        isClaimed = true;
    }

    ~ClaimedSpool()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    juce::File file;
    juce::int64 sizeBytes = 0;
    bool isClaimed = false;

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (ClaimedSpool)
};

/** Gives a file a new name in the same folder, never replacing anything there. */
bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto fromPath = from.getFullPathName().toRawUTF8();
    const auto toPath = to.getFullPathName().toRawUTF8();

    if (::renameat2 (AT_FDCWD, fromPath, AT_FDCWD, toPath, RENAME_NOREPLACE) == 0)
        return true;

    // A file system without the flag: a second name, then the old one goes.
    if (errno != EINVAL)
        return false;

    if (::link (fromPath, toPath) != 0)
        return false;

    const auto removed = ::unlink (fromPath) == 0;

    if (! removed)
        ::unlink (toPath);

    return removed;
}

/** The first of stem, stem_2, stem_3, ... for which no file with any of the endings exists in the folder. */
juce::String freeName (const juce::File& folder, const juce::String& stem, const juce::StringArray& endings)
{
    for (int number = 1; number < maxNameAttempts; ++number)
    {
        const auto name = number == 1 ? stem : stem + "_" + juce::String (number);
        auto isFree = true;

        for (const auto& ending : endings)
            isFree = isFree && ! folder.getChildFile (name + ending).exists();

        if (isFree)
            return name;
    }

    return stem + "_" + juce::String (maxNameAttempts);
}

int countFailedStarts (const juce::File& spool)
{
    for (int count = TakeRecovery::giveUpAfterFailedStarts - 1; count > 0; --count)
        if (isOwnSingleFile (TakeRecovery::failureMarker (spool, count)))
            return count;

    return 0;
}

void removeFailureMarkers (const juce::File& spool)
{
    for (int count = 1; count < TakeRecovery::giveUpAfterFailedStarts; ++count)
        if (const auto marker = TakeRecovery::failureMarker (spool, count); isOwnSingleFile (marker))
            marker.deleteFile();
}

/** Counts one more failed start in the marker's name. */
void noteFailedStart (const juce::File& spool, int failedStartsBefore)
{
    const auto marker = TakeRecovery::failureMarker (spool, failedStartsBefore + 1);
    const auto fd = ::open (marker.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            (mode_t) 0600);

    if (fd >= 0)
        ::close (fd);

    if (failedStartsBefore > 0)
        if (const auto older = TakeRecovery::failureMarker (spool, failedStartsBefore); isOwnSingleFile (older))
            older.deleteFile();
}

/** Renames a spool (and its sidecar, when it is ours) to "<stem>_not-recovered", which recovery never
    tries again; the spool's new place, or none when it could not be moved. */
juce::File setAside (const juce::File& spool, const juce::File& sidecarFile)
{
    const auto stem = spool.getFileNameWithoutExtension() + "_not-recovered";
    const auto folder = spool.getParentDirectory();
    const auto name = freeName (folder, stem, { ".raw", ".json" });
    const auto target = folder.getChildFile (name + ".raw");

    if (! renameWithoutReplacing (spool, target))
        return {};

    if (isOwnSingleFile (sidecarFile))
        renameWithoutReplacing (sidecarFile, target.withFileExtension (".json"));

    removeFailureMarkers (spool);
    return target;
}

/** The recorder's spools in the folder, processed ones before their DI partners so that one take's
    files are made together. */
juce::Array<juce::File> findSpools (const juce::File& tempFolder)
{
    juce::Array<juce::File> spools;

    for (const auto& entry : juce::RangedDirectoryIterator (tempFolder, false, "QuorleBassStrip_*.raw",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles))
        if (TakeRecovery::isSpoolName (entry.getFile().getFileName()))
            spools.add (entry.getFile());

    std::sort (spools.begin(), spools.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return spools;
}

/** The whole recovery's progress, counted in spool bytes. */
class ProgressAccount
{
public:
    ProgressAccount (const TakeRecovery::Progress& progressToReport, const juce::Array<juce::File>& spools)
        : progress (progressToReport)
    {
        for (const auto& spool : spools)
            totalBytes += spool.getSize();
    }

    /** Reports the bytes done so far; false once the callback asks to stop. */
    bool keepGoing (double bytesDone) const
    {
        return progress == nullptr || totalBytes <= 0 || progress (bytesDone / (double) totalBytes);
    }

    bool keepGoing() const { return keepGoing ((double) doneBytes); }

    /** Counts a spool's bytes as done; where its own progress starts. */
    juce::int64 startSpool (juce::int64 sizeBytes)
    {
        const auto startBytes = doneBytes;
        doneBytes += sizeBytes;
        return startBytes;
    }

private:
    const TakeRecovery::Progress& progress;
    juce::int64 totalBytes = 0, doneBytes = 0;
};

/** What one spool's export made. */
struct TakeExport
{
    juce::String error;
    juce::File made, stateFile;
    bool isDone = false;
    bool isAbandoned = false;
};

/** The recovery of one claimed spool: what its name and sidecar say, and each way it can end. */
class SpoolRecovery
{
public:
    SpoolRecovery (const ClaimedSpool& claimedSpool, double unknownRateHz)
        : claimed (claimedSpool),
          spool (claimedSpool.file),
          stem (spool.getFileNameWithoutExtension()),
          isDi (stem.endsWith ("_DI")),
          takeStem (isDi ? stem.dropLastCharacters (3) : stem),
          sidecarFile (SpoolSidecar::fileFor (spool)),
          sidecar (readSidecar (sidecarFile, isDi)),
          numChannels (isDi ? 1 : 2),
          frameBytes (numChannels * (juce::int64) sizeof (float)),
          wholeBytes (claimed.sizeBytes - claimed.sizeBytes % frameBytes), // a torn last frame is dropped
          rateHz (sidecar.has_value() ? sidecar->sampleRateHz : unknownRateHz),
          suffix (sidecar.has_value() ? "_recovered" : "_recovered_rate-unknown"),
          maxBytes ((juce::int64) (TakeRecovery::maxSpoolHours * 3600.0 * rateHz) * frameBytes)
    {
    }

    // However much of a disk it fills, a spool this long is no take anybody played.
    bool isTooLong() const { return claimed.sizeBytes > maxBytes; }

    void setAsideAsTooLong (TakeRecovery::Result& result) const
    {
        setAsideBecause ("Not recovered: " + spool.getFullPathName() + " holds more than "
                             + juce::String ((int) TakeRecovery::maxSpoolHours) + " hours of audio",
                         result);
    }

    /** Writes the take's file; progress runs from spoolStartBytes over the spool's size. */
    TakeExport exportTake (const juce::File& takesFolder, const ProgressAccount& account,
                           juce::int64 spoolStartBytes) const
    {
        TakeExport exported;
        exported.isDone = wholeBytes == 0; // a take killed before its first frame leaves nothing to save

        if (exported.isDone)
            return exported;

        const auto reportPart = [&] (double share, double offset)
        {
            return [&, share, offset] (double fraction)
            {
                exported.isAbandoned = ! account.keepGoing ((double) spoolStartBytes
                                                            + (offset + share * fraction) * (double) claimed.sizeBytes);
                return ! exported.isAbandoned;
            };
        };

        const auto folder = isDi ? takesFolder.getChildFile ("DI") : takesFolder;

        if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
            exported.error = "Could not create " + folder.getFullPathName();
        else if (isDi)
            exportDi (folder, exported, reportPart (1.0, 0.0));
        else
            exportProcessed (folder, exported, reportPart);

        return exported;
    }

    /** Counts a failed start, or sets the spool aside once there have been too many in a row. */
    void noteFailure (const juce::String& error, TakeRecovery::Result& result) const
    {
        const auto failedBefore = countFailedStarts (spool);
        const auto reason = "Could not recover " + spool.getFullPathName() + ": " + error;

        if (failedBefore + 1 >= TakeRecovery::giveUpAfterFailedStarts)
        {
            setAsideBecause (reason + " (" + juce::String (TakeRecovery::giveUpAfterFailedStarts) + " starts in a row)",
                             result);
        }
        else
        {
            noteFailedStart (spool, failedBefore);
            result.errors.add (reason);
        }
    }

    /** Adds what the export made to the result, then removes the spool, its sidecar and its markers. */
    void finish (const TakeExport& exported, TakeRecovery::Result& result, juce::StringArray& stemsWithFiles) const
    {
        for (const auto& file : { exported.made, exported.stateFile })
            if (file != juce::File())
                result.savedFiles.add (file);

        if (exported.made != juce::File())
            stemsWithFiles.addIfNotAlreadyThere (takeStem);

        // Only now that the export is complete and closed does the spool go.
        spool.deleteFile();

        if (isOwnSingleFile (sidecarFile))
            sidecarFile.deleteFile();

        removeFailureMarkers (spool);
    }

private:
    static std::optional<SpoolSidecar> readSidecar (const juce::File& sidecarFile, bool isDi)
    {
        auto sidecar = isOwnSingleFile (sidecarFile) ? SpoolSidecar::read (sidecarFile) : std::nullopt;

        if (sidecar.has_value() && (sidecar->content == SpoolSidecar::Content::di) != isDi)
            sidecar.reset();

        return sidecar;
    }

    /** Progress for one part of the export: share of the spool's bytes, starting offset of the way in. */
    using ReportPart = std::function<TakeExporter::Progress (double share, double offset)>;

    void exportProcessed (const juce::File& folder, TakeExport& exported, const ReportPart& reportPart) const
    {
        // Measuring is a quick read; encoding is the slow part.
        constexpr double peakShare = 0.1;
        auto peak = 0.0f;
        exported.made = folder.getChildFile (freeName (folder, takeStem + suffix, { ".ogg" }) + ".ogg");

        if (! TakeExporter::measurePeak (spool, wholeBytes, peak, reportPart (peakShare, 0.0)))
            exported.error = "Could not read temporary audio";
        else
            exported.isDone =
                TakeExporter::writeNormalisedOgg (spool, wholeBytes, rateHz, peak, exported.made,
                                                  reportPart (1.0 - peakShare, peakShare), exported.error);
    }

    void exportDi (const juce::File& folder, TakeExport& exported, const TakeExporter::Progress& progress) const
    {
        const auto name = freeName (folder, takeStem + suffix, { "_DI.flac", ".qbsstate" });
        exported.made = folder.getChildFile (name + "_DI.flac");
        exported.isDone =
            TakeExporter::writeDiFlac (spool, wholeBytes, rateHz, exported.made, progress, exported.error);

        if (exported.isDone && sidecar.has_value() && sidecar->stateFileName.isNotEmpty())
            exported.stateFile = folder.getChildFile (sidecar->stateFileName);

        // The take's settings follow its DI file's new name.
        if (exported.stateFile != juce::File() && isOwnSingleFile (exported.stateFile)
            && renameWithoutReplacing (exported.stateFile, folder.getChildFile (name + ".qbsstate")))
            exported.stateFile = folder.getChildFile (name + ".qbsstate");
        else
            exported.stateFile = juce::File();
    }

    void setAsideBecause (const juce::String& reason, TakeRecovery::Result& result) const
    {
        const auto aside = setAside (spool, sidecarFile);
        const auto layout = " (" + SpoolSidecar::describeLayout (numChannels, rateHz) + ")";

        if (aside == juce::File())
        {
            result.errors.add (reason + "; it could not be set aside and stays at " + spool.getFullPathName() + layout);
            return;
        }

        result.setAside.add (aside);
        result.errors.add (reason + "; take kept aside at " + aside.getFullPathName() + layout);
    }

    const ClaimedSpool& claimed;
    const juce::File& spool;
    const juce::String stem;
    const bool isDi;
    const juce::String takeStem;
    const juce::File sidecarFile;
    const std::optional<SpoolSidecar> sidecar;
    const int numChannels;
    const juce::int64 frameBytes, wholeBytes;
    const double rateHz;
    const juce::String suffix;
    const juce::int64 maxBytes;
};

/** Counts whose spool has gone some other way mean nothing any more. */
void removeStaleFailureMarkers (const juce::File& tempFolder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (tempFolder, false, "QuorleBassStrip_*.failed-*",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles))
        if (const auto marker = entry.getFile();
            ! marker.withFileExtension (".raw").existsAsFile() && isOwnSingleFile (marker))
            marker.deleteFile();
}
} // namespace

bool TakeRecovery::isSpoolName (const juce::String& fileName)
{
    return std::regex_match (fileName.toStdString(), spoolNamePattern);
}

juce::File TakeRecovery::failureMarker (const juce::File& spool, int failedStarts)
{
    return spool.withFileExtension (".failed-" + juce::String (failedStarts));
}

TakeRecovery::Result TakeRecovery::run (const juce::File& tempFolder, const juce::File& takesFolder,
                                        double fallbackRateHz, const Progress& progress)
{
    Result result;
    const auto spools = findSpools (tempFolder);
    const auto unknownRateHz = TakeExporter::takesRate (fallbackRateHz) ? fallbackRateHz : lastResortRateHz;
    ProgressAccount account (progress, spools);
    juce::StringArray stemsWithFiles;

    for (const auto& spool : spools)
    {
        if (! account.keepGoing())
        {
            result.wasAbandoned = true;
            break;
        }

        const ClaimedSpool claimed (spool);

        if (! claimed.isClaimed)
            continue;

        const SpoolRecovery recovery (claimed, unknownRateHz);
        const auto spoolStartBytes = account.startSpool (claimed.sizeBytes);

        if (recovery.isTooLong())
        {
            recovery.setAsideAsTooLong (result);
            continue;
        }

        const auto exported = recovery.exportTake (takesFolder, account, spoolStartBytes);

        // Stopped in the middle: the exporter has removed what it began, and the spool waits for the next start.
        if (exported.isAbandoned)
        {
            result.wasAbandoned = true;
            break;
        }

        if (exported.isDone)
            recovery.finish (exported, result, stemsWithFiles);
        else
            recovery.noteFailure (exported.error, result);
    }

    removeStaleFailureMarkers (tempFolder);
    result.numTakes = stemsWithFiles.size();

    if (progress != nullptr && ! result.wasAbandoned)
        progress (1.0);

    return result;
}
