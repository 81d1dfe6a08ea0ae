#pragma once

#include "engine/EngineSettings.h"
#include "engine/FormantFilter.h"
#include "engine/NoteTargeting.h"
#include "engine/PitchShifter.h"
#include "engine/PitchTracker.h"
#include "engine/SignalRings.h"

#include <cstdint>

namespace rizu
{

/** Turns the incoming voice into the corrected voice, sample by sample, in
    place. Four sections share the input rings and one per-sample loop: the
    pitch tracker, the note targeting, the pitch shifter and the formant
    filter. Single-threaded; everything it touches is sized in prepare. */
class VoiceEngine
{
public:
    VoiceEngine() = default;

    /** Sizes every buffer for the rate and channel count (1 or 2), then resets. */
    void prepare(int numChannels, double sampleRate);

    /** Clears all signal history and returns every section to its start state. */
    void reset();

    /** Re-derives the tracker's lag limits after the voice range changed. */
    void updateRange();

    /** Renders numSamples samples of min(settings.numChannels, numChannels) channels in place. */
    void process(float* const* channels, int numChannels, int numSamples);

    /** True once prepare has sized the buffers. */
    bool isPrepared() const { return rings.isAllocated(); }

    const EngineSizes& sizes() const { return derived; }
    std::int64_t writeCount() const { return rings.writeCount; }

    // Values the block driver reads after each process call.
    bool voiced() const { return tracker.voiced(); }
    double pitchCents() const { return tracker.pitchCents(); }
    double targetCents() const { return targeting.targetCents(); }
    double correctionCents() const { return targeting.correctionCents(); }
    double appliedTransposeCents() const { return targeting.appliedTransposeCents(); }
    double readDelay() const { return shifter.readDelay(); }

    const PitchTracker& pitchTracker() const { return tracker; }
    const PitchShifter& pitchShifter() const { return shifter; }
    const NoteTargeting& noteTargeting() const { return targeting; }
    const FormantFilter& formantFilter() const { return formant; }

    /** Rewritten by the block driver before every process call. */
    EngineSettings settings;

private:
    EngineSizes derived;
    SignalRings rings;
    PitchTracker tracker;
    NoteTargeting targeting;
    PitchShifter shifter;
    FormantFilter formant;

    int hopCounter = 0;
    double ratioStart = 1.0;
    double ratioEnd = 1.0;
};

} // namespace rizu
