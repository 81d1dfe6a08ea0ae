#include "engine/NoteTargeting.h"

#include <algorithm>

namespace rizu
{

void NoteTargeting::prepare(const EngineSettings& settings, const EngineSizes& sizes)
{
    sampleRate = settings.sampleRate;
    hopLength = sizes.hopLength;
}

void NoteTargeting::reset()
{
    ratio = 1.0;
    target = 0.0;
    correction = 0.0;
    appliedTranspose = 0.0;
    note = -1;
    unvoicedSamples = 0;
}

void NoteTargeting::updateTarget(const EngineSettings& settings, PitchTracker& tracker)
{
    (void) settings;
    if (tracker.voiced())
    {
        ++tracker.voicedHops;
        unvoicedSamples = 0;
    }
    else
    {
        tracker.voicedHops = 0;
        // Saturate rather than count for ever through hours of silence.
        unvoicedSamples = std::min<std::int64_t>(unvoicedSamples + hopLength, (std::int64_t) sampleRate);
    }

    // The pull toward the note is not built yet: the voice keeps its own pitch
    // (ratio 1) and transpose waits for voiced sound.
    ratio = 1.0;
    target = 0.0;
    correction = 0.0;
    appliedTranspose = 0.0;
}

} // namespace rizu
