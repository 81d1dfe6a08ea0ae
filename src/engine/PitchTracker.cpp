#include "engine/PitchTracker.h"

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

void PitchTracker::prepare(const EngineSettings& settings, const EngineSizes& sizes)
{
    sampleRate = settings.sampleRate;
    decimation = sizes.decimation;
    hopLength = sizes.hopLength;

    // Capacity for the widest lag range the tracker can be given: 40 Hz, 25 ms.
    lagCapacity = (int) std::ceil(sampleRate * 0.025 / decimation) + 6;
    ring.assign(2 * detectorLength, 0.0);
    diff.assign((size_t) lagCapacity, 0.0);
    cmndf.assign((size_t) lagCapacity, 0.0);
    onsetScratch.assign((size_t) lagCapacity, 1.0);
    energyBack.assign((size_t) (2 * lagCapacity + 32), 0.0);
    refineScratch.assign((size_t) (4 * decimation + 16), 0.0);
    // The refinement's window (up to 8192) and its longest lag (the widest range, 25 ms).
    refineSignal.assign((size_t) (8192 + lagCapacity * decimation + 4 * decimation + 16), 0.0f);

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
    rangePending = false;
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
    // Taken up at the next hop: a range automated faster than the hops costs
    // at most one recomputation per hop, and none when it is back where it was.
    pendingLimits = deriveLimits(settings);
    rangePending = true;
}

void PitchTracker::applyPendingRange(const EngineSettings& settings)
{
    if (! rangePending)
        return;
    rangePending = false;
    const auto limits = pendingLimits;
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
    if (windowLength + lagMax <= detectorLength)
    {
        // Every value read lies straight in the doubled ring behind the
        // newest. The lags side by side, each summed over the window in the
        // same order as the running sums were begun.
        const double* newest = &ring[(size_t) (c & (detectorLength - 1)) + detectorLength];
        double* d = out.data();
        for (int j = 0; j < windowLength; ++j)
        {
            const double u = newest[-j];
            const double* back = newest - j; // back[-tau] is x[c - j - tau]
#pragma omp simd
            for (int tau = 1; tau <= lagMax; ++tau)
            {
                const double delta = u - back[-tau];
                d[tau] += delta * delta;
            }
        }
    }
    else
    {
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
    }
    double e = 0.0;
    for (int j = 0; j < windowLength; ++j)
        e += at(c - j) * at(c - j);
    outEnergy = e;
}

void PitchTracker::pushSample(float mono, std::int64_t writeCount)
{
    double y = preFilter[1].run(preFilter[0].run((double) mono));
    if (! std::isfinite(y))
    {
        // A non-finite value would stay in the filter's state, and from there
        // in every running sum, until a reset: start the filter afresh.
        for (auto& section : preFilter)
            section.s1 = section.s2 = 0.0;
        y = 0.0;
    }
    if (writeCount % decimation != 0)
        return;

    const std::int64_t c = count;
    // Written twice, so that any run of values up to a ring's length back
    // from the newest lies in one straight stretch of memory.
    const auto slot = (size_t) (c & (detectorLength - 1));
    ring[slot] = ring[slot + detectorLength] = y;
    ++count;

    const int n = windowLength;
    const int lags = lagMax;
    if (c >= n + lags)
    {
        // Slide the window by one value: add the newest term, drop the oldest.
        const double u = y;
        const double w = at(c - n);
        // newest[-tau] is x[c - tau] and oldest[-tau] is x[c - n - tau].
        const double* newest = &ring[slot + detectorLength];
        const double* oldest = newest - n;
        vectormath::slideDifference(diff.data(), newest, oldest, u, w, lags);
        energy += u * u - w * w;

        // The running sums drift by rounding; start them afresh once per ring
        // length, and at once should they ever hold something non-finite.
        if (c % detectorLength == 0 || ! std::isfinite(energy))
            computeDifferenceFromScratch(diff, energy);
    }
    else if (c + 1 == n + lags)
    {
        computeDifferenceFromScratch(diff, energy);
    }
}

