#pragma once

namespace rizu
{

/** One analysis frame of the pitch roll, in cents on the MIDI scale
    (6900 = A 440 Hz). inputCents 0 marks a frame without a pitch. */
struct RollRecord
{
    float inputCents = 0.0f;
    float outputCents = 0.0f;
    float noteCents = 0.0f;
};

} // namespace rizu
