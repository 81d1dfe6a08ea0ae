// The block driver: once per host block, on the audio thread, MIDI in, the
// note set, the engine's settings, the engine in frame-aligned chunks, the
// limiter and the bypass fade; at the end of every analysis frame the pitch
// record, the latency, the key finder's weights and the MIDI note follower.

#include "processor/KeyFinder.h"
#include "processor/LiveProcessor.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

namespace
{

constexpr double framesPerSecond = 150.0;
constexpr float limitKnee = 0.891f;     // about -1 dBFS
constexpr float limitHeadroom = 0.109f; // knee + headroom = 1.0
// The loudest input the engine is given, +30 dBFS: far above any sung level
// a host or a plug-in before us can deliver, low enough that one wild sample
// (a broken chain's 1e38) leaves the tracker's running sums and its level
// gate usable as soon as it has passed.
constexpr float inputLimit = 32.0f;

int frameLengthFor(double rate)
{
    return std::max(1, (int) std::floor(rate / framesPerSecond));
}

float softLimit(float s)
{
    const float magnitude = std::abs(s);
    if (magnitude <= limitKnee)
        return s;
    const float limited = limitKnee + limitHeadroom * std::tanh((magnitude - limitKnee) / limitHeadroom);
    return s < 0.0f ? -limited : limited;
}

/** A rate the engine can be prepared for: hosts have sent 0, negative and NaN. */
bool isUsableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}


} // namespace

void LiveProcessor::prepareEngine(int numChannels, double rate)
{
    sampleRate = rate;
    frameLength = frameLengthFor(rate);
    sharedSampleRate.store(sampleRate, std::memory_order_relaxed);
    sharedFrameLength.store(frameLength, std::memory_order_relaxed);
    framePosition = 0;
    engine.prepare(numChannels, rate);
    appliedRangeLowHz = 0.0;
    const auto wanted = (size_t) (2 * std::max(frameLength, 2048));
    if (dryScratch.size() < (size_t) (2 * frameLength))
        dryScratch.resize(wanted, 0.0f);
}

void LiveProcessor::prepareToPlay(double rate, int)
{
    // A host that reports no usable rate gets the last one it gave.
    prepareEngine(std::max(1, getTotalNumOutputChannels()), isUsableRate(rate) ? rate : sampleRate);
    dryScratch.resize((size_t) (2 * std::max(frameLength, 2048)), 0.0f);
    resetPending.store(true, std::memory_order_release);
    heldNotes.fill(0);
    setLatencySamples(0);
}

void LiveProcessor::reset()
{
    heldNotes.fill(0);
    resetPending.store(true, std::memory_order_release);
}

void LiveProcessor::writeEngineSettings(ScaleMask noteSet)
{
    auto& s = engine.settings;
    s.noteMask = noteSet;
    s.speedMs = raw.speed->load(std::memory_order_relaxed);
    s.humanize = raw.humanize->load(std::memory_order_relaxed) / 100.0;
    s.amount = raw.amount->load(std::memory_order_relaxed) / 100.0;
    switch ((int) raw.voice->load(std::memory_order_relaxed))
    {
        case 0: s.rangeLowHz = 110.0; s.rangeHighHz = 1300.0; break;
        case 2: s.rangeLowHz = 55.0; s.rangeHighHz = 600.0; break;
        default: s.rangeLowHz = 75.0; s.rangeHighHz = 900.0; break;
    }
    s.transposeCents = raw.transpose->load(std::memory_order_relaxed) * 100.0;
    s.leeway = raw.leeway->load(std::memory_order_relaxed) / 100.0;
    s.formantSemitones = raw.formant->load(std::memory_order_relaxed);
    // The fixed tuning only: the sample rate and channel count belong to prepare.
    s.applyFixedTuning();
}

void LiveProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();
    for (int c = getTotalNumInputChannels(); c < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++c)
        buffer.clear(c, 0, numSamples);

    // MIDI in: the held-note set, on any channel. The input is consumed.
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isNoteOn())
            heldNotes[(size_t) message.getNoteNumber()] = 1;
        else if (message.isNoteOff())
            heldNotes[(size_t) message.getNoteNumber()] = 0;
        else if (message.isControllerOfType(123) || message.isControllerOfType(120))
            heldNotes.fill(0);
    }
    midi.clear();
    // A host's buffer may come with no room reserved (the Standalone's player
    // keeps one such): the first note we send would allocate here, the first
    // event it receives there. Each buffer a host brings takes over our
    // reserved storage once, in a swap that neither allocates nor frees.
    if (&midi != midiLentTo)
    {
        midi.swapWith(spareMidi);
        midiLentTo = &midi;
    }

    // The note set: held MIDI notes, else the keyboard's set, else key and scale.
    int held = 0;
    for (int n = 0; n < 128; ++n)
        if (heldNotes[(size_t) n] != 0)
            held |= 1 << (n % 12);
    midiNoteMask.store(held != 0 ? held : -1, std::memory_order_relaxed);
    const int custom = customNoteMask.load(std::memory_order_acquire);
    const ScaleMask noteSet = held != 0 ? (ScaleMask) held
                              : custom >= 0 ? (ScaleMask) custom
                                            : scaleMask((int) raw.key->load(std::memory_order_relaxed),
                                                        (int) raw.scale->load(std::memory_order_relaxed));
    writeEngineSettings(noteSet);

    // Engine readiness: an in-block prepare if the host skipped prepareToPlay
    // or changed the rate or the channel count behind our back.
    const int wantedChannels = buffer.getNumChannels() >= 2 ? 2 : 1;
    const double hostRate = getSampleRate();
    const double rate = isUsableRate(hostRate) ? hostRate : sampleRate;
    if (! engine.isPrepared() || engine.settings.sampleRate != rate || engine.settings.numChannels < wantedChannels)
        prepareEngine(wantedChannels, rate);

    // Voice range: the first after a prepare resets the engine, later ones only re-limit the tracker.
    if (engine.settings.rangeLowHz != appliedRangeLowHz)
    {
        const double previous = appliedRangeLowHz;
        appliedRangeLowHz = engine.settings.rangeLowHz;
        if (previous == 0.0)
        {
            engine.reset();
            resetPending.store(true, std::memory_order_release);
        }
        else
        {
            engine.updateRange();
        }
    }

    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    const int used = numChannels >= 2 ? 2 : 1;

    // Input clean-up: nothing non-finite reaches the engine or the output,
    // and nothing beyond the input limit.
    for (int c = 0; c < used; ++c)
    {
        auto* data = buffer.getWritePointer(c);
        for (int i = 0; i < numSamples; ++i)
            data[i] = std::isfinite(data[i]) ? std::clamp(data[i], -inputLimit, inputLimit) : 0.0f;
    }

    if (resetPending.exchange(false, std::memory_order_acq_rel))
    {
        noteFollower.silence(midi, 0);
        frameEnergy = 0.0;
    }

    const bool bypassed = (bypassParameter != nullptr && bypassParameter->get()) || processingBypassed;
    if (bypassed && noteFollower.sungNote() >= 0)
        noteFollower.silence(midi, 0);
    const float fadeTarget = bypassed ? 1.0f : 0.0f;
    const auto fadeStep = (float) (1.0 / std::max(1.0, sampleRate * 0.01)); // 10 ms

    framePosition = std::min(framePosition, frameLength - 1);

    float* chunk[2] = { nullptr, nullptr };
    for (int offset = 0; offset < numSamples;)
    {
        const int n = std::min(numSamples - offset, frameLength - framePosition);
        chunk[0] = buffer.getWritePointer(0, offset);
        chunk[1] = buffer.getWritePointer(used - 1, offset);

        // Dry copy, for the bypass fade.
        const bool dryFits = dryScratch.size() >= (size_t) (2 * frameLength);
        if (dryFits)
        {
            std::copy(chunk[0], chunk[0] + n, dryScratch.begin());
            if (used == 2)
                std::copy(chunk[1], chunk[1] + n, dryScratch.begin() + frameLength);
        }

        // Input energy of the dry voice, averaged over the used channels.
        for (int c = 0; c < used; ++c)
        {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += (double) chunk[c][i] * chunk[c][i];
            frameEnergy += sum / used;
        }

        const bool skipEngine = bypassed && bypassMix >= 1.0f
                                && ! editorOpen.load(std::memory_order_acquire)
                                && ! keyFinderActive.load(std::memory_order_acquire);
        if (skipEngine)
        {
            resumeNeedsReset = true;
        }
        else
        {
            if (resumeNeedsReset)
            {
                engine.reset();
                resumeNeedsReset = false;
            }
            if (! (bypassed && ! dryFits))
            {
                engine.process(chunk, used, n);
                for (int c = 0; c < used; ++c)
                    for (int i = 0; i < n; ++i)
                        chunk[c][i] = softLimit(chunk[c][i]);
            }
        }

        if (dryFits && ! (fadeTarget == 0.0f && bypassMix == 0.0f))
        {
            for (int i = 0; i < n; ++i)
            {
                if (bypassMix < fadeTarget)
                    bypassMix = std::min(fadeTarget, bypassMix + fadeStep);
                else if (bypassMix > fadeTarget)
                    bypassMix = std::max(fadeTarget, bypassMix - fadeStep);
                for (int c = 0; c < used; ++c)
                {
                    const float dry = dryScratch[(size_t) (c * frameLength + i)];
                    float& out = chunk[c][i];
                    out = bypassMix >= 1.0f ? dry : out + bypassMix * (dry - out);
                }
            }
        }

        offset += n;
        framePosition += n;
        if (framePosition == frameLength)
        {
            framePosition = 0;
            endOfFrame(midi, offset - 1, bypassed);
            frameEnergy = 0.0;
        }
    }
}

