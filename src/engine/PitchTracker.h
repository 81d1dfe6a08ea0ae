#pragma once

#include "engine/EngineSettings.h"
#include "engine/SignalRings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rizu
{

/** Follows the fundamental period of the voice. A fourth-order low-pass runs
    on every mono sample; every D-th filtered value enters the detector ring,
    whose difference function is kept up to date incrementally so that a
    detection once per hop costs little. */
class PitchTracker
{
public:
    static constexpr int detectorLength = 8192;

    /** Sizes every buffer for the widest lag range (40 Hz) and designs the pre-filter. */
    void prepare(const EngineSettings& settings, const EngineSizes& sizes);

    /** Clears all history and derives the lag limits from the voice range. */
    void reset(const EngineSettings& settings);

    /** Re-derives the lag limits after the voice range changed, keeping the
        history; the new limits take effect at the next detection. */
    void updateRange(const EngineSettings& settings);

    /** The per-sample input stage; writeCount is the ring count after this sample. */
    void pushSample(float mono, std::int64_t writeCount);

    /** Once per hop: decides voiced or not and updates the period. */
    void detectPitch(const EngineSettings& settings, const SignalRings& rings);

    /** Refines a coarse period (full-rate samples) on the mono ring; false when it cannot. */
    bool refinePeriod(const SignalRings& rings, const EngineSettings& settings, double coarse, double& refined);

    bool voiced() const { return isVoiced; }
    double periodSamples() const { return period; }
    double pitchCents() const { return cents; }

    int maxLag() const { return lagMax; }
    int minLag() const { return lagMin; }
    int window() const { return windowLength; }
    std::int64_t detectorCount() const { return count; }
    const std::vector<double>& difference() const { return diff; }
    double windowEnergy() const { return energy; }
    /** c'[tau] of the last detection, tau = 1..L. */
    const std::vector<double>& normalisedDifference() const { return cmndf; }

    /** d[tau] and the window energy summed from scratch over the newest values. */
    void computeDifferenceFromScratch(std::vector<double>& out, double& outEnergy) const;

    /** Consecutive voiced hops, kept by the note targeting. */
    int voicedHops = 0;

private:
    struct Section
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double s1 = 0, s2 = 0;

        double run(double x)
        {
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct LagLimits
    {
        int maxLag, minLag, window;
        bool operator==(const LagLimits& o) const { return maxLag == o.maxLag && minLag == o.minLag && window == o.window; }
    };

    LagLimits deriveLimits(const EngineSettings& settings) const;
    /** The limits of the last updateRange, if they differ; the difference function is recomputed for them. */
    void applyPendingRange(const EngineSettings& settings);
    void applyLimits(const LagLimits& limits);
    bool isDip(int t) const;
    int submultiple(int e, double lowFactor, double highFactor, double confirmLow, double confirmHigh, double tol) const;
    int quickOnset(const EngineSettings& settings, int f);
    /** The RMS of the newest periodSamples (rounded) mono samples. */
    double newestPeriodRms(const SignalRings& rings, double periodSamples) const;
    double at(std::int64_t index) const { return ring[(size_t) (index & (detectorLength - 1))]; }

    double sampleRate = 44100.0;
    int decimation = 4;
    int hopLength = 31;
    int lagCapacity = 0;

    std::array<Section, 2> preFilter;
    std::vector<double> ring;
    std::int64_t count = 0;

    int lagMax = 0, lagMin = 2, windowLength = 8;
    LagLimits pendingLimits { 0, 2, 8 };
    bool rangePending = false;
    std::vector<double> diff;        // d[tau], tau = 1..L; index 0 unused
    double energy = 0.0;
    std::vector<double> cmndf;
    std::vector<double> onsetScratch;
    std::vector<double> energyBack; // the quick onset's running energies
    std::vector<double> refineScratch;
    std::vector<float> refineSignal; // the refinement's run where it crosses the ring's end

    double levelPeak = 0.0;
    double octaveTimer = 0.0;
    bool isVoiced = false;
    double period = 0.0;
    double cents = 0.0;
};

} // namespace rizu
