#include "engine/PitchShifter.h"

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

namespace
{
constexpr double pi = 3.14159265358979323846;
}

void PitchShifter::prepare(const EngineSettings& settings)
{
    // Fractional-delay kernels: a sinc low-pass at 0.94 of Nyquist under a
    // four-term Blackman-Harris window over 16 taps, one row per 1/1024 of a
    // sample. Each row is normalised after rounding so that it passes DC
    // with gain exactly 1.
    table.assign((size_t) ((tableRows + 1) * kernelTaps), 0.0f);
    for (int p = 0; p <= tableRows; ++p)
    {
        const double phi = (double) p / tableRows;
        float* row = &table[(size_t) (p * kernelTaps)];
        double sum = 0.0;
        for (int k = 0; k < kernelTaps; ++k)
        {
            const double v = (k - 7) - phi;
            const double sinc = std::abs(v) < 1e-9 ? 0.94 : std::sin(0.94 * pi * v) / (pi * v);
            const double window = std::abs(v) < 8.0
                ? 0.35875 + 0.48829 * std::cos(pi * v / 8.0) + 0.14128 * std::cos(2.0 * pi * v / 8.0)
                      + 0.01168 * std::cos(3.0 * pi * v / 8.0)
                : 0.0;
            row[k] = (float) (sinc * window);
            sum += row[k];
        }
        for (int k = 0; k < kernelTaps; ++k)
            row[k] = (float) (row[k] / sum);
    }

    sampleRate = settings.sampleRate;
    scores.assign((size_t) (settings.sampleRate * 0.025 + 16), 0.0);
    spliceCross.assign(scores.size(), 0.0);
    spliceReference.assign((size_t) maxSpliceSpan, 0.0);
    spliceSpan.assign(scores.size() + (size_t) maxSpliceSpan, 0.0);

    // Second-order Butterworth high-pass at 3 kHz for the splice's power correction.
    const double w0 = 2.0 * pi * 3000.0 / settings.sampleRate;
    const double alpha = std::sin(w0) * 0.707106782373095;
    const double norm = 1.0 + alpha;
    highBand.b0 = highBand.b2 = (1.0 + std::cos(w0)) / 2.0 / norm;
    highBand.b1 = -(1.0 + std::cos(w0)) / norm;
    highBand.a1 = -2.0 * std::cos(w0) / norm;
    highBand.a2 = (1.0 - alpha) / norm;
}

void PitchShifter::reset()
{
    delay = startDelay;
    fadeDelay = startDelay;
    spliceActive = false;
    spliceCount = 0;
    for (auto& reader : highBandState)
        for (auto& channel : reader)
            channel = { 0.0, 0.0 };
}

PitchShifter::ReadPoint PitchShifter::readPoint(const SignalRings& rings, double readBack) const
{
    const double pos = (double) (rings.writeCount - 1) - readBack;
    const double whole = std::floor(pos);
    const double phi = pos - whole;
    const int p = std::min((int) std::floor(tableRows * phi), tableRows - 1);
    const auto mu = (float) (tableRows * phi - p);

    // The kernel between the two nearest rows of the table.
    ReadPoint point;
    point.first = (std::int64_t) whole - 7;
    const float* rowA = &table[(size_t) (p * kernelTaps)];
    vectormath::interpolateKernel16(rowA, rowA + kernelTaps, mu, point.kernel);
    return point;
}

float PitchShifter::read(const SignalRings& rings, int channel, const ReadPoint& point)
{
    const auto& ring = rings.channels[(size_t) channel];
    const auto start = (size_t) (point.first & SignalRings::mask);
    static_assert(kernelTaps == 16, "the tap reads are vectorised for 16 taps");
    if (start + kernelTaps <= (size_t) SignalRings::length)
        return vectormath::dot16(point.kernel, &ring[start]);
    // Across the end of the ring: the taps gathered into one straight run.
    float x[kernelTaps];
    for (int k = 0; k < kernelTaps; ++k)
        x[k] = ring[(size_t) ((point.first + k) & SignalRings::mask)];
    return vectormath::dot16(point.kernel, x);
}

