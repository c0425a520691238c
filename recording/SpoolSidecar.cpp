#include "recording/SpoolSidecar.h"

#include "recording/ExclusiveFileOutputStream.h"
#include "recording/TakeExporter.h"

#include <cmath>
#include <regex>

namespace
{
constexpr int sidecarPermissions = 0600;
constexpr juce::int64 maxSidecarBytes = 4096;
const std::regex stateFileNamePattern { R"(QuorleBassStrip_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.qbsstate)" };

const char* contentName (SpoolSidecar::Content content)
{
    return content == SpoolSidecar::Content::di ? "di" : "processed";
}
} // namespace

juce::File SpoolSidecar::fileFor (const juce::File& spool)
{
    return spool.withFileExtension (".json");
}

bool SpoolSidecar::write (const juce::File& sidecarFile) const
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("application", "Quorle Bass Strip");
    object->setProperty ("content", contentName (content));
    object->setProperty ("sampleRate", sampleRateHz);
    object->setProperty ("channels", numChannels);
    object->setProperty ("sampleFormat", sampleFormat);
    object->setProperty ("startTime", startTime.toISO8601 (true));

    if (stateFileName.isNotEmpty())
        object->setProperty ("stateFile", stateFileName);

    const auto text = juce::JSON::toString (juce::var (object.release()), false) + "\n";
    auto stream = ExclusiveFileOutputStream::create (sidecarFile, sidecarPermissions, 4096);

    if (stream == nullptr)
        return false;

    const auto written = stream->writeText (text, false, false, nullptr);
    return stream->close() && written;
}

juce::String SpoolSidecar::describeLayout (int numChannels, double rateHz)
{
    const auto rate = rateHz == std::floor (rateHz) ? juce::String ((juce::int64) rateHz) : juce::String (rateHz, 3);
    return juce::String ("32-bit float ") + (numChannels == 1 ? "mono" : "stereo") + ", " + rate + " Hz";
}

std::optional<SpoolSidecar> SpoolSidecar::read (const juce::File& sidecarFile)
{
    if (! sidecarFile.existsAsFile() || sidecarFile.isSymbolicLink() || sidecarFile.getSize() > maxSidecarBytes)
        return std::nullopt;

    const auto parsed = juce::JSON::parse (sidecarFile.loadFileAsString());

    if (! parsed.isObject())
        return std::nullopt;

    SpoolSidecar sidecar;
    const auto contentText = parsed["content"].toString();
    sidecar.content = contentText == "di" ? Content::di : Content::processed;
    sidecar.sampleRateHz = (double) parsed["sampleRate"];
    sidecar.numChannels = (int) parsed["channels"];
    sidecar.startTime = juce::Time::fromISO8601 (parsed["startTime"].toString());

    // Only ever a bare name of the recorder's own pattern: never a path, never another file.
    const auto stateName = parsed["stateFile"].toString();

    if (sidecar.content == Content::di && std::regex_match (stateName.toStdString(), stateFileNamePattern))
        sidecar.stateFileName = stateName;

    const auto expectedChannels = sidecar.content == Content::di ? 1 : 2;
    const auto isOurs = parsed["application"].toString() == "Quorle Bass Strip"
                     && (contentText == "di" || contentText == "processed")
                     && parsed["sampleFormat"].toString() == sampleFormat && sidecar.numChannels == expectedChannels
                     && TakeExporter::takesRate (sidecar.sampleRateHz);

    if (! isOurs)
        return std::nullopt;

    return sidecar;
}
