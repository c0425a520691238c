#include "recording/SpoolSidecar.h"

#include "common/BoundedFileReader.h"
#include "common/Utf8Text.h"
#include "recording/ExclusiveFileOutputStream.h"
#include "recording/TakeExporter.h"

#include <cmath>
#include <regex>

namespace
{
constexpr int sidecarPermissions = 0600;
constexpr size_t maxSidecarBytes = 4096;
const std::regex stateFileNamePattern { R"(QuorleBassStrip_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.qbsstate)" };

/** True where a number would overflow JUCE's JSON reader, which gathers an integer part in 64 bits and an
    exponent in 32 without a check: more than 18 digits in a row, or more than 9 after an exponent's e. It
    reads the digits of a fraction safely, and the writer writes up to 17 of them for a rate. */
bool mayOverflowJsonReader (const char* text, size_t numBytes) noexcept
{
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    const auto isExponentMark = [] (char c) { return c == 'e' || c == 'E'; };
    size_t run = 0, maxRun = 0;

    for (size_t i = 0; i < numBytes; ++i)
    {
        if (! isDigit (text[i]))
        {
            run = 0;
            continue;
        }

        if (run++ == 0)
        {
            const auto before = i > 0 ? text[i - 1] : ' ';
            const auto isExponent =
                isExponentMark (before) || ((before == '+' || before == '-') && i > 1 && isExponentMark (text[i - 2]));
            // Only a fraction after a digit: the reader takes "-.0111..." for the digits of an integer.
            const auto isFraction = before == '.' && i > 1 && isDigit (text[i - 2]);
            maxRun = isFraction ? numBytes : isExponent ? 9 : 18;
        }

        if (run > maxRun)
            return true;
    }

    return false;
}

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
    // The temporary folder is shared: a link there is never followed.
    juce::MemoryBlock bytes;
    if (BoundedFileReader::read (sidecarFile, maxSidecarBytes, bytes, BoundedFileReader::Links::refuse).failed())
        return std::nullopt;

    return parse (bytes.getData(), bytes.getSize());
}

std::optional<SpoolSidecar> SpoolSidecar::parse (const void* data, size_t numBytes)
{
    // The writer writes ASCII, so anything not even UTF-8 was not written by it; and JUCE's JSON reader
    // never sees a number it would overflow on.
    const auto* text = static_cast<const char*> (data);
    if (numBytes > maxSidecarBytes || ! Utf8Text::isWellFormed (text, numBytes)
        || mayOverflowJsonReader (text, numBytes))
        return std::nullopt;

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (text, (int) numBytes));

    if (! parsed.isObject())
        return std::nullopt;

    SpoolSidecar sidecar;
    const auto contentText = parsed["content"].toString();
    sidecar.content = contentText == "di" ? Content::di : Content::processed;
    sidecar.sampleRateHz = (double) parsed["sampleRate"];
    // Only a whole number in range converts to int: any other number is no channel count of ours.
    sidecar.numChannels = parsed["channels"].isInt() ? (int) parsed["channels"] : 0;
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
