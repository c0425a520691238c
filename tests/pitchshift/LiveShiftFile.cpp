#include "pitchshift/PitchSynchronousShifter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

/*  Lowers a file of raw 32-bit floats (mono, native byte order) by a half step with the live engine,
    in blocks of 64 samples, and writes the same number of samples, moved earlier by the floor delay,
    so that the output lines up with the input as a host that compensates the reported latency hears
    it. Usage: quorle-live-shift-file INPUT OUTPUT SAMPLE_RATE [RATIO], the ratio a half step down by
    default. */

int main (int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf (stderr, "usage: %s INPUT OUTPUT SAMPLE_RATE [RATIO]\n", argv[0]);
        return 2;
    }

    std::vector<float> input;
    if (auto* file = std::fopen (argv[1], "rb"))
    {
        float chunk[4096];
        for (size_t got; (got = std::fread (chunk, sizeof (float), 4096, file)) > 0;)
            input.insert (input.end(), chunk, chunk + got);
        std::fclose (file);
    }
    else
    {
        std::fprintf (stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    constexpr int blockSize = 64;
    auto shifter = std::make_unique<PitchSynchronousShifter>();
    shifter->setRatio (argc == 5 ? (float) std::atof (argv[4]) : (float) std::pow (2.0, (double) (-1.0f / 12.0f)));
    shifter->prepare (std::atof (argv[3]), blockSize);

    const auto latency = (size_t) shifter->latencySamples();
    input.resize (input.size() + latency, 0.0f);
    std::vector<float> output (input.size());
    for (size_t start = 0; start < input.size(); start += blockSize)
        shifter->process (input.data() + start, output.data() + start,
                          (int) std::min ((size_t) blockSize, input.size() - start));

    auto* file = std::fopen (argv[2], "wb");
    if (file == nullptr
        || std::fwrite (output.data() + latency, sizeof (float), output.size() - latency, file)
               != output.size() - latency)
    {
        std::fprintf (stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::fclose (file);
    return 0;
}
