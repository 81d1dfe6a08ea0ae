#pragma once

#include <cmath>
#include <complex>
#include <vector>

namespace rizu::test
{

/** The spectral envelope of a stretch of audio by linear prediction (Hann
    window, autocorrelation, Levinson), measured independently of the engine's
    own formant analysis. */
class Envelope
{
public:
    Envelope(const float* x, int n, double rate, int order = 40) : sampleRate(rate), a((size_t) order + 1, 0.0)
    {
        std::vector<double> w((size_t) n);
        for (int i = 0; i < n; ++i)
            w[(size_t) i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n));
        std::vector<double> r((size_t) order + 1, 0.0);
        for (int l = 0; l <= order; ++l)
            for (int i = 0; i + l < n; ++i)
                r[(size_t) l] += w[(size_t) i] * w[(size_t) (i + l)];
        r[0] *= 1.0 + 1e-9;
        a[0] = 1.0;
        double error = r[0];
        std::vector<double> next(a);
        for (int i = 1; i <= order; ++i)
        {
            double acc = r[(size_t) i];
            for (int j = 1; j < i; ++j)
                acc += a[(size_t) j] * r[(size_t) (i - j)];
            const double k = -acc / error;
            next = a;
            for (int j = 1; j < i; ++j)
                next[(size_t) j] = a[(size_t) j] + k * a[(size_t) (i - j)];
            next[(size_t) i] = k;
            a = next;
            error *= 1.0 - k * k;
        }
        gain = std::sqrt(std::max(error, 1e-30));
    }

    /** Envelope level in dB at a frequency. */
    double db(double hz) const
    {
        std::complex<double> sum = 0.0;
        for (size_t m = 0; m < a.size(); ++m)
            sum += a[m] * std::polar(1.0, -2.0 * M_PI * hz * (double) m / sampleRate);
        return 20.0 * std::log10(gain / std::abs(sum));
    }

    /** The frequency of the highest envelope peak between lo and hi, on a 5 Hz grid. */
    double peakHz(double lo, double hi) const
    {
        double best = lo, bestDb = -1e9;
        for (double f = lo; f <= hi; f += 5.0)
            if (db(f) > bestDb)
            {
                bestDb = db(f);
                best = f;
            }
        return best;
    }

private:
    double sampleRate;
    std::vector<double> a;
    double gain = 1.0;
};

/** Mean distance in dB between the envelope `out` and the envelope `in` read
    at f / scale, on a 25 Hz grid over a band, after taking out the mean level
    difference. */
inline double envelopeDistanceDb(const Envelope& in, const Envelope& out, double scale, double loHz, double hiHz)
{
    double offset = 0.0, sum = 0.0;
    int n = 0;
    for (double f = loHz; f <= hiHz; f += 25.0, ++n)
        offset += out.db(f) - in.db(f / scale);
    offset /= n;
    for (double f = loHz; f <= hiHz; f += 25.0)
        sum += std::abs(out.db(f) - in.db(f / scale) - offset);
    return sum / n;
}

} // namespace rizu::test