namespace
{
// Index of the smallest value in v[lo..hi] (the first of equals), or -1 for an empty range.
int argMin(const std::vector<double>& v, int lo, int hi)
{
    int best = -1;
    for (int i = lo; i <= hi; ++i)
        if (best < 0 || v[(size_t) i] < v[(size_t) best])
            best = i;
    return best;
}

// Offset of a parabola's vertex through three neighbouring values, within half a step.
double parabolicOffset(double a, double b, double c)
{
    const double den = a - 2.0 * b + c;
    return den > 0.0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
}

bool isLocalMinimum(const std::vector<double>& v, int i)
{
    return v[(size_t) i] <= v[(size_t) (i - 1)] && v[(size_t) i] <= v[(size_t) (i + 1)];
}

// The bottom of a dip between lags: the parabola through it and its
// neighbours at the vertex, so that a dip falling between two lags is not
// judged shallower than one that falls on a lag.
double dipFloor(const std::vector<double>& v, int i)
{
    const double a = v[(size_t) (i - 1)], b = v[(size_t) i], c = v[(size_t) (i + 1)];
    const double x = parabolicOffset(a, b, c);
    return std::max(0.0, b + 0.5 * (c - a) * x + 0.5 * (a - 2.0 * b + c) * x * x);
}

// A voice whose fundamental is weak (its second harmonic on the first
// formant, say) nearly repeats after half its period: only its odd harmonics
// differ there, and when they carry a few per cent of the power the normalised
// difference at half the period falls under the threshold and is taken
// first, an octave high. The lag twice as long then repeats several times
// better, because what spoils the shorter one is the voice's own harmonics,
// not noise. A true period repeats about as well at twice its length (noise
// weighs the same on both, jitter and vibrato only spoil the longer one), so
// it is never mistaken for half of one.
constexpr double halfPeriodShare = 0.3;   // the longer lag's dip is at most this share of the shorter's
constexpr double halfPeriodMargin = 0.05; // and deeper by at least this, in normalised-difference units

// How far the newest period may lie under the detector window's level: a
// held or swelling note stays within a few dB of its window (13.5 ms in the
// Mid range), a note dying away falls through this.
constexpr double fadeLimitDb = 10.0;

// The dip of v near twice lag i (searched up to hi, which leaves a neighbour
// on each side) when i is only half the voice's period, else -1.
int longerPeriod(const std::vector<double>& v, int i, int hi)
{
    const int lo = (int) std::floor(1.88 * i);
    hi = std::min(hi, (int) std::ceil(2.12 * i));
    if (i < 1 || lo < 1 || lo > hi)
        return -1;
    const int u = argMin(v, lo, hi);
    if (! isLocalMinimum(v, u))
        return -1;
    const double shorter = dipFloor(v, i);
    const double longer = dipFloor(v, u);
    return longer < halfPeriodShare * shorter && shorter - longer > halfPeriodMargin ? u : -1;
}
} // namespace

bool PitchTracker::isDip(int t) const
{
    return isLocalMinimum(cmndf, t);
}

int PitchTracker::submultiple(int e, double lowFactor, double highFactor, double confirmLow, double confirmHigh,
                              double tol) const
{
    const int L = lagMax;
    const int t = argMin(cmndf, std::max(lagMin, (int) std::floor(lowFactor * e)),
                         std::min(L - 2, (int) std::ceil(highFactor * e)));
    if (t < 0 || t <= lagMin || t >= L - 1 || ! isDip(t) || longerPeriod(cmndf, t, L - 2) >= 0)
        return -1;
    const double ce = cmndf[(size_t) e];
    const double ct = cmndf[(size_t) t];
    const int confirmHi = (int) std::ceil(confirmHigh * t);
    if (confirmHi < L)
    {
        // The true period repeats: its multiple must show a dip too.
        const int at = argMin(cmndf, (int) std::floor(confirmLow * t), confirmHi);
        const double confirm = at < 0 ? 1e9 : cmndf[(size_t) at];
        if (! (confirm < std::max(ce, ct) + tol))
            return -1;
    }
    return ct < ce + tol ? t : -1;
}

