#include "engine/PitchShifter.h"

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

float PitchShifter::readInterpolated(const SignalRings& rings, int channel, double readBack) const
{
    const double pos = (double) (rings.writeCount - 1) - readBack;
    const double whole = std::floor(pos);
    const auto i = (std::int64_t) whole;
    const double phi = pos - whole;
    const int p = std::min((int) std::floor(tableRows * phi), tableRows - 1);
    const auto mu = (float) (tableRows * phi - p);

    const float* rowA = &table[(size_t) (p * kernelTaps)];
    const float* rowB = rowA + kernelTaps;
    const auto& ring = rings.channels[(size_t) channel];
    float sum = 0.0f;
    for (int k = 0; k < kernelTaps; ++k)
    {
        const float tap = rowA[k] + mu * (rowB[k] - rowA[k]);
        sum += tap * ring[(size_t) ((i - 7 + k) & SignalRings::mask)];
    }
    return sum;
}

void PitchShifter::advance(double ratio)
{
    // Splices that keep the delay bounded come with the ratio that moves it;
    // until then the reader only glides, never below the 9-sample floor.
    const double drift = 1.0 - ratio;
    if (spliceActive)
        fadeDelay += drift;
    delay = std::max(delay + drift, minDelay);
}

} // namespace rizu
