#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace rizu::cli {

/** The input of a take at the rate it is tuned at: the file's own samples,
    or, when another rate is asked for, the file resampled by a windowed
    sinc (low-passed first when the rate goes down, so nothing folds back).
    Read in order, from the start, as a render reads. */
class TakeSource
{
public:
    TakeSource(juce::AudioFormatReader& reader, double sampleRate);

    double sampleRate() const { return rate; }
    int numChannels() const { return channels; }
    juce::int64 lengthSamples() const { return length; }
    bool isResampled() const { return resampled; }

    /** Fills the first numSamples samples of every channel of block with the
        take from position on; positions must follow each other. */
    void read(juce::AudioBuffer<float>& block, juce::int64 position, int numSamples);

private:
    void readResampled(juce::AudioBuffer<float>& block, int numSamples);
    void fillPending(int wanted);

    juce::AudioFormatReader& reader;
    double rate;
    int channels;
    juce::int64 length;
    bool resampled;

    double fileSamplesPerSample = 1.0;
    juce::int64 filePosition = 0;
    juce::AudioBuffer<float> pending;
    int pendingCount = 0;
    juce::AudioBuffer<float> scratch;
    std::vector<juce::WindowedSincInterpolator> interpolators;
    std::vector<juce::IIRFilter> antiAlias; // two sections per channel
};

} // namespace rizu::cli
