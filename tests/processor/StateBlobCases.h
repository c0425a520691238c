#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <vector>

/** State blobs to restore through every path that takes one: the processor, the render tool and the plug-ins.
    Each accepted blob stores the value 7 for "bass" and nothing else the processor knows, so after it every other
    parameter holds its default; a refused blob must change nothing. */
namespace StateBlobCases
{
inline constexpr juce::uint32 blobMagic = 0x21324356;

struct BlobCase
{
    std::string name;
    juce::MemoryBlock blob;
    bool isAccepted;
};

void PrintTo (const BlobCase& blobCase, std::ostream* out);

/** A state blob laid out by hand: magic, declared length, text, and optionally the terminating zero. */
juce::MemoryBlock makeBlob (juce::uint32 magic, juce::uint32 declaredLength, const std::string& text,
                            bool withZero = true);
/** A blob as the processor frames its text: right magic and length, terminating zero. */
juce::MemoryBlock makeBlob (const std::string& text);

/** The processor's own text around some PARAM elements. */
std::string stateXml (const std::string& params);
std::string param (const std::string& id, const std::string& value);

/** Every case, the accepted ones first. */
const std::vector<BlobCase>& blobCases();
} // namespace StateBlobCases
