// Hands arbitrary bytes to the settings reader, as a settings file anyone may have edited. A file is either
// refused whole with a reason, or read into properties with a name each, no name twice and every string within
// its bound; what the program's writer then makes of those properties reads back to exactly the same. Any
// other outcome, a sanitizer report or a run past the time limit is a finding.

#include "app/SettingsFileReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "settings fuzzer: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::StringPairArray properties (false);
    const auto result = SettingsFileReader::read (data, size, properties);

    if (result.failed())
    {
        check (result.getErrorMessage().isNotEmpty(), "a refusal without a reason");
        check (properties.size() == 0, "a refused file left properties");
        return 0;
    }

    check (properties.size() <= SettingsFileReader::maxProperties, "more properties than the bound");
    std::set<juce::String> names;
    juce::PropertySet written (false);

    for (int i = 0; i < properties.size(); ++i)
    {
        const auto& name = properties.getAllKeys()[i];
        const auto& value = properties.getAllValues()[i];
        check (name.isNotEmpty(), "a property without a name");
        check (names.insert (name).second, "a name twice");
        check (name.getNumBytesAsUTF8() <= SettingsFileReader::maxStringBytes
                   && value.getNumBytesAsUTF8() <= SettingsFileReader::maxStringBytes,
               "a string longer than the bound");
        written.setValue (name, value);
    }

    // What the program writes for these properties must read back to them, in order.
    const auto text = written.createXml ("PROPERTIES")->toString();
    juce::StringPairArray reread (false);
    check (SettingsFileReader::read (text.toRawUTF8(), text.getNumBytesAsUTF8(), reread).wasOk(),
           "the written file is refused");
    check (reread == properties && reread.getAllKeys() == properties.getAllKeys(),
           "the written file reads other properties");
    return 0;
}