double PitchShifter::highPass(std::array<double, 2>& state, double x) const
{
    const auto& f = highBand;
    const double y = f.b0 * x + state[0];
    state[0] = f.b1 * x - f.a1 * y + state[1];
    state[1] = f.b2 * x - f.a2 * y;
    return y;
}

void PitchShifter::renderSample(const SignalRings& rings, double ratio, const Voice& voice, float* const* channels,
                                int k, int used, FormantFilter& formant)
{
    const double sr = sampleRate;
    const double w = voice.periodSamples > 0.0 ? voice.periodSamples : 0.005 * sr;
    const double drift = 1.0 - ratio;

    if (! spliceActive)
    {
        // Nominal crossfade: one period, within 1.5 ms … 24 ms.
        const int shortest = (int) (0.0015 * sr);
        const int longest = (int) (0.024 * sr);
        int nominal = (int) std::round(w);
        nominal = nominal < shortest ? shortest : std::min(nominal, longest);

        // In a pause with almost no correction left, the floor of 9 samples
        // absorbs the drift: a backward splice there would only re-arm the
        // recovery splice, and the two would chase each other.
        const bool resting = ! voice.voiced && std::abs(drift) < 0.002;
        int length = 0;
        if (ratio > 1.0 && delay + drift * nominal < startDelay && ! resting)
        {
            // Reading faster: the delay would fall under 12 samples within the
            // crossfade, so jump back about one period.
            const double jump = findSplice(rings, true, delay, w);
            fadeDelay = delay;
            delay += jump;
            length = std::min(nominal, (int) std::min(0.9 * jump / (ratio - 1.0), 1000000.0));
            length = std::max(length, (int) (0.0005 * sr));
            length = std::max(length, 8);
        }
        else if (ratio < 1.0 && delay > 1.25 * w + 16.0)
        {
            // Reading slower: the delay has grown past a period; jump forward.
            const double jump = findSplice(rings, false, delay, w);
            fadeDelay = delay;
            delay -= jump;
            length = std::max(nominal, 8);
        }
        else if (! voice.voiced && voice.unvoicedTime > 0.02 * sr && std::abs(drift) < 0.002 && delay > 34.0)
        {
            // A pause gives back the delay built up while singing.
            spliceCorrelation = 0.0;
            length = std::max((int) (0.004 * sr), 8);
            fadeDelay = delay;
            delay = startDelay;
        }

        if (length > 0)
        {
            for (auto& reader : highBandState)
                for (auto& channel : reader)
                    channel = { 0.0, 0.0 };
            spliceActive = true;
            spliceCount = 0;
            spliceLength = length;
        }
    }

    if (spliceActive)
        fadeDelay += drift;
    delay = std::max(delay + drift, minDelay);

    double gOld = 0.0, gNew = 1.0, powerFix = 0.0;
    if (spliceActive)
    {
        const double phi = (spliceCount + 1) * 3.14159265358979323846 / spliceLength;
        gOld = 0.5 + 0.5 * std::cos(phi);
        gNew = 0.5 - 0.5 * std::cos(phi);
        // Two readings alike in the low band add in amplitude; in the high
        // band they are less alike and would lose power: lift it back.
        powerFix = 1.0 / std::sqrt(gNew * gNew + gOld * gOld + 2.0 * spliceCorrelation * gNew * gOld) - 1.0;
    }

    const ReadPoint main = readPoint(rings, delay);
    ReadPoint faded;
    if (spliceActive)
        faded = readPoint(rings, std::max(minDelay, fadeDelay));
    float out[2] = {};
    for (int c = 0; c < used; ++c)
    {
        float y = read(rings, c, main);
        if (spliceActive)
        {
            const float z = read(rings, c, faded);
            const float mixed = (float) (gOld * z + gNew * y);
            const double hNew = highPass(highBandState[0][(size_t) c], y);
            const double hOld = highPass(highBandState[1][(size_t) c], z);
            y = (float) (mixed + powerFix * (gNew * hNew + gOld * hOld));
        }
        out[c] = y;
    }
    formant.apply(out, used);
    for (int c = 0; c < used; ++c)
        channels[c][k] = out[c];

    if (spliceActive && ++spliceCount >= spliceLength)
        spliceActive = false;
}

