# Fails when a source includes a project header from a folder its layer does not build on, or a JUCE
# module its layer may not use. Run as
#   cmake -DSOURCE_DIR=<repository> -DLAYER_TABLE=<table written by quorle_write_layer_table> -P this file
# A folder of the build (one with a CMakeLists.txt) that is no layer fails too, so that a new folder cannot
# escape the check.

cmake_minimum_required (VERSION 3.22)

foreach (variable SOURCE_DIR LAYER_TABLE)
    if (NOT DEFINED ${variable})
        message (FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

file (STRINGS "${LAYER_TABLE}" layers)
set (layer_folders "")
foreach (layer IN LISTS layers)
    string (REPLACE "|" ";" fields "${layer}")
    list (GET fields 0 folder)
    list (APPEND layer_folders "${folder}")
endforeach()

# Folders of code that is not part of a layer: it links whatever it needs.
set (outside_layers bench cmake fuzz scripts tests)

set (faults "")
file (GLOB top_entries RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach (entry IN LISTS top_entries)
    if (EXISTS "${SOURCE_DIR}/${entry}/CMakeLists.txt" AND NOT entry IN_LIST outside_layers
        AND NOT entry IN_LIST layer_folders)
        list (APPEND faults "${entry}/ is built but is no layer (see cmake/Layers.cmake)")
    endif()
endforeach()

foreach (layer IN LISTS layers)
    string (REPLACE "|" ";" fields "${layer}")
    list (GET fields 0 folder)
    list (GET fields 1 name)
    list (GET fields 2 reach_text)
    list (GET fields 3 modules_text)
    string (REPLACE "," ";" reach "${reach_text}")
    string (REPLACE "," ";" modules "${modules_text}")
    string (REPLACE "," ", " reach_text "${reach_text}")
    string (REPLACE "," ", " modules_text "${modules_text}")

    file (GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach (source IN LISTS sources)
        file (STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][A-Za-z0-9_]+/")
        foreach (include IN LISTS includes)
            string (REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([A-Za-z0-9_]+)/.*$" "\\1" included "${include}")
            string (STRIP "${include}" include)
            if (included IN_LIST layer_folders AND NOT included IN_LIST reach)
                list (APPEND faults "${source}: ${include} reaches up into ${included}/ (${name} builds on ${reach_text} only)")
            elseif (modules AND included MATCHES "^juce_" AND NOT included IN_LIST modules)
                list (APPEND faults "${source}: ${include} (${name} uses JUCE's ${modules_text} only)")
            endif()
        endforeach()
    endforeach()
endforeach()

if (faults)
    list (LENGTH faults count)
    string (REPLACE ";" "\n  " text "${faults}")
    message (FATAL_ERROR "${count} fault(s) against the layer direction:\n  ${text}")
endif()
list (LENGTH layers layer_count)
message (STATUS "Includes of all ${layer_count} layers run downward")
