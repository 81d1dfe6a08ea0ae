#pragma once

#include <array>

namespace rizu
{

/** One of the four usual correction speeds: the speed ring marks it and lights
    it while the speed lies in its band, and the editor's speed button of the
    same name sets both values. */
struct SpeedStop
{
    const char* label;
    float speedMs;
    float humanizePercent;
    float bandStartMs; // the stop is lit from this speed up to the next stop's band
};

/** In ring order, from snapping at once to a gentle pull. */
inline constexpr std::array<SpeedStop, 4> speedStops { {
    { "Robot", 0.0f, 0.0f, 0.0f },
    { "Tight", 10.0f, 0.0f, 3.0f },
    { "Natural", 40.0f, 15.0f, 22.0f },
    { "Gentle", 120.0f, 50.0f, 80.0f },
} };

/** Index in speedStops of the band that holds a speed in ms; anything below
    the second band (negative or NaN speeds included) is Robot's. */
constexpr int speedBand(float speedMs)
{
    int band = 0;

    for (int i = 1; i < static_cast<int>(speedStops.size()); ++i)
        if (speedMs >= speedStops[static_cast<std::size_t>(i)].bandStartMs)
            band = i;

    return band;
}

} // namespace rizu
