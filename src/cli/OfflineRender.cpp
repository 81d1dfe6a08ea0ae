#include "OfflineRender.h"

#include "CliError.h"
#include "MainThread.h"

#include <algorithm>

namespace rizu::cli {

namespace {

// Enough for a few hundred short events per block, so that a processor that
// writes MIDI out never makes the buffer grow inside processBlock.
constexpr int midiReserveBytes = 4096;

} // namespace

void renderOffline(juce::AudioProcessor& processor, const RenderStreams& streams, int blockSamples)
{
    jassert(blockSamples > 0);
    // Set-up and release on the main thread, as a host's message thread
    // does them; only the blocks run on the calling thread.
    runOnMainThread([&] {
        const auto channelSet = juce::AudioChannelSet::canonicalChannelSet(streams.numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(channelSet);
        layout.outputBuses.add(channelSet);
        if (!processor.setBusesLayout(layout))
            throw fileError("cannot tune " + inputInWork() + ": the processor does not accept " +
                            std::to_string(streams.numChannels) + "-channel audio");

        processor.setNonRealtime(true);
        processor.setRateAndBufferSizeDetails(streams.sampleRate, blockSamples);
        processor.prepareToPlay(streams.sampleRate, blockSamples);
    });

    const juce::int64 latencySamples = std::max(0, processor.getLatencySamples());
    const juce::int64 totalSamples = streams.lengthSamples + latencySamples;
    const int bufferChannels = std::max(processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());

    juce::AudioBuffer<float> block(bufferChannels, blockSamples);
    juce::MidiBuffer midi;
    midi.ensureSize(midiReserveBytes);

    for (juce::int64 position = 0; position < totalSamples;)
    {
        throwIfInterrupted();
        const int numSamples = (int) std::min<juce::int64>(blockSamples, totalSamples - position);
        // Same storage every time: a host hands over a buffer of exactly the
        // block's length, without allocating on the audio thread.
        block.setSize(bufferChannels, numSamples, false, false, true);
        block.clear();
        if (position < streams.lengthSamples)
            streams.read(block, position, (int) std::min<juce::int64>(numSamples, streams.lengthSamples - position));

        midi.clear();
        if (streams.midiIn && position < streams.lengthSamples)
            streams.midiIn(midi, position, numSamples);
        {
            const juce::ScopedLock callbackLock(processor.getCallbackLock());
            if (processor.isSuspended())
                block.clear();
            else
                processor.processBlock(block, midi);
        }

        // Output sample i belongs to source sample i - latency.
        const juce::int64 firstOut = position - latencySamples;
        const int skip = (int) std::max<juce::int64>(0, -firstOut);
        const int keep = (int) std::min<juce::int64>(numSamples - skip, streams.lengthSamples - (firstOut + skip));
        if (keep > 0)
            streams.write(block, skip, keep);
        if (streams.afterBlock)
            streams.afterBlock(midi, firstOut, numSamples);
        position += numSamples;
        if (streams.finished && streams.finished())
            break;
    }

    runOnMainThread([&] { processor.releaseResources(); });
}

} // namespace rizu::cli