void PitchTracker::detectPitch(const EngineSettings& settings, const SignalRings& rings)
{
    applyPendingRange(settings);
    const int L = lagMax;
    const int N = windowLength;
    if (count < N + L + 2)
    {
        isVoiced = false;
        return;
    }
    const bool previous = isVoiced;

    // Cumulative mean normalised difference: the running sums in order
    // first, then the divisions, which do not depend on each other.
    double running = 0.0;
    for (int tau = 1; tau <= L; ++tau)
    {
        running += std::max(diff[(size_t) tau], 0.0);
        cmndf[(size_t) tau] = running;
    }
    vectormath::normaliseByRunningSum(diff.data() + 1, cmndf.data() + 1, L);

    // No lag can be searched when the range is degenerate.
    if (lagMin >= L - 1)
    {
        isVoiced = false;
        return;
    }

    // First candidate: the first dip under the threshold, followed to its bottom;
    // failing that, the deepest point of the range.
    int e = -1;
    for (int tau = lagMin; tau < L; ++tau)
    {
        if (cmndf[(size_t) tau] < settings.yinThreshold)
        {
            e = tau;
            while (e + 1 < L && cmndf[(size_t) (e + 1)] < cmndf[(size_t) e])
                ++e;
            break;
        }
    }
    if (e < 0)
        e = argMin(cmndf, lagMin, L - 1);
    // A weak fundamental: the candidate is half the period (or a quarter).
    for (int longer = longerPeriod(cmndf, e, L - 2); longer >= 0; longer = longerPeriod(cmndf, e, L - 2))
        e = longer;

    // Prefer the previous period when it is nearly as good, unless it has
    // turned out to be half the period.
    if (previous && period > 0.0)
    {
        const double g = period / decimation;
        const int tau = argMin(cmndf, std::max(lagMin, (int) std::floor(0.85 * g)), std::min(L - 1, (int) std::ceil(1.18 * g)));
        if (tau >= 1 && tau != e && cmndf[(size_t) tau] < cmndf[(size_t) e] + 0.1
            && longerPeriod(cmndf, tau, L - 2) < 0)
            e = tau;
    }

    const bool settled = previous && voicedHops * (double) hopLength >= settings.octaveSettleMs * 0.001 * sampleRate;
    const double tol = settled ? settings.octaveTolSettled : settings.octaveTolEarly;

    // A candidate at three or two times the true period: look for the period itself.
    int f = submultiple(e, 0.94 / 3.0, 1.06 / 3.0, 3.84, 4.16, tol);
    if (f < 0)
        f = submultiple(e, 0.47, 0.53, 2.88, 3.12, tol);
    if (f < 0)
        f = e;

    // Octave hold: a jump of an octave must persist before it is believed.
    bool timerKept = false;
    if (previous && period > 0.0 && settings.octaveHoldMs > 0.0)
    {
        const double g = period / decimation;
        if (std::abs(std::abs(std::log2(f / g)) - 1.0) < 0.08)
        {
            octaveTimer += hopLength;
            timerKept = true;
            if (octaveTimer < settings.octaveHoldMs * 0.001 * sampleRate)
            {
                const int tau = argMin(cmndf, std::max(lagMin + 1, (int) std::floor(0.94 * g)),
                                       std::min(L - 2, (int) std::ceil(1.06 * g)));
                if (tau >= 1)
                    f = tau;
            }
            else
            {
                octaveTimer = 0.0;
            }
        }
    }
    if (! timerKept)
        octaveTimer = 0.0;

    // Level gate, relative to a peak that falls 10 dB in 3 seconds.
    const double rms = std::sqrt(std::max(energy, 0.0) / N);
    const double best = std::min(cmndf[(size_t) f], cmndf[(size_t) e]);
    levelPeak *= std::pow(10.0, -0.5 * hopLength / (3.0 * sampleRate));
    if (settings.gateDb < 0.0 && rms <= levelPeak * std::pow(10.0, settings.gateDb * 0.05))
    {
        isVoiced = false;
        return;
    }

    isVoiced = rms > settings.minRms && best < (previous ? settings.voicingHold : settings.voicingStart)
               && f >= lagMin && f < L - 1;

    if (! isVoiced && ! previous && settings.onsetThreshold > 0.0)
        f = quickOnset(settings, f);

    if (! isVoiced)
        return;

    const double coarse = f + parabolicOffset(cmndf[(size_t) (f - 1)], cmndf[(size_t) f], cmndf[(size_t) (f + 1)]);

    // The period is refined on the newest period or two alone, while the
    // level above is the whole window's. As a note dies away the window still
    // holds the louder periods before, but the newest are the tract ringing on
    // after the folds have all but stopped: they no longer repeat, and their
    // best match drifts short, a rising spike at the end of every note. So the
    // newest period must pass the gate too, and must not have fallen far
    // under the window, which only a note dying away does.
    const double newest = settings.gateDb < 0.0 ? newestPeriodRms(rings, coarse * decimation) : rms;
    if (newest <= rms * std::pow(10.0, -fadeLimitDb * 0.05)
        || (settings.gateDb < 0.0 && newest <= levelPeak * std::pow(10.0, settings.gateDb * 0.05)))
    {
        isVoiced = false;
        return;
    }

    double refined = 0.0;
    if (! refinePeriod(rings, settings, coarse * decimation, refined))
    {
        isVoiced = false;
        return;
    }
    period = refined;
    cents = 1200.0 * std::log2(sampleRate / 440.0 / period) + 6900.0;

    // The gate's peak follows the voice's own level: that of the newest
    // period, which has just repeated. The whole window's level can still
    // hold a click or a spike from before the note, and a peak raised by it
    // would gate a normal voice for seconds while it decays.
    levelPeak = std::max(levelPeak, settings.gateDb < 0.0 ? newest : newestPeriodRms(rings, period));
}

