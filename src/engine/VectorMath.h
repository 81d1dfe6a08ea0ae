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

/** The sum over n values of (a[i] - b[i]) squared. */
double squaredDistance(const double* a, const double* b, int n);

/** The sum over n values of x[i] squared, in double precision. */
double sumOfSquares(const float* x, int n);

} // namespace rizu::vectormath
