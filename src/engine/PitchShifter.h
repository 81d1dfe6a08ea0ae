#pragma once

#include "engine/EngineSettings.h"
#include "engine/FormantFilter.h"
#include "engine/SignalRings.h"

#include <cstdint>

#include <array>
#include <vector>

namespace rizu
{

/** Reads each channel back out of its ring through a variable delay with a
    band-limited interpolator. A ratio above 1 shortens the delay by R - 1
    samples per sample (the voice is read faster, so it sounds higher). */
class PitchShifter
{
public:
    static constexpr int tableRows = 1024;
    static constexpr int kernelTaps = 16;
    static constexpr double startDelay = 12.0;  // samples, after reset
    static constexpr double minDelay = 9.0;     // tap 15 then reads the newest sample

    /** Builds the interpolation table and the high-band filter, sizes the splice search. */
    void prepare(const EngineSettings& settings);
    void reset();

    /** Where a read falls in the rings and the kernel it reads with; the same
        for every channel, so it is worked out once per sample and reader. */
    struct ReadPoint
    {
        std::int64_t first = 0; // ring index of the kernel's first tap
        float kernel[kernelTaps] = {};
    };

    /** The read point `delay` samples back from the newest sample. */
    ReadPoint readPoint(const SignalRings& rings, double readBack) const;

    /** A channel's ring value at a read point. */
    static float read(const SignalRings& rings, int channel, const ReadPoint& point);

    /** The ring value of a channel `delay` samples back, through the kernel. */
    float readInterpolated(const SignalRings& rings, int channel, double readBack) const
    {
        return read(rings, channel, readPoint(rings, readBack));
    }

    /** What the shifter needs to know of the voice for one sample. */
    struct Voice
    {
        double periodSamples = 0.0;     // 0 while no period is known yet
        bool voiced = false;
        std::int64_t unvoicedTime = 0;  // samples
    };

    /** Renders one sample of every used channel at ratio R into channels[c][k],
        through the formant filter. */
    void renderSample(const SignalRings& rings, double ratio, const Voice& voice, float* const* channels, int k,
                      int used, FormantFilter& formant);

    /** Searches the splice jump (samples, at least 1) about one period from the
        reader; sets the correlation of the two readings. */
    double findSplice(const SignalRings& rings, bool backward, double delay, double period);

    bool isSplicing() const { return spliceActive; }
    int spliceSamples() const { return spliceLength; }
    double spliceLikeness() const { return spliceCorrelation; }

    double readDelay() const { return delay; }

    /** One row of the interpolation table (for checks of the kernel). */
    const float* kernelRow(int row) const { return &table[(size_t) (row * kernelTaps)]; }

private:
    std::vector<float> table; // (tableRows + 1) rows of kernelTaps taps

    struct HighPass
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    } highBand;
    double highPass(std::array<double, 2>& state, double x) const;

    /** Copies n mono ring values from index first on into out, as doubles. */
    static void copyMono(const SignalRings& rings, std::int64_t first, int n, double* out);

    static constexpr int maxSpliceSpan = 2048;  // longest stretch the splice search compares
    static constexpr int energyRestart = 256;   // candidates between fresh energy sums

    double sampleRate = 44100.0;
    std::vector<double> scores;          // splice search, one score per candidate jump
    std::vector<double> spliceCross;     // the cross term of each candidate, in run order
    std::vector<double> spliceReference; // the compared period, straight
    std::vector<double> spliceSpan;      // every candidate's values, straight
    // One state pair per reader (new, old) and channel; used by the splice crossfade.
    std::array<std::array<std::array<double, 2>, 2>, 2> highBandState {};

    double delay = startDelay;
    double fadeDelay = startDelay;
    bool spliceActive = false;
    int spliceCount = 0;
    int spliceLength = 0;
    double spliceCorrelation = 0.0;
};

} // namespace rizu
