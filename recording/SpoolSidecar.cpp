#include "recording/SpoolSidecar.h"

#include "common/BoundedFileReader.h"
#include "common/Utf8Text.h"
#include "recording/ExclusiveFileOutputStream.h"

namespace
{
constexpr int sidecarPermissions = 0600;
constexpr size_t maxSidecarBytes = 4096;
constexpr double lowestRateHz = 1000.0;
constexpr double highestRateHz = 1536000.0;

/** JUCE's JSON reader gathers a number's digits in 64 bits and its exponent's in 32, unchecked; the
    writer's numbers are short ("48000.0", "2"), and nine digits overflow neither. */
constexpr size_t maxDigitRun = 9;

bool hasDigitRunLongerThan (const char* text, size_t numBytes, size_t maxDigits) noexcept
{
    size_t run = 0;
    for (size_t i = 0; i < numBytes; ++i)
    {
        run = text[i] >= '0' && text[i] <= '9' ? run + 1 : 0;
        if (run > maxDigits)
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

    const auto text = juce::JSON::toString (juce::var (object.release()), false) + "\n";
    auto stream = ExclusiveFileOutputStream::create (sidecarFile, sidecarPermissions, 4096);

    if (stream == nullptr)
        return false;

    const auto written = stream->writeText (text, false, false, nullptr);
    return stream->close() && written;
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
    // The writer writes ASCII and short numbers: anything not even UTF-8 was not written by it, and a
    // longer run of digits could overflow JUCE's JSON reader.
    const auto* text = static_cast<const char*> (data);
    if (numBytes > maxSidecarBytes || ! Utf8Text::isWellFormed (text, numBytes)
        || hasDigitRunLongerThan (text, numBytes, maxDigitRun))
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

    const auto expectedChannels = sidecar.content == Content::di ? 1 : 2;
    const auto isOurs = parsed["application"].toString() == "Quorle Bass Strip"
                     && (contentText == "di" || contentText == "processed")
                     && parsed["sampleFormat"].toString() == sampleFormat && sidecar.numChannels == expectedChannels
                     && sidecar.sampleRateHz >= lowestRateHz && sidecar.sampleRateHz <= highestRateHz;

    if (! isOurs)
        return std::nullopt;

    return sidecar;
}
