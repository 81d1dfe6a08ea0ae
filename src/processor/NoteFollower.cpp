/*
 * Turns one analysis frame at a time into MIDI note-on and note-off messages on channel 1. Sung
 * frames fill a 64-slot ring of pitch and level, and stableFrames counts how many sung frames have
 * come in a row. A note starts or changes only when the last few frames agree within
 * maxSpreadCents and their median has left the held note by the hysteresis. Velocity comes from
 * the loudest of those frames. Unsung frames count toward a note-off.
 */
#include "processor/NoteFollower.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

namespace
{
int nearestInt(double x)
{
    return (int) std::round(x); // halves away from zero
}
} // namespace

void NoteFollower::frame(juce::MidiBuffer& midi, int position, bool voiced, float outputCents, double rms)
{
    // The 1e-9 keeps log10 finite at silence. An rms of 0.01 is -40 dB, above the -45 dB default,
    // so it counts as sung.
    const bool sung = voiced && 20.0 * std::log10(rms + 1e-9) >= minLevelDb;
    if (! sung)
    {
        // Any unsung frame breaks the steady stretch, so the next note needs a fresh run of sung
        // frames.
        stableFrames = 0;
        if (note >= 0 && ++releaseFrames >= noteOffFrames)
            noteOff(midi, position);
        return;
    }

    releaseFrames = 0;
    historyCents[(size_t) historyIndex] = outputCents;
    historyRms[(size_t) historyIndex] = (float) rms;
    historyIndex = (historyIndex + 1) % historyLength;
    // The count is capped at historyLength, so a window never asks for more frames than the ring
    // holds.
    stableFrames = std::min(stableFrames, historyLength - 1) + 1;

    // A new note needs a short steady stretch; a change needs a longer one.
    const int w = note < 0 ? noteOnFrames : noteChangeFrames;
    if (stableFrames < w)
        return;

    std::array<float, historyLength> window {};
    float peak = 0.0f;
    for (int i = 0; i < w; ++i)
    {
        // Walks back from the newest slot; adding historyLength keeps the index from going
        // negative.
        const int index = (historyIndex - 1 - i + historyLength) % historyLength;
        window[(size_t) i] = historyCents[(size_t) index];
        peak = std::max(peak, historyRms[(size_t) index]);
    }
    std::sort(window.begin(), window.begin() + w);
    if (window[(size_t) (w - 1)] - window[0] > maxSpreadCents)
        return;

    // Example: with w = 6, sorted indices 0 to 5, the median is index 3.
    const double median = window[(size_t) (w / 2)]; // the upper middle for even w
    // Example: with note 60 (6000 cents) held, a median of 6060 is within 70 cents, so the note
    // stays.
    if (note >= 0 && std::abs(median - 100.0 * note) < noteHysteresisCents)
        return;
    const int next = std::clamp(nearestInt(median / 100.0), 0, 127);
    // Reached when clamping at 0 or 127 lands on the held note.
    if (next == note)
        return;

    if (note >= 0)
        noteOff(midi, position);
    // -54 dBFS gives velocity 1, -6 dBFS gives 127.
    const double peakDb = 20.0 * std::log10(peak + 1e-9);
    // Example: a peak of -30 dBFS gives 1 + 126 * 24 / 48 = 64.
    const int velocity = std::clamp(nearestInt(1.0 + 126.0 * (peakDb + 54.0) / 48.0), 1, 127);
    const juce::uint8 bytes[3] = { 0x90, (juce::uint8) next, (juce::uint8) velocity };
    midi.addEvent(bytes, 3, position);
    note = next;
}

void NoteFollower::silence(juce::MidiBuffer& midi, int position)
{
    if (note >= 0)
        noteOff(midi, position);
    releaseFrames = stableFrames = 0;
}

void NoteFollower::noteOff(juce::MidiBuffer& midi, int position)
{
    const juce::uint8 bytes[3] = { 0x80, (juce::uint8) note, 0 };
    midi.addEvent(bytes, 3, position);
    note = -1;
}

} // namespace rizu
