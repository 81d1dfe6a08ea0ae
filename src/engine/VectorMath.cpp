// Compiled with -ffast-math so that the compiler may call glibc's vector
// maths for exp, log, sin and cos and reorder the sums: these loops run on
// finite, moderate values, where the vector functions are within a few units
// in the last place of the scalar ones.

#include "engine/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace rizu::vectormath
{

// Built for AVX2 and for any x86-64, chosen when the library is loaded.
// Not under the thread sanitiser: the loader runs the choosing code before
// the sanitiser's runtime is up, and the instrumented code crashes it.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__)
#define RIZU_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define RIZU_CLONES
#endif

namespace
{
/** The sum of term(i) over i < n in sixteen running sums, so that the
    additions do not wait on each other. */
template <typename Term>
inline double laneSum(int n, Term term)
{
    constexpr int lanes = 16;
    double partial[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
#pragma omp simd
        for (int k = 0; k < lanes; ++k)
            partial[k] += term(i + k);
    }
    double sum = 0.0;
    for (; i < n; ++i)
        sum += term(i);
    for (int k = 0; k < lanes; ++k)
        sum += partial[k];
    return sum;
}
} // namespace

RIZU_CLONES void negativeLogMagnitude(const std::complex<double>* x, const double* p, double* k, int n)
{
    const auto* xy = reinterpret_cast<const double*>(x);
#pragma omp simd
    for (int l = 0; l < n; ++l)
    {
        const double re = xy[2 * l], im = xy[2 * l + 1];
        k[l] = -(0.5 * std::log(re * re + im * im + 1e-24) + p[l]);
    }
}

RIZU_CLONES void envelopePowers(const double* s, const double* c, int n, double& shifted, double& corrected)
{
    double a = 0.0, b = 0.0;
#pragma omp simd reduction(+ : a, b)
    for (int l = 0; l < n; ++l)
    {
        a += std::exp(2.0 * s[l]);
        b += std::exp(2.0 * (c[l] + s[l]));
    }
    shifted += a;
    corrected += b;
}

RIZU_CLONES void complexExp(std::complex<double>* z, int n, double* magnitude, double* angle)
{
    // Separate passes, so that sine and cosine each go through the vector
    // maths rather than being fused into one scalar sincos call.
    auto* xy = reinterpret_cast<double*>(z);
#pragma omp simd
    for (int l = 0; l < n; ++l)
    {
        magnitude[l] = std::exp(xy[2 * l]);
        angle[l] = xy[2 * l + 1];
    }
#pragma omp simd
    for (int l = 0; l < n; ++l)
        xy[2 * l] = magnitude[l] * std::cos(angle[l]);
#pragma omp simd
    for (int l = 0; l < n; ++l)
        xy[2 * l + 1] = magnitude[l] * std::sin(angle[l]);
}

RIZU_CLONES double dot(const double* a, const double* b, int n)
{
    return laneSum(n, [a, b](int i) { return a[i] * b[i]; });
}

// The filters keep sixteen running sums per channel (four vectors of four),
// so that the additions do not wait on each other.
RIZU_CLONES double crossfadeFir(const double* a, const double* d, double w, const double* x, int n)
{
    return laneSum(n, [a, d, w, x](int i) { return (a[i] + w * d[i]) * x[i]; });
}

RIZU_CLONES void crossfadeFir2(const double* a, const double* d, double w, const double* x0, const double* x1, int n,
                               double& y0, double& y1)
{
    constexpr int lanes = 16;
    double p0[lanes] = {}, p1[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
    {
#pragma omp simd
        for (int k = 0; k < lanes; ++k)
        {
            const double tap = a[i + k] + w * d[i + k];
            p0[k] += tap * x0[i + k];
            p1[k] += tap * x1[i + k];
        }
    }
    double s0 = 0.0, s1 = 0.0;
    for (; i < n; ++i)
    {
        const double tap = a[i] + w * d[i];
        s0 += tap * x0[i];
        s1 += tap * x1[i];
    }
    for (int k = 0; k < lanes; ++k)
    {
        s0 += p0[k];
        s1 += p1[k];
    }
    y0 = s0;
    y1 = s1;
}

RIZU_CLONES int levinsonDurbin(const double* r, const double* rr, double* a, int p)
{
    a[0] = 1.0;
    for (int m = 1; m <= p; ++m)
        a[m] = 0.0;
    double error = r[0];
    for (int i = 1; i <= p; ++i)
    {
        // r[i] + the sum over j = 1 … i-1 of a_j r[i-j], where r[i-j] = rr[p - i + j].
        const double* lags = rr + p - i;
        double partial[4] = {};
        int j = 1;
        for (; j + 4 <= i; j += 4)
        {
#pragma omp simd
            for (int k = 0; k < 4; ++k)
                partial[k] += a[j + k] * lags[j + k];
        }
        double acc = r[i];
        for (; j < i; ++j)
            acc += a[j] * lags[j];
        acc += (partial[0] + partial[2]) + (partial[1] + partial[3]);
        const double k = -acc / error;
        if (! (k * k < 1.0))
            return i - 1;
        // a_j + k a_(i-j) for every j < i, each pair from its old values.
        const int pairs = (i - 1) / 2;
#pragma omp simd
        for (int t = 0; t < pairs; ++t)
        {
            const double low = a[1 + t], high = a[i - 1 - t];
            a[1 + t] = low + k * high;
            a[i - 1 - t] = high + k * low;
        }
        if ((i & 1) == 0)
            a[i / 2] += k * a[i / 2];
        a[i] = k;
        error *= 1.0 - k * k;
    }
    return p;
}

RIZU_CLONES void powerSpectrum(std::complex<double>* x, int n)
{
    auto* xy = reinterpret_cast<double*>(x);
#pragma omp simd
    for (int l = 0; l < n; ++l)
    {
        const double re = xy[2 * l], im = xy[2 * l + 1];
        xy[2 * l] = re * re + im * im;
        xy[2 * l + 1] = 0.0;
    }
}

RIZU_CLONES void autocorrelation4(const double* x, int n, int lag, double* r)
{
    // The span every lag has, in one pass with eight running sums per lag …
    constexpr int lanes = 8;
    double p[4][lanes] = {};
    const int common = n - lag - 3;
    const double* y = x + lag;
    int i = 0;
    for (; i + lanes <= common; i += lanes)
    {
#pragma omp simd
        for (int k = 0; k < lanes; ++k)
        {
            const double v = x[i + k];
            p[0][k] += v * y[i + k];
            p[1][k] += v * y[i + k + 1];
            p[2][k] += v * y[i + k + 2];
            p[3][k] += v * y[i + k + 3];
        }
    }
    // … then what is left of each.
    for (int j = 0; j < 4; ++j)
    {
        double sum = 0.0;
        for (int k = i; k < n - lag - j; ++k)
            sum += x[k] * y[k + j];
        for (int k = 0; k < lanes; ++k)
            sum += p[j][k];
        r[j] = sum;
    }
}

RIZU_CLONES void preEmphasise(const float* x, double a, const double* w, double* e, int n)
{
#pragma omp simd
    for (int i = 0; i < n; ++i)
        e[i] = ((double) x[i + 1] - a * (double) x[i]) * w[i];
}

RIZU_CLONES void correctionCurve(const double* envelope, const double* fade, double invG, double invH, double limit,
                                 double boostLimit, double* shifted, double* correction, int n)
{
    const double last = n - 1;
#pragma omp simd
    for (int l = 0; l < n; ++l)
    {
        const double atG = std::min(l * invG, last);
        const int iG = std::min((int) atG, n - 2);
        const double s = envelope[iG] + (atG - iG) * (envelope[iG + 1] - envelope[iG]);
        const double atH = std::min(l * invH, last);
        const int iH = std::min((int) atH, n - 2);
        const double moved = envelope[iH] + (atH - iH) * (envelope[iH + 1] - envelope[iH]);
        const double own = envelope[l];
        const double undo = std::min(std::max(own - s, -limit), limit);
        const double move = std::min(std::max(moved - own, -limit), boostLimit);
        shifted[l] = s;
        correction[l] = std::min(std::max(undo + fade[l] * move, -limit), limit);
    }
}

RIZU_CLONES void slideDifference(double* d, const double* newest, const double* oldest, double u, double w, int lags)
{
#pragma omp simd
    for (int tau = 1; tau <= lags; ++tau)
    {
        const double add = u - newest[-tau];
        const double drop = w - oldest[-tau];
        d[tau] += add * add - drop * drop;
    }
}

RIZU_CLONES void slidingDot(const double* ref, const double* x, int n, int count, double* out)
{
    // Four lags per pass over the reference, each in eight running sums:
    // every value of ref is loaded once for four products.
    constexpr int lanes = 8;
    int o = 0;
    for (; o + 4 <= count; o += 4)
    {
        double s0[lanes] = {}, s1[lanes] = {}, s2[lanes] = {}, s3[lanes] = {};
        const double* x0 = x + o;
        int i = 0;
        for (; i + lanes <= n; i += lanes)
        {
#pragma omp simd
            for (int k = 0; k < lanes; ++k)
            {
                const double r = ref[i + k];
                s0[k] += r * x0[i + k];
                s1[k] += r * x0[i + k + 1];
                s2[k] += r * x0[i + k + 2];
                s3[k] += r * x0[i + k + 3];
            }
        }
        double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
        for (; i < n; ++i)
        {
            t0 += ref[i] * x0[i];
            t1 += ref[i] * x0[i + 1];
            t2 += ref[i] * x0[i + 2];
            t3 += ref[i] * x0[i + 3];
        }
        for (int k = 0; k < lanes; ++k)
        {
            t0 += s0[k];
            t1 += s1[k];
            t2 += s2[k];
            t3 += s3[k];
        }
        out[o] = t0;
        out[o + 1] = t1;
        out[o + 2] = t2;
        out[o + 3] = t3;
    }
    for (; o < count; ++o)
        out[o] = laneSum(n, [ref, x, o](int i) { return ref[i] * x[o + i]; });
}

RIZU_CLONES void interpolateKernel16(const float* a, const float* b, float mu, float* kernel)
{
#pragma omp simd
    for (int k = 0; k < 16; ++k)
        kernel[k] = a[k] + mu * (b[k] - a[k]);
}

RIZU_CLONES float dot16(const float* kernel, const float* x)
{
    // Two running sums of eight lanes each, then the lanes added in pairs.
    float partial[8];
#pragma omp simd
    for (int k = 0; k < 8; ++k)
        partial[k] = kernel[k] * x[k] + kernel[k + 8] * x[k + 8];
#pragma omp simd
    for (int k = 0; k < 4; ++k)
        partial[k] += partial[k + 4];
    return (partial[0] + partial[2]) + (partial[1] + partial[3]);
}

RIZU_CLONES void normaliseByRunningSum(const double* d, double* s, int L)
{
#pragma omp simd
    for (int i = 0; i < L; ++i)
        s[i] = s[i] > 1e-12 ? std::max(d[i], 0.0) * (i + 1) / s[i] : 1.0;
}

RIZU_CLONES double squaredDistance(const double* a, const double* b, int n)
{
    return laneSum(n, [a, b](int i) { return (a[i] - b[i]) * (a[i] - b[i]); });
}

RIZU_CLONES double squaredDistance(const float* a, const float* b, int n)
{
    return laneSum(n, [a, b](int i) {
        const double d = (double) a[i] - (double) b[i];
        return d * d;
    });
}

RIZU_CLONES double sumOfSquares(const float* x, int n)
{
    return laneSum(n, [x](int i) { return (double) x[i] * (double) x[i]; });
}

} // namespace rizu::vectormath
