#pragma once

#include "TakeLog.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace rizu::cli {

/** Refuses an output path before anything is rendered: its folder must
    exist, it must not be a folder, a symbolic link, a device, a FIFO or a
    socket, and an existing file is replaced only when forced. Throws a file
    CliError naming the path. */
void checkOutputTarget(const juce::File& target, bool force);

/** The events of a MIDI file, every track merged, timestamps in seconds,
    without meta events. Throws a file CliError when the file is missing,
    not a regular file or not a standard MIDI file. */
juce::MidiMessageSequence readMidiEvents(const juce::File& file);

/** A standard MIDI file (type 1, one track, 120 bpm) of notes whose
    timestamps are samples at sampleRate. */
juce::MemoryBlock midiFileOf(const juce::MidiMessageSequence& notes, double sampleRate);

/** One row per analysis frame: time at the frame's end in seconds, the
    sung, corrected and target pitch in cents (MIDI note × 100; empty where
    the frame has no pitch), and 1 or 0 for voiced. */
juce::MemoryBlock pitchCsvOf(const TakeLog& log);

} // namespace rizu::cli
