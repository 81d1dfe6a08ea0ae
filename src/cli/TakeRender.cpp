/*
 * Turns a TakeSource into the RenderStreams that renderOffline drives, for two kinds of pass over
 * a take. The tuning pass feeds the take's MIDI, writes the audio and fills the TakeLog after
 * every block. The key-finding pass writes nothing and lets the render stop once the finder
 * commits. Both build their streams with streamsFor and draw progress with showProgress. The
 * remaining helpers turn the "key" and "scale" parameters' indices into names and set them as a
 * host would, so a key from findKey is checked by requireJudgedKey and then named with keyName or
 * set with applyKey.
 */
#include "TakeRender.h"

#include "CliError.h"
#include "OfflineRender.h"
#include "ParameterArguments.h"

#include "processor/KeyFinder.h"

#include <cmath>

namespace rizu::cli {

namespace {

// A host's largest buffers are a few thousand samples; this leaves room.
constexpr int maxBlockSamples = 65536;

// The read lambda holds a reference to the source, so the streams must not outlive the TakeSource
// they were made for.
RenderStreams streamsFor(TakeSource& source)
{
    RenderStreams streams;
    streams.sampleRate = source.sampleRate();
    streams.numChannels = source.numChannels();
    streams.lengthSamples = source.lengthSamples();
    streams.read = [&source](juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) {
        source.read(block, position, numSamples);
    };
    return streams;
}

// Shows the share of the take done once this block is through: a block of 256 at position 43 844
// of an 88 200-sample take shows 0.5. A zero-length take draws nothing and is never divided by.
void showProgress(ProgressBar* progress, const TakeSource& source, juce::int64 position, int numSamples)
{
    if (progress != nullptr && source.lengthSamples() > 0)
        progress->update((double) (position + numSamples) / (double) source.lengthSamples());
}

// Falls back to the index as a number when the parameter is not a choice or the index is outside
// its choices, so a name is always printed.
juce::String choiceName(LiveProcessor& processor, const char* parameterID, int index)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(findParameter(processor, parameterID)))
        if (index >= 0 && index < choice->choices.size())
            return choice->choices[index];
    return juce::String(index);
}

int currentIndex(LiveProcessor& processor, const char* parameterID)
{
    const auto* parameter = findParameter(processor, parameterID);
    // Maps the normalized value back into the parameter's own range and rounds it, giving the
    // index the choice stands on.
    return (int) std::lround(parameter->convertFrom0to1(parameter->getValue()));
}

} // namespace

void addBlockOption(CLI::App& command, int& blockSamples)
{
    // The help text shows whatever blockSamples holds at this call, so callers set the default
    // first; CLI11 refuses values outside 1 to maxBlockSamples.
    command
        .add_option("--block", blockSamples,
                    "Samples per processing block, like a host's buffer size: 1 to " + std::to_string(maxBlockSamples) +
                        " (default " + std::to_string(blockSamples) + ")")
        ->type_name("N")
        ->check(CLI::Range(1, maxBlockSamples).description(""));
}

void renderTake(LiveProcessor& processor, TakeSource& source, const TakeRender& render)
{
    auto streams = streamsFor(source);
    if (render.writer != nullptr)
        streams.write = [&render](const juce::AudioBuffer<float>& block, int startSample, int numSamples) {
            render.writer->write(block, startSample, numSamples);
        };
    else
        streams.write = [](const juce::AudioBuffer<float>&, int, int) {};

    // The events in order, each placed on the sample a host would give it.
    int nextEvent = 0;
    // nextEvent is captured by reference and outlives each call, so every event is added once, in
    // the block holding its sample; the early break relies on the sequence being sorted by time.
    if (render.midiIn != nullptr)
        streams.midiIn = [&](juce::MidiBuffer& midi, juce::int64 position, int numSamples) {
            const auto& events = *render.midiIn;
            for (; nextEvent < events.getNumEvents(); ++nextEvent)
            {
                const auto& message = events.getEventPointer(nextEvent)->message;
                // Seconds to samples at the take's rate: an event at 1.5 s at 48 000 Hz falls on
                // sample 72 000, which in a 256-sample block at 71 936 goes in at offset 64.
                const auto sample = (juce::int64) std::llround(message.getTimeStamp() * source.sampleRate());
                if (sample >= position + numSamples)
                    break;
                // An event that falls before the block's start goes in at offset 0 rather than
                // being dropped.
                midi.addEvent(message, (int) std::max<juce::int64>(0, sample - position));
            }
        };

    // The log is read after every block because the roll keeps only a limited run of frames, which
    // is what the block limit of TakeLog::longestBlock guards.
    streams.afterBlock = [&](const juce::MidiBuffer& midiOut, juce::int64 position, int numSamples) {
        if (render.log != nullptr)
            render.log->afterBlock(midiOut, position);
        showProgress(render.progress, source, position, numSamples);
    };
    renderOffline(processor, streams, render.blockSamples);
    // Called only after the last block, so a note still sounding is released at the take's true
    // length.
    if (render.log != nullptr)
        render.log->finish(source.lengthSamples());
}

