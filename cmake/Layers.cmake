# The project's layers. Each folder of the product is one layer; a layer with sources of its own is one
# static library that links only the layers below it. Every layer records the folders its code may
# include from (its own and those of every layer below it, and optionally the only JUCE modules it may
# use); the test layers.IncludesRunDownward (tests/CMakeLists.txt) scans the sources and fails on an
# include from any other folder. With the tests, each library is also linked whole into a program of its
# own beside only the layers below it, so code that calls upward fails the build.

# quorle_add_layer (name [BELOW lower-layer...] [JUCE_MODULES module...])
# A static library for the folder of the calling CMakeLists.txt; its sources are added with target_sources.
function (quorle_add_layer name)
    cmake_parse_arguments (PARSE_ARGV 1 layer "" "" "BELOW;JUCE_MODULES")
    add_library (${name} STATIC)
    target_include_directories (${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries (${name} PUBLIC quorle_juce ${layer_BELOW} PRIVATE quorle_warnings)
    set_target_properties (${name} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    set_property (GLOBAL APPEND PROPERTY QUORLE_LAYER_LIBRARIES ${name})
    quorle_layer_folder (${name} BELOW ${layer_BELOW} JUCE_MODULES ${layer_JUCE_MODULES})
endfunction()

# quorle_layer_folder (name [BELOW lower-layer...] [JUCE_MODULES module...])
# Records the folder of the calling CMakeLists.txt as the layer `name`, for a folder whose programs link
# the layers below it directly (the plug-ins) as well as for quorle_add_layer's libraries.
function (quorle_layer_folder name)
    cmake_parse_arguments (PARSE_ARGV 1 layer "" "" "BELOW;JUCE_MODULES")
    file (RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    set (reach "${folder}")
    foreach (below IN LISTS layer_BELOW)
        get_property (below_reach GLOBAL PROPERTY "QUORLE_LAYER_REACH_${below}")
        if (NOT below_reach)
            message (FATAL_ERROR "Layer ${name} builds on ${below}, which is not a layer defined before it")
        endif()
        list (APPEND reach ${below_reach})
    endforeach()
    list (REMOVE_DUPLICATES reach)
    set_property (GLOBAL PROPERTY "QUORLE_LAYER_REACH_${name}" "${reach}")

    string (REPLACE ";" "," reach_text "${reach}")
    string (REPLACE ";" "," modules_text "${layer_JUCE_MODULES}")
    set_property (GLOBAL APPEND PROPERTY QUORLE_LAYER_TABLE "${folder}|${name}|${reach_text}|${modules_text}")
endfunction()

# Writes the recorded layers, one `folder|layer|reachable folders|JUCE modules` line each, for the check.
function (quorle_write_layer_table file)
    get_property (table GLOBAL PROPERTY QUORLE_LAYER_TABLE)
    string (REPLACE ";" "\n" lines "${table}")
    file (WRITE "${file}" "${lines}\n")
endfunction()

# One program per layer library: every object of the library, linked with only what the library itself
# links. A static library leaves its undefined symbols to whoever links it; here a call into a layer above
# finds no definition and the link fails, naming the layer.
function (quorle_add_layer_link_checks)
    set (main "${CMAKE_BINARY_DIR}/layer_link_check.cpp")
    file (WRITE "${main}" "int main()\n{\n    return 0;\n}\n")
    get_property (libraries GLOBAL PROPERTY QUORLE_LAYER_LIBRARIES)
    foreach (library IN LISTS libraries)
        add_executable (${library}_link_check "${main}")
        target_link_libraries (${library}_link_check PRIVATE "-Wl,--whole-archive" ${library} "-Wl,--no-whole-archive")
        set_target_properties (${library}_link_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/layer-checks")
    endforeach()
endfunction()