int PitchTracker::quickOnset(const EngineSettings& settings, int f)
{
    // The first hop of a note after silence: the full window still holds the
    // silence, so look at a short window of the newest values only.
    const std::int64_t c = count - 1;
    const int w = std::max(24, 2 * lagMin);
    double sum = 0.0;
    for (int j = 0; j < w; ++j)
        sum += at(c - j) * at(c - j);
    if (std::sqrt(sum / w) <= settings.minRms)
        return f;

    const int last = std::min(lagMax - 1, (int) onsetScratch.size() - 2);
    // The newest value and the runs before it lie straight in the doubled ring.
    const double* newest = &ring[(size_t) (c & (detectorLength - 1)) + detectorLength];
    // Running energies of the newest values, back to the oldest any lag
    // reads: energyBack[k] is the sum of squares of x[c - k + 1 … c].
    const int reach = std::max(24, last) + last;
    energyBack[0] = 0.0;
    for (int k = 1; k <= reach; ++k)
        energyBack[(size_t) k] = energyBack[(size_t) (k - 1)] + newest[1 - k] * newest[1 - k];
    int known = lagMin - 2; // the short-window differences are filled up to this lag
    const auto fillUpTo = [&](int upTo) {
        for (int tau = known + 1; tau <= upTo; ++tau)
        {
            const int n = std::max(24, tau);
            const double* a = newest - (n - 1); // x[c - n + 1 … c]
            const double* b = a - tau;          // the same run tau earlier
            const double num = vectormath::squaredDistance(a, b, n);
            const double den = energyBack[(size_t) n] + energyBack[(size_t) (n + tau)] - energyBack[(size_t) tau];
            onsetScratch[(size_t) tau] = den > 1e-12 ? num / den : 1.0;
        }
        known = std::max(known, upTo);
    };
    for (int tau = lagMin - 1; tau <= last; ++tau)
    {
        fillUpTo(tau);
        if (tau > lagMin && onsetScratch[(size_t) (tau - 1)] < settings.onsetThreshold
            && onsetScratch[(size_t) tau] >= onsetScratch[(size_t) (tau - 1)])
        {
            // A weak fundamental shows here as in the full window: the first
            // clear minimum may be half the period.
            int found = tau - 1;
            for (;;)
            {
                fillUpTo(std::min(last, (int) std::ceil(2.12 * found) + 1));
                const int longer = longerPeriod(onsetScratch, found, last - 1);
                if (longer < 0)
                    break;
                found = longer;
            }
            isVoiced = true;
            return found;
        }
    }
    return f;
}

double PitchTracker::newestPeriodRms(const SignalRings& rings, double periodSamples) const
{
    const int n = std::clamp((int) std::round(periodSamples), 1, SignalRings::length);
    const auto start = (int) ((rings.writeCount - n) & SignalRings::mask);
    const int beforeWrap = std::min(n, SignalRings::length - start);
    const float* mono = rings.mono.data();
    const double sum =
        vectormath::sumOfSquares(mono + start, beforeWrap) + vectormath::sumOfSquares(mono, n - beforeWrap);
    return std::sqrt(sum / n);
}

bool PitchTracker::refinePeriod(const SignalRings& rings, const EngineSettings& settings, double coarse, double& refined)
{
    // The detector's lag is coarse (one decimated step is D samples); find the
    // period on the full-rate mono ring around it.
    const std::int64_t t = rings.writeCount - 1;
    const int n = std::clamp((int) std::round(settings.refineWindowFactor * coarse), 32, 8192);
    const int h = decimation + 2;
    const int lagLo = std::max(2, (int) std::floor(coarse) - h);
    const int lagHi = (int) std::ceil(coarse) + h;
    if (rings.writeCount < n + lagHi + 4)
        return false;

    const int lags = std::min(lagHi - lagLo + 1, (int) refineScratch.capacity());
    if (lags < 3)
        return false;
    refineScratch.resize((size_t) lags);
    // The newest n + lagHi samples, oldest first, in one straight run: in
    // place in the ring, or copied out where they cross its end.
    const int span = n + lagHi;
    const auto start = (int) ((t - span + 1) & SignalRings::mask);
    const float* run = rings.mono.data() + start;
    if (start + span > SignalRings::length)
    {
        const int beforeWrap = SignalRings::length - start;
        std::copy(run, run + beforeWrap, refineSignal.begin());
        std::copy(rings.mono.data(), rings.mono.data() + (span - beforeWrap), refineSignal.begin() + beforeWrap);
        run = refineSignal.data();
    }
    const float* newest = run + lagHi; // m[t - n + 1 … t]
    for (int k = 0; k < lags; ++k)
        refineScratch[(size_t) k] = vectormath::squaredDistance(newest, newest - (lagLo + k), n);
    const int k = argMin(refineScratch, 1, lags - 2);
    if (k < 0)
        return false;
    refined = lagLo + k
              + parabolicOffset(refineScratch[(size_t) (k - 1)], refineScratch[(size_t) k], refineScratch[(size_t) (k + 1)]);
    return true;
}

} // namespace rizu
