#include "processor/KeyFinder.h"

#include <algorithm>
#include <cmath>

namespace rizu
{

namespace
{

using Profile = std::array<double, 12>;

// Both sides are centred on their means, so the correlation compares shapes:
// a verse sung twice as long, or with every note a little longer, keeps its key.
// The weights arrive as the floats the audio thread keeps; twelve of them sum
// exactly in double, so equal weights centre to exact zeros and every key then
// correlates at exactly 0, leaving the choice to the tie rule.
Profile centred(const std::array<float, 12>& values)
{
    double sum = 0.0;
    for (const float v : values)
        sum += (double) v;
    const double mean = sum / 12.0;
    Profile out {};
    for (size_t i = 0; i < 12; ++i)
        out[i] = (double) values[i] - mean;
    return out;
}

Profile centred(const Profile& values)
{
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    Profile out {};
    for (size_t i = 0; i < 12; ++i)
        out[i] = values[i] - sum / 12.0;
    return out;
}

// x is the centred weights, y the centred profile and yy the sum of its squares.
// The small constant keeps silence (all weights 0) at a correlation of 0.
double correlation(const Profile& x, int tonic, const Profile& y, double yy)
{
    double xy = 0.0;
    double xx = 0.0;
    for (int k = 0; k < 12; ++k)
    {
        const double xk = x[(size_t) ((tonic + k) % 12)];
        xy += xk * y[(size_t) k];
        xx += xk * xk;
    }
    return xy / std::sqrt(xx * yy + 1e-12);
}

double sumOfSquares(const Profile& y)
{
    double s = 0.0;
    for (const double v : y)
        s += v * v;
    return s;
}

} // namespace

double keyCorrelation(const std::array<float, 12>& weights, int tonic, const std::array<double, 12>& profile)
{
    const auto y = centred(profile);
    return correlation(centred(weights), ((tonic % 12) + 12) % 12, y, sumOfSquares(y));
}

KeyCandidate bestKey(const std::array<float, 12>& weights)
{
    const auto x = centred(weights);
    KeyCandidate best;
    for (const int scale : { 1, 2 })
    {
        const auto y = centred(scale == 1 ? majorProfile : minorProfile);
        const double yy = sumOfSquares(y);
        for (int tonic = 0; tonic < 12; ++tonic)
        {
            const double r = correlation(x, tonic, y, yy);
            if (r > best.correlation)
                best = { tonic, scale, r };
        }
    }
    return best;
}

bool keyCommitDue(double seconds, double since)
{
    return seconds >= keyFinderLongestSeconds
           || (seconds >= keyFinderSettleSeconds && seconds - since >= keyFinderLeadSeconds);
}

double keyFrameWeight(double distanceSemitones, double frameSeconds)
{
    return frameSeconds * std::max(0.0, 1.0 - distanceSemitones / keyFinderWindowSemitones);
}

} // namespace rizu
