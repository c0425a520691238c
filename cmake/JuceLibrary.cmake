# JUCE from Debian's juce-modules-source, compiled once into one static library.
# Debian strips the bundled codecs and image libraries, so the system ones are linked here.
find_package (JUCE CONFIG REQUIRED)
find_package (PkgConfig REQUIRED)
pkg_check_modules (quorle_system_libs REQUIRED IMPORTED_TARGET
    vorbis vorbisenc vorbisfile ogg flac zlib libpng libjpeg freetype2 fontconfig alsa jack)

add_library (quorle_juce STATIC)

target_link_libraries (quorle_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_basics
        juce::juce_dsp
        juce::juce_gui_basics
        juce::juce_graphics
        juce::juce_data_structures
        juce::juce_events
        juce::juce_core
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::quorle_system_libs)

# Configuration is PUBLIC so that every consumer sees exactly what the library was built with.
target_compile_definitions (quorle_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_DISABLE_JUCE_VERSION_PRINTING=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_FLAC=1
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_JACK_CLIENT_NAME="Quorle Bass Strip"
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=0
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_USE_XSHM=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE
        $<TARGET_PROPERTY:quorle_juce,COMPILE_DEFINITIONS>)

# JUCE's FLAC reader shifts negative samples left, which C++17 calls undefined (C++20 defines it, and GCC has
# always done the obvious thing); the check stays on for the project's own code.
if (QUORLE_SANITIZE)
    target_compile_options (quorle_juce PRIVATE -fno-sanitize=shift-base)
endif()

target_include_directories (quorle_juce
    INTERFACE
        $<TARGET_PROPERTY:quorle_juce,INCLUDE_DIRECTORIES>)

set_target_properties (quorle_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
