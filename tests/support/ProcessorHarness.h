#pragma once

#include "processor/LiveProcessor.h"

#include <functional>
#include <vector>

namespace rizu::test
{

/** A LiveProcessor driven the way a host drives it: a bus layout, prepare,
    then blocks of a fixed size with MIDI buffers whose capacity is reserved.
    As in a host, each block's MIDI is only what was queued for it in
    `midiIn`; what the processor sends out is left in `midi` until the next
    block and never comes back in as input. */
struct ProcessorHarness
{
    explicit ProcessorHarness(int channels = 2, double rate = 48000.0, int block = 256)
        : numChannels(channels), sampleRate(rate), blockSize(block)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        processor.setBusesLayout(layout);
        processor.setRateAndBufferSizeDetails(rate, block);
        processor.prepareToPlay(rate, block);
        buffer.setSize(channels, block);
        midi.ensureSize(4096);
        midiIn.ensureSize(4096);
    }

    /** Sets a parameter in its own units, as a host gesture. */
    void set(const char* id, float value)
    {
        auto* p = processor.parameters.getParameter(id);
        p->beginChangeGesture();
        p->setValueNotifyingHost(p->convertTo0to1(value));
        p->endChangeGesture();
    }

    /** Runs one block whose samples come from source(channel, sampleIndex). */
    void block(const std::function<float(int, long)>& source, int length = -1, bool hostBypass = false)
    {
        const int n = length < 0 ? blockSize : length;
        buffer.setSize(numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample(c, i, source(c, position + i));
        midi.clear();
        midi.addEvents(midiIn, 0, -1, 0);
        midiIn.clear();
        if (hostBypass)
            processor.processBlockBypassed(buffer, midi);
        else
            processor.processBlock(buffer, midi);
        position += n;
    }

    /** Runs blocks until total samples have passed; collects the output of channel c. */
    std::vector<float> run(const std::function<float(int, long)>& source, long total, int channel = 0)
    {
        std::vector<float> out;
        while (total > 0)
        {
            const int n = (int) std::min<long>(blockSize, total);
            block(source, n);
            for (int i = 0; i < n; ++i)
                out.push_back(buffer.getSample(channel, i));
            total -= n;
        }
        return out;
    }

    LiveProcessor processor;
    int numChannels;
    double sampleRate;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;   // after a block: what the processor sent out
    juce::MidiBuffer midiIn; // queued for the next block
    long position = 0;
};

inline float sine(double hz, double rate, long i, double gain = 0.5)
{
    return (float) (gain * std::sin(2.0 * 3.14159265358979323846 * hz * (double) i / rate));
}

} // namespace rizu::test
