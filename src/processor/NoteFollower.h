#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace rizu
{

/** Turns the sung pitch, one analysis frame at a time, into MIDI notes on
    channel 1: a note starts after a few stable sung frames, changes when the
    median pitch leaves it by more than the hysteresis, and stops after a few
    frames without voice. */
class NoteFollower
{
public:
    static constexpr int historyLength = 64;

    /** One frame: voiced from the tracker, the output pitch, the frame's input
        rms; events go into midi at the given sample position. */
    void frame(juce::MidiBuffer& midi, int position, bool voiced, float outputCents, double rms);

    /** Ends a sounding note at the position and clears the counters. */
    void silence(juce::MidiBuffer& midi, int position);

    /** The note now sounding, -1 for none. */
    int sungNote() const { return note; }

    int noteOnFrames = 4;
    int noteChangeFrames = 6;
    int noteOffFrames = 6;
    double maxSpreadCents = 80.0;
    double noteHysteresisCents = 70.0;
    double minLevelDb = -45.0;

private:
    void noteOff(juce::MidiBuffer& midi, int position);

    int note = -1;
    int releaseFrames = 0;
    int stableFrames = 0;
    int historyIndex = 0;
    std::array<float, historyLength> historyCents {};
    std::array<float, historyLength> historyRms {};
};

} // namespace rizu
