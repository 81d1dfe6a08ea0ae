#pragma once

#include <cmath>
#include <vector>

namespace rizu::test
{

/** The pitch of a stretch of audio in Hz, by normalised autocorrelation with
    a parabolic peak: an estimate independent of the engine's own tracker. */
inline double measurePitchHz(const float* x, int n, double rate, double minHz, double maxHz)
{
    const int lagLo = (int) std::floor(rate / maxHz);
    const int lagHi = (int) std::ceil(rate / minHz);
    const int span = n - lagHi;
    if (span <= 0)
        return 0.0;
    std::vector<double> score((size_t) (lagHi + 2), -1.0);
    for (int lag = lagLo; lag <= lagHi + 1 && lag < n; ++lag)
    {
        double cross = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i < span; ++i)
        {
            cross += (double) x[i] * x[i + lag];
            e0 += (double) x[i] * x[i];
            e1 += (double) x[i + lag] * x[i + lag];
        }
        score[(size_t) lag] = cross / std::sqrt(e0 * e1 + 1e-18);
    }
    // The first peak close to the best, so that a multiple of the period is not taken.
    double best = -1.0;
    for (int lag = lagLo + 1; lag <= lagHi; ++lag)
        best = std::max(best, score[(size_t) lag]);
    for (int lag = lagLo + 1; lag <= lagHi; ++lag)
    {
        const double a = score[(size_t) (lag - 1)], b = score[(size_t) lag], c = score[(size_t) (lag + 1)];
        if (b >= a && b >= c && b > 0.9 * best)
        {
            const double den = a - 2.0 * b + c;
            const double offset = den < 0.0 ? 0.5 * (a - c) / den : 0.0;
            return rate / (lag + offset);
        }
    }
    return 0.0;
}

inline double centsBetween(double hz, double referenceHz)
{
    return 1200.0 * std::log2(hz / referenceHz);
}

} // namespace rizu::test
