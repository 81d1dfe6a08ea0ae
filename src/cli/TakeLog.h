#pragma once

#include "processor/LiveProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace rizu::cli {

/** How close a take sits to its notes, over its voiced frames. */
struct TakeSummary
{
    int notesFound = 0;
    int voicedFrames = 0;
    double medianBeforeCents = 0.0; // the sung pitch (transposed) against the note it was pulled to
    double worstBeforeCents = 0.0;  // 95th percentile
    double medianAfterCents = 0.0;  // the corrected pitch against the same note
    double worstAfterCents = 0.0;
    double medianLatencyMs = 0.0;
    double longestLatencyMs = 0.0;
};

/** What a render leaves besides audio, gathered after every block as the
    editor would see it: each analysis frame's pitch record from the
    processor's roll, the notes its follower sent out, and its delay. */
class TakeLog
{
public:
    /** Starts from the processor's roll as it stands, so only frames of this
        take are logged; the processor must outlive the log. */
    TakeLog(LiveProcessor& processor, double sampleRate);

    /** The longest block whose frames the roll still holds when it is read
        after the block: longer ones would overwrite frames not yet read. */
    static int longestBlock(double sampleRate);

    /** Reads what one block left: the frames written during it and the MIDI
        it sent, at the block's position in the take. */
    void afterBlock(const juce::MidiBuffer& midiOut, juce::int64 position);

    /** Ends the take at its length: a note still sounding is released there,
        so a MIDI file of the take holds no hanging note. */
    void finish(juce::int64 lengthSamples);

    const std::vector<RollRecord>& frames() const { return frameRecords; }
    /** The notes sent, timestamps in samples of the take. */
    const juce::MidiMessageSequence& notes() const { return notesOut; }
    double frameSeconds() const { return frameLength / rate; }
    double sampleRate() const { return rate; }

    /** transposeCents: the transpose the take was tuned with, which moves the
        notes but not the sung pitch. */
    TakeSummary summary(double transposeCents) const;

private:
    LiveProcessor& processor;
    double rate;
    int frameLength;
    std::int64_t framesRead;
    std::vector<RollRecord> frameRecords;
    juce::MidiMessageSequence notesOut;
    std::vector<float> latencies;
};

} // namespace rizu::cli
