#pragma once

#include <cstdint>

namespace rizu
{

/** A set of the twelve pitch classes, bit n for pitch class n with C = 0;
    4095 is every semitone. */
using ScaleMask = std::uint16_t;

constexpr ScaleMask allNotes = 4095;

/** The note set of a key (0 = C … 11 = B) and scale (0 chromatic, 1 major,
    anything else natural minor). */
ScaleMask scaleMask(int key, int scale);

} // namespace rizu
