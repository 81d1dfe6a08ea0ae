#pragma once

#include <complex>

namespace rizu::vectormath
{

// The engine's hot loops, vectorised in a file of their own: the formant
// filter's exp, log, sin and cos through glibc's vector maths, and the dot
// products and distances whose summation order is free.

/** K[l] = -(ln |X[l]| + P[l]) for l < n, as -(0.5 ln(|X[l]|^2 + 1e-24) + P[l]). */
void negativeLogMagnitude(const std::complex<double>* x, const double* p, double* k, int n);

/** Adds exp(2 s[l]) to shifted and exp(2 (c[l] + s[l])) to corrected over l < n. */
void envelopePowers(const double* s, const double* c, int n, double& shifted, double& corrected);

/** z[l] = exp(z[l]) for l < n; magnitude and angle are scratch of n values each. */
void complexExp(std::complex<double>* z, int n, double* magnitude, double* angle);

/** The dot product of a and b over n values. */
double dot(const double* a, const double* b, int n);

/** The crossfaded filter on one channel: the sum over n values of
    (a[i] + w d[i]) x[i], where d = b - a is the step from the current taps a
    to the next taps b, formed once per design. */
double crossfadeFir(const double* a, const double* d, double w, const double* x, int n);

/** The same taps on two channels in one pass: x0 into y0 and x1 into y1. */
void crossfadeFir2(const double* a, const double* d, double w, const double* x0, const double* x1, int n, double& y0,
                   double& y1);

/** Levinson-Durbin: the predictor a[0 … p] (a[0] = 1) of the autocorrelation
    r[0 … p], given also reversed as rr[m] = r[p - m]. Returns the orders
    completed: p, or fewer where a reflection coefficient reached 1 and the
    predictor would be unstable. */
int levinsonDurbin(const double* r, const double* rr, double* a, int p);

/** x[l] = |x[l]|^2 for l < n: a spectrum replaced by its power. */
void powerSpectrum(std::complex<double>* x, int n);

/** Four lags of the autocorrelation in one pass over x:
    r[k] = the sum over i < n - lag - k of x[i] x[i + lag + k], for k < 4. */
void autocorrelation4(const double* x, int n, int lag, double* r);

/** The analysis frame: e[i] = (x[i + 1] - a x[i]) w[i] for i < n (x holds n + 1 values). */
void preEmphasise(const float* x, double a, const double* w, double* e, int n);

/** The formant filter's correction curve on n bins of a log envelope K:
    shifted[l] = K read at l / G (linear between bins, up to the last bin),
    moved = K at l / H, and correction[l] = clamp(clamp(K[l] - shifted, ±limit)
    + fade[l] clamp(moved - K[l], -limit, boostLimit), ±limit). */
void correctionCurve(const double* envelope, const double* fade, double invG, double invH, double limit,
                     double boostLimit, double* shifted, double* correction, int n);

/** d[tau] += (u - newest[-tau])^2 - (w - oldest[-tau])^2 for tau = 1 … lags:
    the difference function's window slid on by one value. */
void slideDifference(double* d, const double* newest, const double* oldest, double u, double w, int lags);

/** out[o] = the dot product of ref and x + o over n values, for o < count:
    a cross-correlation at count lags. */
void slidingDot(const double* ref, const double* x, int n, int count, double* out);

/** kernel[k] = a[k] + mu (b[k] - a[k]) for the 16 taps of an interpolation kernel. */
void interpolateKernel16(const float* a, const float* b, float mu, float* kernel);

/** The sum of kernel[k] x[k] over 16 taps, in single precision. */
float dot16(const float* kernel, const float* x);

/** The cumulative mean normalisation of the difference function d[1 … L]
    (here d[0 … L-1]): given the running sums s[tau] of max(d, 0), sets
    s[tau] = max(d[tau], 0) (tau + 1) / s[tau], or 1 where the sum is zero. */
void normaliseByRunningSum(const double* d, double* s, int L);

/** The sum over n values of (a[i] - b[i]) squared. */
double squaredDistance(const double* a, const double* b, int n);

/** The sum over n values of (a[i] - b[i]) squared, in double precision. */
double squaredDistance(const float* a, const float* b, int n);

/** The sum over n values of x[i] squared, in double precision. */
double sumOfSquares(const float* x, int n);

} // namespace rizu::vectormath
