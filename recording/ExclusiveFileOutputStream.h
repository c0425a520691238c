#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** A buffered output stream on a file it creates itself: exclusively (never an existing file, folder
    or link), never through a symbolic link, with the given permission bits. The descriptor stays open
    and holds an exclusive flock for the stream's life, so nobody can swap the file underneath it and
    everybody can tell it is in use. */
class ExclusiveFileOutputStream : public juce::OutputStream
{
public:
    /** Creates exactly this file; nullptr when its name is taken by anything or it cannot be created. */
    static std::unique_ptr<ExclusiveFileOutputStream> create (const juce::File& file, int permissions,
                                                              size_t bufferSizeBytes);

    /** Creates prefix + suffix in the folder or, while a name is taken by a file, folder or link, the
        first free one of prefix_2 + suffix, prefix_3 + suffix, ... (the underscore only when the prefix
        ends in a digit). nullptr when the folder refuses or no free name turns up. */
    static std::unique_ptr<ExclusiveFileOutputStream> createWithFreeName (const juce::File& folder,
                                                                          const juce::String& prefix,
                                                                          const juce::String& suffix, int permissions,
                                                                          size_t bufferSizeBytes);

    /** Closes the file, writing out what is still buffered. */
    ~ExclusiveFileOutputStream() override;

    //==============================================================================
    /** The file this stream created. */
    const juce::File& getFile() const noexcept { return file; }

    /** Writes out the buffer, syncs and closes the file; false when anything written was lost.
        After the first failed write every later one is refused, so the file holds exactly the bytes
        written before it. */
    bool close();

    //==============================================================================
    /** Writes out the buffer and syncs the file to the disk. */
    void flush() override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

    /** The errno of the first failure (ENOSPC, EDQUOT, EFBIG, EIO, ...), 0 while nothing has failed. */
    int getFailureCode() const noexcept { return failureCode; }

    /** Largest number of names createWithFreeName tries before it gives up. */
    static constexpr int maxNameAttempts = 10000;

private:
    ExclusiveFileOutputStream (const juce::File& createdFile, int openDescriptor, size_t bufferSizeBytes);

    static int openExclusively (const juce::File& file, int permissions);

    bool writeBuffer();
    bool writeToDescriptor (const char* data, size_t numBytes);
    void fail (int errorNumber) noexcept;

    //==============================================================================
    juce::File file;
    int descriptor = -1;
    juce::HeapBlock<char> buffer;
    size_t bufferSize = 0;
    size_t bytesInBuffer = 0;
    juce::int64 position = 0;
    bool failed = false;
    int failureCode = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExclusiveFileOutputStream)
};
