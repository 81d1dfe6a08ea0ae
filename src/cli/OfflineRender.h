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
};

/** Drives a processor through a whole signal the way a host bounces a
    track: a bus layout matching the signal (mono in and out, or stereo in
    and out), non-realtime mode, prepareToPlay, then processBlock on
    consecutive blocks of blockSamples (the last one shorter) under the
    callback lock, with an empty MIDI buffer whose storage is reserved up
    front. The latency the processor reports after prepare is compensated
    like a host's delay compensation: that many extra samples are fed at
    the end and dropped from the start, so output and input line up and
    have the same length. Parameters must already be set. */
void renderOffline(juce::AudioProcessor& processor, const RenderStreams& streams, int blockSamples);

} // namespace rizu::cli
