# The libFuzzer build (RIZU_FUZZ=ON): every object, JUCE's included, carries
# the fuzzer's coverage hooks and the address and undefined-behaviour
# sanitisers, and any finding stops the run. Included before any target is
# made, so that all of them take these options.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RIZU_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()

add_compile_options(
    -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer
    # The instrumentation keeps loops that ask to be vectorised from being so.
    -Wno-pass-failed)
add_link_options(-fsanitize=address,undefined)
