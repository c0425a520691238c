/*
 * Maps an output name to a container and bit depth, then builds the matching audio writer.
 * choose() looks the extension up in one table and checks a requested depth against it;
 * createWriter() and describe() then work from the two fields it filled in. The same table feeds
 * the list of extensions in error messages, so a new format needs a row there as well as its cases
 * in the switches.
 */
#include "render/OutputFormat.h"

#include "render/StreamingWavWriter.h"

namespace
{
/** The Vorbis quality option the recorder uses too ("192 kbps", quality 0.6). */
constexpr int vorbisQualityIndex = 6;

// A row of the table below. An empty allowedBits means the format has no bit depth to choose, so
// choose() refuses an override for it.
struct KnownFormat
{
    const char* extension;
    OutputFormat::Container container;
    int defaultBits;
    std::initializer_list<int> allowedBits;
};

// WAV must stay first, because choose() takes entry 0 for standard output. The order is also that
// of the extensions in messages.
const KnownFormat knownFormats[] {
    { ".wav", OutputFormat::Container::wav, 32, { 16, 24, 32 } },
    { ".flac", OutputFormat::Container::flac, 24, { 16, 24 } },
    { ".aiff", OutputFormat::Container::aiff, 24, { 16, 24 } },
    { ".aif", OutputFormat::Container::aiff, 24, { 16, 24 } },
    { ".ogg", OutputFormat::Container::oggVorbis, 0, {} },
};

juce::String containerName (OutputFormat::Container container)
{
    switch (container)
    {
        case OutputFormat::Container::wav:
        case OutputFormat::Container::wavStream:
            return "WAV";
        case OutputFormat::Container::flac:
            return "FLAC";
        case OutputFormat::Container::aiff:
            return "AIFF";
        case OutputFormat::Container::oggVorbis:
            return "Ogg Vorbis";
    }
    // Reached only for a value outside the enum. Without a default case, compilers can warn when a
    // new container has no name here.
    return {};
}
} // namespace

juce::String OutputFormat::listSupportedExtensions()
{
    juce::StringArray extensions;
    for (const auto& format : knownFormats)
        extensions.add (format.extension);
    return extensions.joinIntoString (", ");
}

juce::Result OutputFormat::choose (const juce::String& outputPath, int bitsOverride, OutputFormat& result)
{
    const KnownFormat* known = nullptr;
    if (outputPath == standardOutputName)
        known = &knownFormats[0];

    // Lower case lets "TAKE.WAV" match. The null test in the loop keeps the entry already picked
    // for standard output and makes the first match win.
    const auto extension = juce::File::createFileWithoutCheckingPath (outputPath).getFileExtension().toLowerCase();
    for (const auto& format : knownFormats)
        if (known == nullptr && extension == format.extension)
            known = &format;

    if (known == nullptr)
        return juce::Result::fail ("cannot tell the output format of '" + outputPath + "' from its name"
                                   + (extension.isEmpty() ? juce::String() : " (" + extension + " is not supported)")
                                   + "; use " + listSupportedExtensions() + ", or - for a WAV stream");

    // Both fields are written before the override is checked, so result is meaningful only when
    // the call succeeds.
    result.container = outputPath == standardOutputName ? Container::wavStream : known->container;
    result.bitsPerSample = known->defaultBits;

    if (bitsOverride != 0)
    {
        // For a .flac name, 32 fails with the text "(16, 24)", while 16 passes and replaces the
        // default of 24.
        if (std::find (known->allowedBits.begin(), known->allowedBits.end(), bitsOverride) == known->allowedBits.end())
        {
            juce::StringArray allowed;
            for (auto bits : known->allowedBits)
                allowed.add (juce::String (bits));
            return juce::Result::fail ("--bits " + juce::String (bitsOverride) + " is not available for "
                                       + containerName (known->container) + " output"
                                       + (allowed.isEmpty() ? juce::String (", which has no fixed bit depth")
                                                            : " (" + allowed.joinIntoString (", ") + ")"));
        }
        result.bitsPerSample = bitsOverride;
    }

    return juce::Result::ok();
}

std::unique_ptr<juce::AudioFormatWriter> OutputFormat::createWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                     double sampleRate, int numChannels) const
{
    std::unique_ptr<juce::AudioFormatWriter> writer;
    auto* rawStream = stream.get();

    switch (container)
    {
        case Container::wavStream:
        {
            // This writer is given the stream at construction, so the stream is released here and
            // not after the switch. If the header could not be written, the caller gets nullptr.
            auto streaming = std::make_unique<StreamingWavWriter> (
                stream.release(), sampleRate, (unsigned int) numChannels, (unsigned int) bitsPerSample);
            if (streaming->hasWrittenHeader())
                writer = std::move (streaming);
            return writer;
        }
        case Container::wav:
            writer.reset (juce::WavAudioFormat().createWriterFor (rawStream, sampleRate, (unsigned int) numChannels,
                                                                  bitsPerSample, {}, 0));
            break;
        case Container::flac:
            // The last argument is JUCE's quality option index, which for FLAC selects the
            // compression level.
            writer.reset (juce::FlacAudioFormat().createWriterFor (rawStream, sampleRate, (unsigned int) numChannels,
                                                                   bitsPerSample, {}, 5));
            break;
        case Container::aiff:
            writer.reset (juce::AiffAudioFormat().createWriterFor (rawStream, sampleRate, (unsigned int) numChannels,
                                                                   bitsPerSample, {}, 0));
            break;
        case Container::oggVorbis:
            // choose() sets bitsPerSample to 0 for Vorbis, so a fixed 16 is passed in its place;
            // the quality index governs the encoding.
            writer.reset (juce::OggVorbisAudioFormat().createWriterFor (
                rawStream, sampleRate, (unsigned int) numChannels, 16, {}, vorbisQualityIndex));
            break;
    }

    // A writer that was made owns the stream now; without one the stream is still ours to delete.
    if (writer != nullptr)
        stream.release();
    return writer;
}

juce::String OutputFormat::describe() const
{
    if (container == Container::oggVorbis)
        return "Ogg Vorbis";
    if ((container == Container::wav || container == Container::wavStream) && bitsPerSample == 32)
        return "32-bit float WAV";
    return juce::String (bitsPerSample) + "-bit " + containerName (container);
}
