/*
 * Supplies a parameterised test suite with named cases, each a function that builds a file's bytes
 * on demand plus a part of the refusal expected for them. A test takes the rows from all(), names
 * its instances with nameOf, calls make with a folder that already exists and feeds the bytes to a
 * reader. Building waits until then because some cases first put something on disk in that folder,
 * and their bytes name it or are read back from it.
 */
#pragma once

#include "app/StandaloneSettings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

/** Settings files made to hang, crash or exhaust a general XML or properties-file reader, for the tables of
    the settings reader and of the program's start. */
namespace HostileSettingsFiles
{
struct Hostile
{
    // Becomes part of the gtest name through nameOf, so it must be unique in the table and hold
    // only ASCII letters, digits and underscores.
    const char* name;
    /** The file's bytes; folder is where the file will be, for what it names beside it. */
    std::function<juce::MemoryBlock (const juce::File& folder)> make;
    /** What the refusal says, in part. */
    const char* reason;
};

// gtest finds this by argument-dependent lookup, so it must stay in Hostile's namespace; without
// it a failure would dump the struct's raw bytes.
inline void PrintTo (const Hostile& hostile, std::ostream* out)
{
    *out << hostile.name;
}

inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the block ends with the text's last
    // character.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** A DOCTYPE whose external subset is the given file, and a reference to an entity it would declare. */
inline juce::MemoryBlock withExternalSubset (const juce::String& path)
{
    // The path goes between double quotes unescaped, so it must not hold one itself.
    return bytesOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"" + path
                    + "\">\n<PROPERTIES>\n  <VALUE name=\"bassInput\" val=\"&x;\"/>\n</PROPERTIES>\n");
}

/** The settings as juce::PropertiesFile writes them in one of its binary forms. */
inline juce::MemoryBlock writtenByJuce (const juce::File& folder, juce::PropertiesFile::StorageFormat format)
{
    auto options = StandaloneSettings::getOptions();
    options.storageFormat = format;
    const auto file = folder.getChildFile ("juce-written.settings");
    {
        // The inner block ends this object before the file is read and deleted: its destructor
        // writes unsaved changes, which after deleteFile would bring the file back.
        juce::PropertiesFile properties (file, options);
        properties.setValue ("bassInput", 1);
        properties.setValue ("midiInputs", "pedal-1\npedal-2");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_TRUE (properties.save());
    }
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    file.deleteFile();
    return bytes;
}

inline const std::vector<Hostile>& all()
{
    static const std::vector<Hostile> cases {
        { "nested50000Elements",
          [] (const juce::File&)
          {
              // The root is depth 1, so the sixteenth <a> is already at depth 17 and past the
              // limit; a reader that recurses per element would go on towards 50001 levels.
              return bytesOf ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 50000)
                              + juce::String::repeatedString ("</a>", 50000) + "</PROPERTIES>");
          },
          "nested deeper than 16" },
        { "doctypeSystemDevZero", [] (const juce::File&) { return withExternalSubset ("/dev/zero"); }, "a DOCTYPE" },
        { "doctypeSystemFifo",
          [] (const juce::File& folder)
          {
              // Opening a FIFO for reading blocks until someone opens it for writing, and nobody
              // does here, so a reader that follows the path hangs.
              const auto fifo = folder.getChildFile ("subset.fifo");
              EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
              return withExternalSubset (fifo.getFullPathName());
          },
          "a DOCTYPE" },
        { "doctypeSystemPlainFile",
          [] (const juce::File& folder)
          {
              // This subset is well formed and declares x as 1, so a reader that loaded it could
              // resolve the value; the refusal has to come from the DOCTYPE itself.
              const auto subset = folder.getChildFile ("subset.dtd");
              EXPECT_TRUE (subset.replaceWithText ("<!ENTITY x \"1\">"));
              return withExternalSubset (subset.getFullPathName());
          },
          "a DOCTYPE" },
        { "compressedBinary",
          [] (const juce::File& folder)
          { return writtenByJuce (folder, juce::PropertiesFile::storeAsCompressedBinary); },
          "" },
        { "compressedBinaryOf3MB",
          [] (const juce::File& folder)
          {
              auto bytes = writtenByJuce (folder, juce::PropertiesFile::storeAsCompressedBinary);
              // The fixed seed gives the same padding on each run. Words of four bytes are added
              // until the block reaches 3 << 20, or 3145728 bytes, behind what JUCE wrote, and the
              // size has to be the reason given.
              juce::Random random (29);
              while (bytes.getSize() < 3 << 20)
              {
                  const auto word = random.nextInt();
                  bytes.append (&word, sizeof (word));
              }
              return bytes;
          },
          "larger than 1048576 bytes" },
        { "binary",
          [] (const juce::File& folder) { return writtenByJuce (folder, juce::PropertiesFile::storeAsBinary); }, "" },
        { "midiInputs100000Names",
          [] (const juce::File&)
          {
              // The names 0 to 1869f take 430096 digits, and the 99999 separators of five bytes
              // bring the value to 930091 bytes. That stays below the file limit of 1048576, so
              // the limit on a single value is the one that refuses it.
              juce::StringArray names;
              for (int i = 0; i < 100000; ++i)
                  names.add (juce::String::toHexString (i));
              return bytesOf (
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"midiInputs\" val=\""
                  + names.joinIntoString ("&#10;") + "\"/>\n</PROPERTIES>\n");
          },
          "a value longer than 65536 bytes" },
    };
    return cases;
}

inline std::string nameOf (const ::testing::TestParamInfo<Hostile>& info)
{
    return info.param.name;
}
} // namespace HostileSettingsFiles