double PitchShifter::findSplice(const SignalRings& rings, bool backward, double readBack, double period)
{
    const int n = std::clamp((int) std::round(period), 32, maxSpliceSpan);
    const int lo = (int) std::floor(0.8 * period);
    int hi = (int) std::ceil(1.25 * period);
    if (! backward)
        hi = std::min((int) std::floor(readBack - 12.0), hi); // the new delay stays at least 12
    hi = std::min(hi, lo + (int) scores.size() - 1);
    if (hi < lo)
        return backward ? std::max(1.0, period) : std::max(1.0, std::min(readBack - 12.0, period));

    // The reference is the period of signal just before the reader; each
    // candidate is the same stretch one jump earlier (backward) or later.
    // Both are copied out of the ring into straight runs first: the
    // candidates overlap, so they all lie in one run of count + n - 1
    // values, and candidate j starts at offset j (forward) or count - 1 - j
    // (backward) in it.
    const auto t0 = (std::int64_t) std::floor((double) (rings.writeCount - 1) - readBack);
    const std::int64_t refStart = t0 - n;
    const int count = hi - lo + 1;
    const int span = count + n - 1;
    const std::int64_t spanStart = backward ? refStart - hi : refStart + lo;
    copyMono(rings, refStart, n, spliceReference.data());
    copyMono(rings, spanStart, span, spliceSpan.data());
    const double* ref = spliceReference.data();
    const double* cands = spliceSpan.data();
    const double refEnergy = vectormath::dot(ref, ref, n);

    // The cross terms of every candidate at once, then each candidate's
    // energy as a running sum along the run: one value enters and one leaves
    // per step, started afresh now and then so that rounding cannot build up.
    vectormath::slidingDot(ref, cands, n, count, spliceCross.data());
    double energy = 0.0;
    for (int o = 0; o < count; ++o)
    {
        if (o % energyRestart == 0)
            energy = vectormath::dot(cands + o, cands + o, n);
        else
            energy = std::max(0.0, energy + cands[o + n - 1] * cands[o + n - 1] - cands[o - 1] * cands[o - 1]);
        const int j = backward ? count - 1 - o : o;
        scores[(size_t) j] = spliceCross[(size_t) o] / std::sqrt(energy * refEnergy + 1e-18);
    }
    int best = 0;
    for (int j = 1; j < count; ++j)
        if (scores[(size_t) j] > scores[(size_t) best])
            best = j;

    // How alike the two readings' first differences are: the crossfade's high band.
    const double* chosen = cands + (backward ? count - 1 - best : best);
    double sRef = 0.0, sCand = 0.0, sCross = 0.0;
    for (int i = 1; i < n; ++i)
    {
        const double dRef = ref[i] - ref[i - 1];
        const double dCand = chosen[i] - chosen[i - 1];
        sRef += dRef * dRef;
        sCand += dCand * dCand;
        sCross += dRef * dCand;
    }
    spliceCorrelation = std::clamp(sCross / std::sqrt(sRef * sCand + 1e-18), 0.0, 1.0);

    if (best > 0 && best + 1 < count)
    {
        const double a = scores[(size_t) (best - 1)], b = scores[(size_t) best], c = scores[(size_t) (best + 1)];
        const double den = a - 2.0 * b + c;
        if (den < 0.0)
            return lo + best + std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
    }
    return lo + best;
}

void PitchShifter::copyMono(const SignalRings& rings, std::int64_t first, int n, double* out)
{
    const auto start = (int) (first & SignalRings::mask);
    const int beforeWrap = std::min(n, SignalRings::length - start);
    const float* mono = rings.mono.data();
    std::copy(mono + start, mono + start + beforeWrap, out);
    std::copy(mono, mono + (n - beforeWrap), out + beforeWrap);
}

} // namespace rizu
