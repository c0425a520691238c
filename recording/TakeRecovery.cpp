/*
 * Scans a temp folder for leftover spools, claims each by a file lock, exports it and then deletes
 * it with its sidecar. Spools are handled one at a time in name order, and a ClaimedSpool keeps
 * its lock until its loop pass ends, so two runs cannot export the same spool at once. The name
 * decides between DI and stereo, while the sidecar supplies the sample rate. A failed export adds
 * an error and leaves the spool in place, and the loop goes on with the next.
 */
#include "recording/TakeRecovery.h"

#include "recording/SpoolSidecar.h"
#include "recording/TakeExporter.h"

#include <fcntl.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Checks digits only, not calendar ranges. With S for prefix and stamp, S_2_DI.raw matches but
// S_DI_2.raw does not, as the counter comes first.
const std::regex spoolNamePattern { R"(QuorleBassStrip_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?(_DI)?\.raw)" };

/** A spool file opened, checked and locked for the length of its export. */
class ClaimedSpool
{
public:
    // An early return leaves isClaimed false; the destructor still closes a descriptor that was
    // opened, which also gives up the lock.
    explicit ClaimedSpool (const juce::File& spoolFile)
        : file (spoolFile)
    {
        struct stat byName
        {
        };
        const auto path = file.getFullPathName().toRawUTF8();

        // Only a plain file of this user's, reached without a link and not held by a running take.
        if (::lstat (path, &byName) != 0 || ! S_ISREG (byName.st_mode) || byName.st_uid != ::geteuid())
            return;

        descriptor = ::open (path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

        struct stat opened
        {
        };

        // The same inode and device show that the opened file is the one lstat checked. LOCK_NB
        // gives up at once instead of waiting for a running take to end.
        if (descriptor < 0 || ::fstat (descriptor, &opened) != 0 || opened.st_ino != byName.st_ino
            || opened.st_dev != byName.st_dev || ::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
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

bool isOwnPlainFile (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
        && info.st_uid == ::geteuid();
}
} // namespace

bool TakeRecovery::isSpoolName (const juce::String& fileName)
{
    return std::regex_match (fileName.toStdString(), spoolNamePattern);
}

TakeRecovery::Result TakeRecovery::run (const juce::File& tempFolder, const juce::File& takesFolder,
                                        double fallbackRateHz, const Progress& progress)
{
    Result result;
    juce::Array<juce::File> spools;

    for (const auto& entry : juce::RangedDirectoryIterator (tempFolder, false, "QuorleBassStrip_*.raw",
                                                            juce::File::findFiles | juce::File::ignoreHiddenFiles))
        if (isSpoolName (entry.getFile().getFileName()))
            spools.add (entry.getFile());

    // Processed spools before their DI partners, so that one take's files are made together.
    std::sort (spools.begin(), spools.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    juce::int64 totalBytes = 0, doneBytes = 0;

    for (const auto& spool : spools)
        totalBytes += spool.getSize();

    juce::StringArray stemsWithFiles;

    for (const auto& spool : spools)
    {
        ClaimedSpool claimed (spool);

        if (! claimed.isClaimed)
            continue;

        const auto stem = spool.getFileNameWithoutExtension();
        const auto isDi = stem.endsWith ("_DI");
        const auto takeStem = isDi ? stem.dropLastCharacters (3) : stem;
        const auto sidecarFile = SpoolSidecar::fileFor (spool);
        auto sidecar = isOwnPlainFile (sidecarFile) ? SpoolSidecar::read (sidecarFile) : std::nullopt;

        // A sidecar that contradicts the name is dropped whole, so its rate is not used either and
        // the fallback applies.
        if (sidecar.has_value() && (sidecar->content == SpoolSidecar::Content::di) != isDi)
            sidecar.reset();

        const auto frameBytes = isDi ? (int) sizeof (float) : 2 * (int) sizeof (float);
        // For a stereo spool of 1004 bytes, 1004 % 8 = 4, so 1000 bytes or 125 frames remain; a
        // mono one keeps all 1004.
        const auto wholeBytes = claimed.sizeBytes - claimed.sizeBytes % frameBytes; // a torn last frame is dropped
        const auto rateHz = sidecar.has_value() ? sidecar->sampleRateHz : fallbackRateHz;
        const auto suffix = juce::String (sidecar.has_value() ? "_recovered" : "_recovered_rate-unknown");

        // With spools of 800 and 400 bytes, halfway through the second gives (800 + 200) / 1200,
        // about 0.83.
        const auto reportPart = [&] (double fraction)
        {
            if (progress != nullptr && totalBytes > 0)
                progress (((double) doneBytes + fraction * (double) claimed.sizeBytes) / (double) totalBytes);
        };

        juce::String error;
        // Stays empty when there is no whole frame to export, which keeps such a take out of
        // savedFiles and the count below.
        juce::File made;
        auto isDone = wholeBytes == 0; // a take killed before its first frame leaves nothing to save

        if (! isDone)
        {
            const auto folder = isDi ? takesFolder.getChildFile ("DI") : takesFolder;

            if (! folder.isDirectory() && (folder.createDirectory().failed() || ! folder.isDirectory()))
            {
                error = "Could not create " + folder.getFullPathName();
            }
            else if (isDi)
            {
                // The suffix goes before _DI: the spool S_DI.raw becomes S_recovered_DI.flac.
                made = folder.getNonexistentChildFile (takeStem + suffix + "_DI", ".flac", false);
                isDone = TakeExporter::writeDiFlac (spool, wholeBytes, rateHz, made, reportPart, error);
            }
            else
            {
                // The gain depends on the peak of the whole take, so the spool is read through
                // once before the encoding pass.
                auto peak = 0.0f;
                made = folder.getNonexistentChildFile (takeStem + suffix, ".ogg", false);

                if (! TakeExporter::measurePeak (spool, wholeBytes, peak))
                    error = "Could not read temporary audio";
                else
                    isDone =
                        TakeExporter::writeNormalisedOgg (spool, wholeBytes, rateHz, peak, made, reportPart, error);
            }
        }

        doneBytes += claimed.sizeBytes;

        if (! isDone)
        {
            result.errors.add ("Could not recover " + spool.getFullPathName() + ": " + error);
            continue;
        }

        if (made != juce::File())
        {
            result.savedFiles.add (made);
            stemsWithFiles.addIfNotAlreadyThere (takeStem);
        }

        // Only now that the export is complete and closed does the spool go.
        spool.deleteFile();

        // The sidecar goes last: a stop between the two deletions leaves a sidecar that the scan
        // ignores, whereas the other order could leave a spool without its rate.
        if (isOwnPlainFile (sidecarFile))
            sidecarFile.deleteFile();
    }

    result.numTakes = stemsWithFiles.size();

    // Skipped spools count in totalBytes but not in doneBytes, so this call is what brings
    // progress to 1 in that case.
    if (progress != nullptr)
        progress (1.0);

    return result;
}
