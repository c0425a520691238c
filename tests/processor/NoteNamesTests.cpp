#include "processor/NoteNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct NamedFrequency
{
    float hz;
    const char* name;
};

// clang-format off
const NamedFrequency namedFrequencies[] = {
    { 261.63f, "C" },  { 277.18f, "C#" }, { 311.13f, "Eb" }, { 41.2f, "E" },    { 116.54f, "Bb" },
    { 103.83f, "Ab" }, { 73.42f, "D" },   { 110.0f, "A" },   { 110.8f, "A" },   { 108.0f, "A" },
    { 30.87f, "B" },   { 98.0f, "G" },    { 185.0f, "F#" },  { 87.31f, "F" },   { 440.0f, "A" },
    { 0.0f, "--" },    { -5.0f, "--" },   { -0.0f, "--" },
    { std::numeric_limits<float>::quiet_NaN(), "--" },
    { std::numeric_limits<float>::infinity(), "--" },
};
// clang-format on

const char* const pitchClasses[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

float noteFrequencyHz (int noteNumber, float centsOff)
{
    return 440.0f * std::pow (2.0f, ((float) (noteNumber - 69) + centsOff / 100.0f) / 12.0f);
}
} // namespace

TEST (NoteNames, namesTheNearestPitchClassOrDashesForNoFrequency)
{
    for (const auto& entry : namedFrequencies)
    {
        SCOPED_TRACE (entry.hz);
        EXPECT_EQ (noteNameForFrequency (entry.hz), juce::String (entry.name));
    }
}

TEST (NoteNames, everyNoteKeepsItsNameWithinFortyCentsAcrossTheWholeRange)
{
    // Negative note numbers reach far below the audio range and must still wrap onto the twelve names.
    for (int noteNumber = -60; noteNumber <= 140; ++noteNumber)
    {
        SCOPED_TRACE (noteNumber);
        const auto* expected = pitchClasses[((noteNumber % 12) + 12) % 12];

        for (auto centsOff : { -40.0f, 0.0f, 40.0f })
            EXPECT_EQ (noteNameForFrequency (noteFrequencyHz (noteNumber, centsOff)), juce::String (expected));

        const auto* above = pitchClasses[(((noteNumber + 1) % 12) + 12) % 12];
        EXPECT_EQ (noteNameForFrequency (noteFrequencyHz (noteNumber, 60.0f)), juce::String (above));
    }
}

TEST (NoteNames, anyPositiveFiniteFrequencyGetsOneOfTheTwelveNames)
{
    for (auto hz : { 1.0e-3f, 1.0e-20f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max() })
    {
        SCOPED_TRACE (hz);
        const auto name = noteNameForFrequency (hz);
        EXPECT_TRUE (juce::StringArray (pitchClasses, 12).contains (name)) << name;
    }
}

