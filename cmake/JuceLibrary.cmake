# JUCE's modules compiled once, into one static library that the project's
# library, the plug-in, the command-line tool and the tests all link.
# The module targets are linked PRIVATE (so their sources are compiled here
# only) and their definitions and include folders are handed on as INTERFACE.

pkg_check_modules(RIZU_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)

set(RIZU_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_JACK=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_DISABLE_JUCE_VERSION_PRINTING=1)

add_library(rizu_juce STATIC)
target_link_libraries(rizu_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_gui_extra
        juce::juce_recommended_config_flags
    PUBLIC
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::RIZU_CODECS)
target_compile_definitions(rizu_juce PUBLIC ${RIZU_JUCE_DEFINITIONS})
target_compile_definitions(rizu_juce INTERFACE
    $<TARGET_PROPERTY:rizu_juce,COMPILE_DEFINITIONS>)
target_include_directories(rizu_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:rizu_juce,INCLUDE_DIRECTORIES>)
