# Warning flags for the project's own targets (JUCE's sources are compiled without them).
add_library (quorle_warnings INTERFACE)
target_link_libraries (quorle_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options (quorle_warnings INTERFACE -Wall -Wextra)
if (QUORLE_WERROR)
    target_compile_options (quorle_warnings INTERFACE -Werror)
endif()