void LiveProcessor::endOfFrame(juce::MidiBuffer& midi, int lastSample, bool bypassed)
{
    const bool voiced = engine.voiced();
    RollRecord record;
    if (voiced)
    {
        const double transpose = engine.appliedTransposeCents();
        record.inputCents = (float) engine.pitchCents();
        record.outputCents = (float) (engine.pitchCents() + engine.correctionCents() + transpose);
        record.noteCents = (float) (engine.targetCents() + transpose);
    }

    // Key finder: time near a semitone counts toward that pitch class.
    // A restart on the message thread zeroes the weights while this thread may
    // be between the load and the store of an add, writing back a weight from
    // before the restart. So the restart also leaves a request that is taken
    // here, before the next add: the weights are zeroed once more, and only
    // then is the request cleared (release), which is what lets
    // keyFinderStep() read them again. Listening is read first, so a fresh
    // start is always seen with its request.
    const bool keyFinderListening = keyFinderActive.load(std::memory_order_acquire);
    if (keyFinderRestartPending.load(std::memory_order_acquire))
    {
        for (auto& weight : keyFinderWeights)
            weight.store(0.0f, std::memory_order_relaxed);
        keyFinderSeconds.store(0.0f, std::memory_order_relaxed);
        keyFinderRestartPending.store(false, std::memory_order_release);
    }
    const double frameSeconds = frameLength / sampleRate;
    if (voiced && keyFinderListening && record.inputCents > 0.0f
        && keyFinderSeconds.load(std::memory_order_relaxed) < keyFinderLongestSeconds)
    {
        // The block's transpose, as the engine was given it.
        const double p = (record.inputCents + engine.settings.transposeCents) / 100.0;
        const int k = (int) std::round(p); // halves away from zero
        auto& weight = keyFinderWeights[(size_t) (((k % 12) + 12) % 12)];
        weight.store(weight.load(std::memory_order_relaxed) + (float) keyFrameWeight(std::abs(p - k), frameSeconds),
                     std::memory_order_release);
        keyFinderSeconds.store(keyFinderSeconds.load(std::memory_order_relaxed) + (float) frameSeconds,
                               std::memory_order_release);
    }

    // Roll history: the record first, then its index, then the count.
    const int slot = (rollWriteIndex.load(std::memory_order_relaxed) + 1) % rollLength;
    rollHistory[(size_t) slot].store(record);
    rollWriteIndex.store(slot, std::memory_order_release);
    rollWriteCount.fetch_add(1, std::memory_order_release);

    latencyMs.store((float) (engine.readDelay() / sampleRate * 1000.0), std::memory_order_relaxed);

    if (! bypassed)
        noteFollower.frame(midi, lastSample, voiced, record.outputCents, std::sqrt(frameEnergy / frameLength));
}

} // namespace rizu
