# Run as: cmake -DTTL=<bundle>/dsp.ttl -P FixLv2ScalePoints.cmake
# JUCE 7.0.5 writes the scale points of discrete parameters at normalised
# values (k / (n - 1)) while the parameter's range is its own, so hosts put
# the labels at the wrong values. Our discrete parameters have integer ranges
# in steps of one: the k-th point belongs at minimum + k.
file(READ "${TTL}" text)
string(REGEX REPLACE "\n$" "" text "${text}")
# Semicolons and brackets mean something to CMake lists; park them.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(out "")
set(minimum 0)
set(point 0)
foreach(line IN LISTS lines)
    if(line MATCHES "lv2:minimum (-?[0-9]+) <semicolon>")
        set(minimum "${CMAKE_MATCH_1}")
        set(point 0)
    elseif(line MATCHES "^(.*rdf:value )[-0-9.e]+( <semicolon>.*)$")
        math(EXPR value "${minimum} + ${point}")
        set(line "${CMAKE_MATCH_1}${value}${CMAKE_MATCH_2}")
        math(EXPR point "${point} + 1")
    endif()
    string(APPEND out "${line}\n")
endforeach()
string(REPLACE "<semicolon>" ";" out "${out}")
string(REPLACE "<open>" "[" out "${out}")
string(REPLACE "<close>" "]" out "${out}")
file(WRITE "${TTL}" "${out}")