std::optional<FoundKey> findKey(LiveProcessor& processor, TakeSource& source, int blockSamples, ProgressBar* progress)
{
    auto streams = streamsFor(source);
    streams.write = [](const juce::AudioBuffer<float>&, int, int) {};
    bool committed = false;
    // committed latches: once keyFinderStep returns true it is not called again for the rest of
    // the take.
    streams.afterBlock = [&](const juce::MidiBuffer&, juce::int64 position, int numSamples) {
        // The decision the plug-in's timer and editor make between blocks.
        if (!committed)
            committed = processor.keyFinderStep();
        showProgress(progress, source, position, numSamples);
    };
    // Returning true once committed lets the render stop before the take's end, since nothing more
    // is wanted from it.
    streams.finished = [&committed] { return committed; };
    // Started before the first block so the finder hears the take from its start.
    processor.startKeyFinder();
    renderOffline(processor, streams, blockSamples);

    FoundKey found;
    found.singingSeconds = processor.keyFinderSeconds.load();
    found.committed = committed;
    // The committed key is read back from the processor's "key" and "scale" parameters rather than
    // from the finder.
    if (committed)
    {
        found.tonic = currentIndex(processor, "key");
        found.scale = currentIndex(processor, "scale");
        return found;
    }
    // The negated comparison also refuses a NaN, so only a positive amount of singing reaches the
    // guess below.
    if (!(found.singingSeconds > 0.0))
        return std::nullopt;
    // Too little singing to commit: the key the finder would choose now.
    std::array<float, 12> weights{};
    // A snapshot of the twelve weights, one load each, handed to bestKey for the candidate it
    // would choose now.
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = processor.keyFinderWeights[i].load();
    const auto best = bestKey(weights);
    found.tonic = best.tonic;
    found.scale = best.scale;
    return found;
}

FoundKey requireJudgedKey(const std::optional<FoundKey>& key, const std::string& take)
{
    // A missing key is refused first; a committed key passes however little singing it took, and
    // only an uncommitted guess is held to keyFinderFirstSeconds.
    if (!key)
        throw fileError("cannot find a key in " + take + ": no sung pitch in it");
    if (!key->committed && key->singingSeconds < keyFinderFirstSeconds)
        throw fileError("cannot find a key in " + take + ": not enough singing to judge (" +
                        juce::String(key->singingSeconds, 1).toStdString() + " s of it; " +
                        juce::String(keyFinderFirstSeconds, 0).toStdString() + " s at least)");
    return *key;
}

std::string keyName(LiveProcessor& processor, const FoundKey& key)
{
    return (choiceName(processor, "key", key.tonic) + " " + choiceName(processor, "scale", key.scale)).toStdString();
}

void applyKey(LiveProcessor& processor, const FoundKey& key)
{
    // Key before scale, each as a host would set the parameter, with the index passed as its plain
    // value.
    setAsHost(*findParameter(processor, "key"), (float) key.tonic);
    setAsHost(*findParameter(processor, "scale"), (float) key.scale);
}

} // namespace rizu::cli
