// Hands arbitrary bytes to the spool sidecar's reader, as a file in the shared temporary folder could hold. A
// sidecar is either refused, or describes a spool the recorder writes: one channel for the DI, two for the
// processed pair, a finite positive rate; written again by the program it reads back to the same (the start
// time within the years juce::Time writes exactly). Any other outcome and any sanitizer report is a finding.

#include "recording/SpoolSidecar.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
juce::File* folder = nullptr;

void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "sidecar fuzzer: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    folder = new juce::File (juce::File::createTempFile ("sidecar-fuzz"));
    folder->createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto sidecar = SpoolSidecar::parse (data, size);
    if (! sidecar.has_value())
        return 0;

    const auto isDi = sidecar->content == SpoolSidecar::Content::di;
    check (sidecar->numChannels == (isDi ? 1 : 2), "a channel count the content does not have");
    check (std::isfinite (sidecar->sampleRateHz) && sidecar->sampleRateHz > 0.0, "a rate that is no rate");
    check (sidecar->frameBytes() == sidecar->numChannels * 4, "a frame size other than the channels'");

    // Written by the program and read back through the file reader, it is the same sidecar.
    const auto file = folder->getChildFile ("QuorleBassStrip_2026-01-02_03-04-05.json");
    file.deleteFile();
    check (sidecar->write (file), "an accepted sidecar cannot be written");
    const auto reread = SpoolSidecar::read (file);
    check (reread.has_value(), "the written sidecar is refused");
    check (reread->content == sidecar->content && reread->sampleRateHz == sidecar->sampleRateHz
               && reread->numChannels == sidecar->numChannels && reread->stateFileName == sidecar->stateFileName,
           "the written sidecar reads otherwise");

    // juce::Time does not write every time before 1970 or past the year 9999 as it reads it (its ISO 8601
    // text goes through the local time and has four year digits). Recovery never uses the start time (the
    // spool's name stamps the take), so only the times a recorder can write must come back exactly.
    const auto year = sidecar->startTime.getYear();
    check (year < 1970 || year > 9999 || reread->startTime == sidecar->startTime, "the start time reads otherwise");
    file.deleteFile();
    return 0;
}
