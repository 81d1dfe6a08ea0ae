# The editor's four typefaces, fetched from the npm registry at configure time
# and embedded as binary data. No font file lives in the repository.
#
# src/look/fonts/package-lock.json pins each package by exact version and
# integrity hash, and `npm ci` refuses a tarball that does not match it. The
# files taken from the packages are pinned again here by size and SHA-256.

find_program(NPM_PROGRAM npm REQUIRED)

set(RIZU_FONTS_SOURCE "${PROJECT_SOURCE_DIR}/src/look/fonts")
set(RIZU_FONTS_DIR "${CMAKE_BINARY_DIR}/fonts")

# name | file in node_modules | size in bytes | SHA-256
set(RIZU_FONT_FILES
    "DMSans-Regular|@expo-google-fonts/dm-sans/400Regular/DMSans_400Regular.ttf|56344|20ccb90498d8ca511bb0be31a74eccd5f29fbe1161852ef72781b703929e98ec"
    "DMSans-Medium|@expo-google-fonts/dm-sans/500Medium/DMSans_500Medium.ttf|56376|568dafd2db3728534b42c064e63ed1ff45ec97739bc21e407123dfddcb2ad255"
    "DMSans-SemiBold|@expo-google-fonts/dm-sans/600SemiBold/DMSans_600SemiBold.ttf|56336|b3ee9c6f271318066adae56c3033e6e4192f88f5d127cb507686d89a0a269168"
    "GeistMono-Regular|@expo-google-fonts/geist-mono/400Regular/GeistMono_400Regular.ttf|101464|6494f60161994c6032c0f97c9b368606f1ac3ad8155339929102d1cdcd4609c7")

function(rizu_font_file_ok path size sha result)
    set(${result} FALSE PARENT_SCOPE)
    if(EXISTS "${path}")
        file(SIZE "${path}" actualSize)
        file(SHA256 "${path}" actualSha)
        if(actualSize EQUAL size AND actualSha STREQUAL sha)
            set(${result} TRUE PARENT_SCOPE)
        endif()
    endif()
endfunction()

# Fetch once per build folder, and again whenever the lock file changes.
set(fontsReady TRUE)
foreach(entry IN LISTS RIZU_FONT_FILES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 relPath)
    list(GET fields 2 size)
    list(GET fields 3 sha)
    rizu_font_file_ok("${RIZU_FONTS_DIR}/node_modules/${relPath}" ${size} ${sha} ok)
    if(NOT ok)
        set(fontsReady FALSE)
    endif()
endforeach()
file(SHA256 "${RIZU_FONTS_SOURCE}/package-lock.json" lockSha)
if(EXISTS "${RIZU_FONTS_DIR}/lock.sha256")
    file(READ "${RIZU_FONTS_DIR}/lock.sha256" fetchedLockSha)
else()
    set(fetchedLockSha "")
endif()

if(NOT fontsReady OR NOT fetchedLockSha STREQUAL lockSha)
    message(STATUS "Fetching the editor's typefaces from the npm registry")
    file(REMOVE_RECURSE "${RIZU_FONTS_DIR}")
    file(MAKE_DIRECTORY "${RIZU_FONTS_DIR}")
    file(COPY "${RIZU_FONTS_SOURCE}/package.json" "${RIZU_FONTS_SOURCE}/package-lock.json"
         DESTINATION "${RIZU_FONTS_DIR}")
    execute_process(
        COMMAND "${NPM_PROGRAM}" ci --ignore-scripts --no-audit --no-fund --loglevel=error
        WORKING_DIRECTORY "${RIZU_FONTS_DIR}"
        RESULT_VARIABLE npmResult
        OUTPUT_VARIABLE npmOutput
        ERROR_VARIABLE npmOutput)
    if(NOT npmResult EQUAL 0)
        message(FATAL_ERROR "npm could not fetch the typefaces:\n${npmOutput}")
    endif()
    file(WRITE "${RIZU_FONTS_DIR}/lock.sha256" "${lockSha}")
endif()

set(RIZU_FONT_SOURCES "")
foreach(entry IN LISTS RIZU_FONT_FILES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 relPath)
    list(GET fields 2 size)
    list(GET fields 3 sha)
    set(path "${RIZU_FONTS_DIR}/node_modules/${relPath}")
    rizu_font_file_ok("${path}" ${size} ${sha} ok)
    if(NOT ok)
        message(FATAL_ERROR "${relPath} is not the pinned font file (size ${size}, SHA-256 ${sha})")
    endif()
    # A plain name of our own, so the generated symbol names do not depend on
    # the packages' folder layout.
    configure_file("${path}" "${RIZU_FONTS_DIR}/embedded/${name}.ttf" COPYONLY)
    list(APPEND RIZU_FONT_SOURCES "${RIZU_FONTS_DIR}/embedded/${name}.ttf")
endforeach()

juce_add_binary_data(rizu_font_data
    HEADER_NAME FontData.h
    NAMESPACE fontdata
    SOURCES ${RIZU_FONT_SOURCES})
