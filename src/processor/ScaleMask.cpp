/*
 * Builds a 12-bit set of pitch classes, with bit n for pitch class n, from a key and the scale
 * choice.
 */
#include "processor/ScaleMask.h"

namespace rizu
{

namespace
{
constexpr int majorSteps[] = { 0, 2, 4, 5, 7, 9, 11 };
constexpr int minorSteps[] = { 0, 2, 3, 5, 7, 8, 10 }; // natural minor
} // namespace

ScaleMask scaleMask(int key, int scale)
{
    if (scale == 0)
        return allNotes;
    const int* steps = scale == 1 ? majorSteps : minorSteps;
    // Wraps any integer into 0..11: -1 gives 11, and 14 gives 2.
    const int tonic = ((key % 12) + 12) % 12;
    ScaleMask mask = 0;
    for (int i = 0; i < 7; ++i)
        mask = (ScaleMask) (mask | (1u << ((tonic + steps[i]) % 12)));
    return mask;
}

} // namespace rizu
