#pragma once

#include <optional>
#include <string>

namespace rizu::cli {

/** The pitch of a held note in fractional MIDI notes (69 = A 440 Hz),
    measured by normalised autocorrelation on short frames and averaged in
    cents over the span, leaving out frames far from the median; empty when
    fewer than half the frames are voiced.
    This is the tool's own yardstick, deliberately independent of the
    processor's tracker. */
std::optional<double> measurePitch(const float* samples, int numSamples, double sampleRate);

/** "C4", "F#3", "Bb5": MIDI note names spelled like the key parameter. */
std::string noteName(int midiNote);

} // namespace rizu::cli
