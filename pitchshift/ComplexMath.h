#pragma once

#include <complex>

/** The complex arithmetic of the spectral steps, written out: std::complex's operator* takes a slow
    path to rescue infinities, which these spectra never hold. */
namespace ComplexMath
{
using Complex = std::complex<float>;

inline Complex times (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

/** a x conj (b) */
inline Complex timesConjugate (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
}

inline float squaredMagnitude (Complex a) noexcept
{
    return a.real() * a.real() + a.imag() * a.imag();
}

inline float lerp (float lo, float hi, float t) noexcept
{
    return (hi - lo) * t + lo;
}

inline Complex lerp (Complex lo, Complex hi, float t) noexcept
{
    return { lerp (lo.real(), hi.real(), t), lerp (lo.imag(), hi.imag(), t) };
}
} // namespace ComplexMath
