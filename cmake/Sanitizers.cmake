# One switch for AddressSanitizer and UndefinedBehaviorSanitizer over everything that is built,
# JUCE included, so that both sides of every call are instrumented.
if (QUORLE_SANITIZE)
    set (quorle_sanitizer_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_compile_options (${quorle_sanitizer_flags})
    add_link_options (-fsanitize=address,undefined)
    # JUCE opens libX11 at run time and closes it at exit, so LeakSanitizer no longer sees the
    # library's own globals and reports everything they hold as leaked. Linking it keeps it loaded.
    add_link_options (LINKER:--push-state,--no-as-needed -lX11 LINKER:--pop-state)
endif()

# Fuzzing instruments everything for libFuzzer's coverage feedback; only the fuzz targets link its driver.
if (QUORLE_FUZZ)
    if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT QUORLE_SANITIZE)
        message (FATAL_ERROR "QUORLE_FUZZ needs Clang and QUORLE_SANITIZE=ON (scripts/fuzz.sh sets both)")
    endif()
    add_compile_options (-fsanitize=fuzzer-no-link)
endif()
