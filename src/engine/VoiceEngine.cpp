#include "engine/VoiceEngine.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

EngineSizes EngineSizes::derive(const EngineSettings& settings)
{
    const double rate = settings.sampleRate;
    EngineSizes s;
    s.decimation = std::max(1, (int) std::round(rate / 11025.0));
    s.hopLength = std::max(16, (int) std::round(rate * 0.0007));
    s.lpcOrder = settings.lpcOrderOverride >= 1 ? settings.lpcOrderOverride : (int) std::round(rate / 750.0);
    s.lpcOrder = std::clamp(s.lpcOrder, 8, 128); // 59 at 44.1 kHz, 64 at 48 kHz, 128 at 96 kHz
    s.lpcWindow = std::clamp((int) std::round(rate * 0.0174), 256, 4096);
    s.filterHop = std::max(64, (int) std::round(rate / 750.0));
    s.firTaps = std::clamp((int) std::round(rate * 0.001 * settings.firLengthMs), 48, 512);
    return s;
}

void VoiceEngine::prepare(int numChannels, double sampleRate)
{
    settings.sampleRate = sampleRate;
    settings.numChannels = numChannels < 2 ? 1 : 2;
    derived = EngineSizes::derive(settings);

    rings.allocate();
    tracker.prepare(settings, derived);
    targeting.prepare(settings, derived);
    shifter.prepare(settings);
    formant.prepare(settings, derived);
    reset();
}

void VoiceEngine::reset()
{
    rings.clear();
    tracker.reset(settings);
    targeting.reset();
    shifter.reset();
    formant.reset();
    hopCounter = 0;
    ratioStart = ratioEnd = 1.0;
}

void VoiceEngine::updateRange()
{
    tracker.updateRange(settings);
}

void VoiceEngine::process(float* const* channels, int numChannels, int numSamples)
{
    if (numSamples < 1 || ! isPrepared())
        return;

    const int used = std::min(settings.numChannels, numChannels);
    if (used < 1)
        return;
    const double scale = 1.0 / used;

    for (int k = 0; k < numSamples; ++k)
    {
        // 1. Input: each channel into its ring, their mean into the mono ring.
        // The mean is formed in double: two loud floats of the same sign can
        // sum past the largest float, their mean never does.
        const auto slot = (size_t) (rings.writeCount & SignalRings::mask);
        double sum = 0.0;
        for (int c = 0; c < used; ++c)
        {
            rings.channels[(size_t) c][slot] = channels[c][k];
            sum += channels[c][k];
        }
        const auto mono = (float) (sum * scale);
        rings.mono[slot] = mono;
        ++rings.writeCount;

        // 2. Tracker input stage.
        tracker.pushSample(mono, rings.writeCount);

        // 3. Hop: detect, then choose the ratio the next hop glides to.
        if (++hopCounter >= derived.hopLength)
        {
            hopCounter = 0;
            ratioStart = ratioEnd;
            const bool wasVoiced = tracker.voiced();
            tracker.detectPitch(settings, rings);
            if (wasVoiced && ! tracker.voiced())
                formant.endOfVoicing(settings, { rings, shifter.readDelay(), false, 0.0 });
            const NoteTargeting::Tracked tracked { tracker.voiced(), tracker.pitchCents(), tracker.periodSamples() };
            targeting.updateTarget(settings, tracked, tracker.voicedHops, shifter.readDelay());
            ratioEnd = targeting.ratioEnd();
        }

        // 4. The ratio moves linearly across the hop.
        const double ratio = ratioStart + (ratioEnd - ratioStart) * hopCounter / derived.hopLength;

        // 5. Formant filter clock: a new design every filter hop.
        formant.tick(settings, { rings, shifter.readDelay(), tracker.voiced(), tracker.periodSamples() }, ratio);

        // 6. Render: splice decision, reader advance, reads, crossfade, formant filter.
        const PitchShifter::Voice voice { tracker.periodSamples(), tracker.voiced(), targeting.unvoicedTime() };
        shifter.renderSample(rings, ratio, voice, channels, k, used, formant);
    }
}

} // namespace rizu
