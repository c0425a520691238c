# One switch for AddressSanitizer and UndefinedBehaviorSanitizer over everything that is built,
# JUCE included, so that both sides of every call are instrumented.
if (QUORLE_SANITIZE)
    set (quorle_sanitizer_flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_compile_options (${quorle_sanitizer_flags})
    add_link_options (-fsanitize=address,undefined)
endif()
