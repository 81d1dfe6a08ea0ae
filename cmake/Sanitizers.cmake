# The sanitiser builds (RIZU_SANITIZE, in build folders of their own; see
# scripts/sanitize.sh): every object, JUCE's included, carries the sanitisers
# named, and the first finding stops the program.
#   -DRIZU_SANITIZE=address,undefined   memory errors, leaks and undefined behaviour
#   -DRIZU_SANITIZE=thread              data races
# Included before any target is made, so that all of them take these options.

if(RIZU_SANITIZE MATCHES "thread" AND RIZU_SANITIZE MATCHES "address")
    message(FATAL_ERROR "RIZU_SANITIZE: the thread sanitiser cannot be combined with the address sanitiser")
endif()

add_compile_options(
    -fsanitize=${RIZU_SANITIZE}
    -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${RIZU_SANITIZE})
# Under the sanitisers' instrumentation GCC 12 flags libstdc++'s own
# std::regex (used by the tool's tests) as maybe uninitialised; a known
# false report that the plain build does not make.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
endif()
