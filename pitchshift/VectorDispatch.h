#pragma once

/** Marks a function of the per-frame spectral work to be built twice on x86-64: once for the
    baseline instruction set (SSE2, so the program runs on any x86-64) and once for AVX2 with FMA
    (x86-64-v3). The dynamic loader picks the variant the processor supports before the first call,
    so the audio thread never checks. The AVX2 variant fuses multiplies and adds, which changes
    results only in their last bits. Elsewhere, and with compilers that cannot clone member function
    templates, the attribute is empty and there is one build as usual. */
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
 #define QUORLE_VECTOR_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define QUORLE_VECTOR_CLONES
#endif

/** Marks a lambda inside such a function. A lambda is a function of its own, which the compiler
    builds for the baseline only and may leave as a call; inlined, it is part of each variant. Clang
    builds no variants (above) and takes no GNU attribute in a lambda's declarator. */
#if defined(__GNUC__) && ! defined(__clang__)
 #define QUORLE_INLINE_LAMBDA __attribute__ ((always_inline))
#else
 #define QUORLE_INLINE_LAMBDA
#endif
