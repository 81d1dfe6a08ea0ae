#pragma once

#include "engine/EngineSettings.h"
#include "engine/PitchTracker.h"

#include <cstdint>

namespace rizu
{

/** Once per hop, turns the tracked pitch, the note set and the user's settings
    into the pitch ratio the shifter reads at. */
class NoteTargeting
{
public:
    void prepare(const EngineSettings& settings, const EngineSizes& sizes);
    void reset();

    /** The per-hop control: sets the ratio the next hop glides to. */
    void updateTarget(const EngineSettings& settings, PitchTracker& tracker);

    double ratioEnd() const { return ratio; }
    double targetCents() const { return target; }
    double correctionCents() const { return correction; }
    double appliedTransposeCents() const { return appliedTranspose; }
    int currentNote() const { return note; }

    /** Samples since the voice was last voiced, saturating at one second. */
    std::int64_t unvoicedTime() const { return unvoicedSamples; }

private:
    double sampleRate = 44100.0;
    int hopLength = 31;

    double ratio = 1.0;
    double target = 0.0;
    double correction = 0.0;
    double appliedTranspose = 0.0;
    int note = -1;
    std::int64_t unvoicedSamples = 0;
};

} // namespace rizu
