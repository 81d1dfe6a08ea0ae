#pragma once

#include "engine/EngineSettings.h"

#include <array>
#include <cstdint>

namespace rizu
{

/** Once per hop, turns the tracked pitch, the note set and the user's settings
    into the pitch ratio the shifter reads at. The note is chosen with
    hysteresis and a dwell time; the pull toward it is a one-pole glide whose
    time constant follows the speed; fast motion (vibrato, slides) lessens the
    correction, leeway limits it to voices already near their note, and the
    tracker's lag behind the output is compensated from the pitch slope. */
class NoteTargeting
{
public:
    static constexpr int historyLength = 32;

    void prepare(const EngineSettings& settings, const EngineSizes& sizes);

    /** Returns to the start of a phrase; the pitch history, the motion and
        the pending candidate are kept. */
    void reset();

    /** What the tracker found at this hop. */
    struct Tracked
    {
        bool voiced = false;
        double pitchCents = 0.0;
        double periodSamples = 0.0;
    };

    /** The per-hop control: sets the ratio the next hop glides to. voicedHops
        is the tracker's count of consecutive voiced hops, kept here; readDelay
        is the shifter's current delay in samples. */
    void updateTarget(const EngineSettings& settings, const Tracked& tracked, int& voicedHops, double readDelay);

    /** Base time constant in ms for a speed in ms. */
    static double speedTimeConstantMs(double speedMs);

    double ratioEnd() const { return ratio; }
    double targetCents() const { return target; }
    double correctionCents() const { return correction; }
    double appliedTransposeCents() const { return appliedTranspose; }
    int currentNote() const { return note; }
    double motionFactor() const { return motion; }

    /** Samples since the voice was last voiced, saturating at one second so
        that hours of silence cannot overflow it. */
    std::int64_t unvoicedTime() const { return unvoicedSamples; }

private:
    void voicedHop(const EngineSettings& settings, const Tracked& tracked, int& voicedHops, double readDelay);
    double historyAt(int hopsBack) const;
    double foldNear(double value, double reference) const;

    double sampleRate = 44100.0;
    int hopLength = 31;

    std::array<double, historyLength> history {};
    int historyIndex = 0;
    double velocity = 0.0;
    double motion = 0.0;
    int note = -1;
    int candidateNote = -1;
    std::int64_t candidateTime = 0;
    std::int64_t timeOnNote = 0;
    std::int64_t unvoicedSamples = 0;

    double ratio = 1.0;
    double target = 0.0;
    double correction = 0.0;
    double appliedTranspose = 0.0;
};

} // namespace rizu
