#pragma once

/** The pitch facts the strip is tuned by, each written once. */
namespace Tuning
{
/** One equal-tempered half step down: 2^(-1/12). Its nearest float is the ratio every engine shifts by. */
inline constexpr double halfStepDownRatio = 0.94387431268169349664;

/** A4 of concert pitch, Hz: the tuner's default reference and the note names' fallback. */
inline constexpr float referencePitchHz = 440.0f;
} // namespace Tuning
