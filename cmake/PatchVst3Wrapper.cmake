# JUCE 7.0.5's VST3 wrapper copies each block into scratch buffers sized for
# the block size the host announced; a host that sends a longer block has the
# copy run past their end. JUCE offers no hook before that copy, so the build
# compiles a patched copy of the wrapper in place of Debian's: the text of
# src/plugin/Vst3OversizedBlocks.inc goes into the wrapper's class, process()
# calls it instead of processAudio(), and its two MIDI buffers are sized with
# the wrapper's own. Every anchor must be found exactly once, so a JUCE that
# moved any of them stops the configure step instead of building unguarded.
#
# rizu_patch_vst3_wrapper(<plug-in target>): for the <target>_VST3 wrapper.

# Replaces the one occurrence of anchor in the caller's `text` (every
# occurrence when `all` is given); stops the configure step when it is missing.
function(_rizu_patch_once anchor replacement)
    string(FIND "${text}" "${anchor}" first)
    string(FIND "${text}" "${anchor}" final REVERSE)
    set(every FALSE)
    if(ARGC GREATER 2)
        set(every TRUE)
    endif()
    if(first EQUAL -1 OR (NOT first EQUAL final AND NOT every))
        message(FATAL_ERROR "The VST3 wrapper is not the one the block-size patch was written for: "
                            "no single '${anchor}'")
    endif()
    string(REPLACE "${anchor}" "${replacement}" text "${text}")
    set(text "${text}" PARENT_SCOPE)
endfunction()

function(rizu_patch_vst3_wrapper target)
    get_target_property(modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(client "${modules}/juce_audio_plugin_client")
    set(original "${client}/VST3/juce_VST3_Wrapper.cpp")
    set(fragment "${PROJECT_SOURCE_DIR}/src/plugin/Vst3OversizedBlocks.inc")
    set(folder "${CMAKE_CURRENT_BINARY_DIR}/juce_vst3_patched")
    set(patched "${folder}/juce_VST3_Wrapper.cpp")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" "${fragment}")

    file(READ "${original}" text)
    _rizu_patch_once(
        "            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);\n            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);\n            else jassertfalse;\n"
        "            processWithinAnnouncedBlockSize (data); // patched: blocks longer than announced\n")
    _rizu_patch_once(
        "    template <typename FloatType>\n    void processAudio (Vst::ProcessData& data)\n"
        "   #include \"${fragment}\"\n\n    template <typename FloatType>\n    void processAudio (Vst::ProcessData& data)\n")
    _rizu_patch_once(
        "        midiBuffer.ensureSize (2048);\n"
        "        midiBuffer.ensureSize (2048);\n        oversizedMidiIn.ensureSize (2048);  // patched\n        oversizedMidiOut.ensureSize (2048); // patched\n")
    # The copy lives elsewhere: its includes of the client's own headers are made absolute.
    _rizu_patch_once("#include \"../utility/" "#include \"${client}/utility/" all)
    string(PREPEND text "// Generated from ${original}\n// by cmake/PatchVst3Wrapper.cmake: do not edit.\n")

    # Rewritten only when it changes, so that a configure step does not rebuild it.
    file(WRITE "${folder}/juce_VST3_Wrapper.cpp.new" "${text}")
    configure_file("${folder}/juce_VST3_Wrapper.cpp.new" "${patched}" COPYONLY)

    # The wrapper's one translation unit, swapped for the patched copy.
    get_target_property(sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES "${sources}")
    target_sources(${target}_VST3 PRIVATE "${patched}")
endfunction()
