#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace rizu::cli {

/** What an offline render reads from and writes to. The reader fills the
    first numSamples samples of every channel starting at a source position;
    the writer takes rendered samples in order, already aligned with the
    source. */
struct RenderStreams
{
    double sampleRate = 44100.0;
    int numChannels = 1;
    juce::int64 lengthSamples = 0;
    std::function<void(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples)> read;
    std::function<void(const juce::AudioBuffer<float>& block, int startSample, int numSamples)> write;
    /** Optional: adds the MIDI a host would deliver with the block that
        starts at a source position, at sample offsets within the block. */
    std::function<void(juce::MidiBuffer& midi, juce::int64 position, int numSamples)> midiIn;
    /** Optional: sees every block once the processor is done with it, with
        the MIDI it sent out and the block's start in the source's timeline. */
    std::function<void(const juce::MidiBuffer& midiOut, juce::int64 position, int numSamples)> afterBlock;
    /** Optional: asked after every block; true ends the render there, for
        a listener that has heard enough. */
    std::function<bool()> finished;
};

/** Drives a processor through a whole signal the way a host bounces a
    track: a bus layout matching the signal (mono in and out, or stereo in
    and out), non-realtime mode, prepareToPlay, then processBlock on
    consecutive blocks of blockSamples (the last one shorter) under the
    callback lock, with a MIDI buffer whose storage is reserved up front,
    empty unless the streams bring MIDI in. The latency the processor reports after prepare is compensated
    like a host's delay compensation: that many extra samples are fed at
    the end and dropped from the start, so output and input line up and
    have the same length. Parameters must already be set. The set-up and
    releaseResources run on the main thread (runOnMainThread), the blocks
    on the calling thread, which polls for an interruption before each. */
void renderOffline(juce::AudioProcessor& processor, const RenderStreams& streams, int blockSamples);

} // namespace rizu::cli
