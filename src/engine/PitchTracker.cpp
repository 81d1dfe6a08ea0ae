#include "engine/PitchTracker.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

void PitchTracker::prepare(const EngineSettings& settings, const EngineSizes& sizes)
{
    sampleRate = settings.sampleRate;
    decimation = sizes.decimation;

    // Capacity for the widest lag range the tracker can be given: 40 Hz, 25 ms.
    lagCapacity = (int) std::ceil(sampleRate * 0.025 / decimation) + 6;
    ring.assign(detectorLength, 0.0);
    diff.assign((size_t) lagCapacity, 0.0);
    cmndf.assign((size_t) lagCapacity, 0.0);
    onsetScratch.assign((size_t) lagCapacity, 1.0);
    refineScratch.assign((size_t) (4 * decimation + 16), 0.0);

    // Fourth-order Butterworth low-pass as two cookbook sections (Q 0.5412 and 1.3066).
    const double pi = 3.14159265358979323846;
    const double w0 = 2.0 * pi * settings.preFilterHz / sampleRate;
    const double cosW = std::cos(w0);
    const double sinW = std::sin(w0);
    const double alphas[2] = { sinW * std::cos(pi / 8.0), sinW * std::sin(pi / 8.0) };
    for (int i = 0; i < 2; ++i)
    {
        const double norm = 1.0 + alphas[i];
        auto& s = preFilter[(size_t) i];
        s.b0 = s.b2 = (1.0 - cosW) / 2.0 / norm;
        s.b1 = (1.0 - cosW) / norm;
        s.a1 = -2.0 * cosW / norm;
        s.a2 = (1.0 - alphas[i]) / norm;
    }
}

PitchTracker::LagLimits PitchTracker::deriveLimits(const EngineSettings& settings) const
{
    const double r = sampleRate / decimation;
    LagLimits limits;
    limits.maxLag = (int) std::ceil(r / std::max(settings.rangeLowHz, 40.0)) + 2;
    limits.minLag = std::max(2, (int) std::floor(r / std::min(settings.rangeHighHz, 1600.0)));
    limits.window = std::max(8, (int) std::round(settings.windowFactor * limits.maxLag));
    return limits;
}

void PitchTracker::applyLimits(const LagLimits& limits)
{
    lagMax = limits.maxLag;
    lagMin = limits.minLag;
    windowLength = limits.window;
    // Within the capacity reserved by prepare: no allocation.
    diff.resize((size_t) std::min(lagMax + 2, lagCapacity));
    cmndf.resize((size_t) std::min(lagMax + 1, lagCapacity));
}

void PitchTracker::reset(const EngineSettings& settings)
{
    for (auto& s : preFilter)
        s.s1 = s.s2 = 0.0;
    std::fill(ring.begin(), ring.end(), 0.0);
    count = 0;
    applyLimits(deriveLimits(settings));
    std::fill(diff.begin(), diff.end(), 0.0);
    std::fill(cmndf.begin(), cmndf.end(), 0.0);
    energy = 0.0;
    octaveTimer = 0.0;
    levelPeak = 0.0;
    isVoiced = false;
    period = 0.0;
    cents = 0.0;
}

void PitchTracker::updateRange(const EngineSettings& settings)
{
    const auto limits = deriveLimits(settings);
    if (limits == LagLimits { lagMax, lagMin, windowLength })
        return;

    if (limits.maxLag + 2 > lagCapacity)
    {
        reset(settings);
        return;
    }

    applyLimits(limits);
    energy = 0.0;
    if (windowLength + lagMax <= detectorLength - 1 && count >= windowLength + lagMax)
        computeDifferenceFromScratch(diff, energy);
    else
        std::fill(diff.begin(), diff.end(), 0.0);
}

void PitchTracker::computeDifferenceFromScratch(std::vector<double>& out, double& outEnergy) const
{
    const std::int64_t c = count - 1; // newest value
    out.assign(diff.size(), 0.0);
    for (int tau = 1; tau <= lagMax; ++tau)
    {
        double sum = 0.0;
        for (int j = 0; j < windowLength; ++j)
        {
            const double delta = at(c - j) - at(c - j - tau);
            sum += delta * delta;
        }
        out[(size_t) tau] = sum;
    }
    double e = 0.0;
    for (int j = 0; j < windowLength; ++j)
        e += at(c - j) * at(c - j);
    outEnergy = e;
}

void PitchTracker::pushSample(float mono, std::int64_t writeCount)
{
    const double y = preFilter[1].run(preFilter[0].run((double) mono));
    if (writeCount % decimation != 0)
        return;

    const std::int64_t c = count;
    ring[(size_t) (c & (detectorLength - 1))] = y;
    ++count;

    const int n = windowLength;
    const int lags = lagMax;
    if (c >= n + lags)
    {
        // Slide the window by one value: add the newest term, drop the oldest.
        const double u = y;
        const double w = at(c - n);
        for (int tau = 1; tau <= lags; ++tau)
        {
            const double add = u - at(c - tau);
            const double drop = w - at(c - n - tau);
            diff[(size_t) tau] += add * add - drop * drop;
        }
        energy += u * u - w * w;

        // The running sums drift by rounding; start them afresh once per ring length.
        if (c % detectorLength == 0)
            computeDifferenceFromScratch(diff, energy);
    }
    else if (c + 1 == n + lags)
    {
        computeDifferenceFromScratch(diff, energy);
    }
}

void PitchTracker::detectPitch(const EngineSettings& settings, const SignalRings& rings)
{
    (void) settings;
    (void) rings;
    // Until the detector holds a full window plus the longest lag, nothing can
    // be measured. The period estimate itself is not built yet: every hop is
    // unvoiced, so the engine passes the voice through with its delay.
    isVoiced = false;
}

} // namespace rizu
