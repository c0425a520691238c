#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** An output stream that remembers whether any write, flush or seek of the stream it wraps failed, in a flag that
    outlives it. Audio writers own their stream and write their last bytes when they are destroyed, so a failure
    there is only seen through this flag. Writing to a file also checks the file's status after every write. */
class CheckedOutputStream final : public juce::OutputStream
{
public:
    /** `failed` becomes true at the first failure; it must outlive this stream. */
    CheckedOutputStream (std::unique_ptr<juce::FileOutputStream> file, bool& failed);
    /** Standard output, written with write(2) and never seeked. */
    explicit CheckedOutputStream (bool& failed);
    ~CheckedOutputStream() override;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return file != nullptr ? file->getPosition() : position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool record (bool isOk);

    std::unique_ptr<juce::FileOutputStream> file;
    bool& hasFailed;
    juce::int64 position = 0;
};
