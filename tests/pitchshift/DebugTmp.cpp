/*
 * Prints, without asserting anything, the shifter's output levels from 30 to 59 Hz and its peaks
 * below input bin 10, for sines at 41.2, 46 and 55 Hz.
 */
#include "pitchshift/ShifterTestSignals.h"
#include <gtest/gtest.h>
#include <cstdio>
using namespace ShifterTestSignals;
TEST (Debug, dump)
{
    for (double f : { 41.2, 46.0, 55.0 }) {
    auto in = sine (f, 48000.0, 144000);
    SpectralPitchShifter s; configureForDowntune (s);
    auto out = shift (s, in, 256);
    auto sp = spectrumOf (out, 48000, 16, 48000.0);
    printf ("f %.1f:", f);
    for (double hz = 30; hz < 60; hz += 1) printf (" %.0f:%.0f", hz, sp.levelDb (hz, 0.5));
    printf ("\n");
    for (auto& p : s.getPeaks()) if (p.inputBin < 10) printf ("peak in %.4f out %.4f\n", p.inputBin, p.outputBin);
    }
}