TEST (NoteNames, centsFromNearestNoteIsSignedAndZeroWithoutAPitch)
{
    struct CentsCase
    {
        float hz;
        float cents;
    };

    // clang-format off
    const CentsCase cases[] = {
        { 110.0f, 0.0f },    { 110.8f, 12.55f },  { 111.0f, 15.67f },  { 112.0f, 31.19f }, { 108.0f, -31.77f },
        { 41.2f, -0.14f },   { 440.0f, 0.0f },    { 0.0f, 0.0f },      { -3.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    // clang-format on

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (entry.hz);
        EXPECT_NEAR (centsFromNearestNote (entry.hz), entry.cents, 0.01f);
    }

    // Just under half a semitone either side stays with the same note, with the sign of the deviation.
    for (int noteNumber = 10; noteNumber <= 100; noteNumber += 7)
    {
        SCOPED_TRACE (noteNumber);
        EXPECT_NEAR (centsFromNearestNote (noteFrequencyHz (noteNumber, 45.0f)), 45.0f, 0.05f);
        EXPECT_NEAR (centsFromNearestNote (noteFrequencyHz (noteNumber, -45.0f)), -45.0f, 0.05f);
    }
}

TEST (NoteNames, namesAndCentsFollowTheReferencePitch)
{
    struct ReferenceCase
    {
        float hz;
        float referenceHz;
        const char* name;
        float cents;
    };

    // clang-format off
    const ReferenceCase cases[] = {
        { 432.0f, 432.0f, "A", 0.0f },     { 440.0f, 432.0f, "A", 31.77f },  { 440.0f, 450.0f, "A", -38.91f },
        { 41.2f, 430.0f, "E", 39.66f },    { 55.0f, 442.0f, "A", -7.85f },   { 220.0f, 445.0f, "A", -19.56f },
        // A flat A at 440 is an Ab, sharp, at 450.
        { 428.9f, 440.0f, "A", -44.23f },  { 428.9f, 450.0f, "Ab", 16.86f },
        // A reference that is no pitch counts as 440 Hz.
        { 110.0f, 0.0f, "A", 0.0f },       { 112.0f, std::numeric_limits<float>::quiet_NaN(), "A", 31.19f },
        { 0.0f, 432.0f, "--", 0.0f },
    };
    // clang-format on

    for (const auto& entry : cases)
    {
        SCOPED_TRACE (juce::String (entry.hz) + " Hz with A4 at " + juce::String (entry.referenceHz) + " Hz");
        EXPECT_EQ (noteNameForFrequency (entry.hz, entry.referenceHz), juce::String (entry.name));
        EXPECT_NEAR (centsFromNearestNote (entry.hz, entry.referenceHz), entry.cents, 0.01f);
    }
}

TEST (NoteNames, withOctaveNamesTheNoteAsPlayersWriteIt)
{
    struct Case
    {
        float hz;
        float referenceHz;
        const char* name;
    };

    // The open strings of a five-string and a six-string bass, a half step down, octave boundaries at C,
    // and the reference moving A4 itself.
    // clang-format off
    const Case cases[] = {
        { 30.87f, 440.0f, "B0" },  { 41.2f, 440.0f, "E1" },   { 55.0f, 440.0f, "A1" },   { 73.42f, 440.0f, "D2" },
        { 98.0f, 440.0f, "G2" },   { 130.81f, 440.0f, "C3" }, { 29.14f, 440.0f, "Bb0" }, { 38.89f, 440.0f, "Eb1" },
        { 51.91f, 440.0f, "Ab1" }, { 69.3f, 440.0f, "C#2" },  { 116.54f, 440.0f, "Bb2" }, { 27.5f, 440.0f, "A0" },
        { 32.7f, 440.0f, "C1" },   { 30.87f * 1.0145f, 440.0f, "B0" }, { 123.47f, 440.0f, "B2" },
        { 261.63f, 440.0f, "C4" }, { 246.94f, 440.0f, "B3" }, { 440.0f, 432.0f, "A4" },  { 428.9f, 450.0f, "Ab4" },
        { 8.18f, 440.0f, "C-1" },  { 7.72f, 440.0f, "B-2" },  { 0.0f, 440.0f, "--" },
        { std::numeric_limits<float>::quiet_NaN(), 440.0f, "--" },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz with A4 at " + juce::String (c.referenceHz) + " Hz");
        EXPECT_EQ (noteNameWithOctave (c.hz, c.referenceHz), juce::String (c.name));
    }

    // Across the range the octave steps up exactly at each C, and the name is the pitch class's.
    for (int noteNumber = -24; noteNumber <= 127; ++noteNumber)
    {
        SCOPED_TRACE (noteNumber);
        const auto hz = noteFrequencyHz (noteNumber, 0.0f);
        const auto octave = (int) std::floor ((double) noteNumber / 12.0) - 1;
        EXPECT_EQ (noteNameWithOctave (hz), noteNameForFrequency (hz) + juce::String (octave));
    }
}

TEST (Tuning, namesTheEqualTemperedHalfStepAndConcertPitch)
{
    EXPECT_DOUBLE_EQ (Tuning::halfStepDownRatio, std::exp2 (-1.0 / 12.0));
    EXPECT_NEAR (std::pow (Tuning::halfStepDownRatio, 12.0), 0.5, 1.0e-15);
    // Every engine shifts by the float of the ratio; it must stay the one a saved take was rendered with.
    EXPECT_EQ ((float) Tuning::halfStepDownRatio, 0.94387431f);

    EXPECT_EQ (Tuning::referencePitchHz, 440.0f);
    EXPECT_EQ (noteNameForFrequency (Tuning::referencePitchHz * (float) Tuning::halfStepDownRatio), "Ab");
}
