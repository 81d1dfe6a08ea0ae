#include "PitchMeasure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace rizu::cli {

namespace {

// The lowest and highest pitch any voice setting tracks, with some margin.
constexpr double lowestHz = 50.0;
constexpr double highestHz = 1400.0;
// 30 ms frames hold at least one period of the lowest pitch; a 10 ms hop
// samples vibrato several times per cycle, so the mean sits at its centre.
constexpr double frameSeconds = 0.030;
constexpr double hopSeconds = 0.010;
// Below this peak correlation a frame counts as noise or a transition.
constexpr double voicedCorrelation = 0.6;
// A shorter lag whose peak comes this close to the best one is the true
// period; the best may be a multiple of it.
constexpr double periodPeakShare = 0.9;
// Frames further than this from the median are outliers, not vibrato.
constexpr double outlierSemitones = 0.5;

/** Pitch of one frame in MIDI notes by normalised cross-correlation of the
    frame with itself shifted by each candidate lag (the shifted window reads
    ahead, so every lag compares full frames). */
std::optional<double> framePitch(const float* x, int frameSamples, int minLag, int maxLag, double sampleRate,
                                 std::vector<double>& correlation)
{
    double frameEnergy = 0.0;
    for (int i = 0; i < frameSamples; ++i)
        frameEnergy += (double) x[i] * x[i];
    if (frameEnergy <= 1.0e-9)
        return std::nullopt;

    // Energy of the shifted window, slid along one sample per lag.
    double shiftedEnergy = 0.0;
    for (int i = minLag - 1; i < minLag - 1 + frameSamples; ++i)
        shiftedEnergy += (double) x[i] * x[i];

    correlation.assign((size_t) (maxLag + 2), 0.0);
    double best = 0.0;
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        if (lag > minLag - 1)
            shiftedEnergy +=
                (double) x[lag + frameSamples - 1] * x[lag + frameSamples - 1] - (double) x[lag - 1] * x[lag - 1];
        double sum = 0.0;
        for (int i = 0; i < frameSamples; ++i)
            sum += (double) x[i] * x[i + lag];
        const double r = sum / std::sqrt(frameEnergy * std::max(shiftedEnergy, 1.0e-12));
        correlation[(size_t) lag] = r;
        if (lag >= minLag && lag <= maxLag)
            best = std::max(best, r);
    }
    if (best < voicedCorrelation)
        return std::nullopt;

    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const double left = correlation[(size_t) (lag - 1)];
        const double centre = correlation[(size_t) lag];
        const double right = correlation[(size_t) (lag + 1)];
        if (centre < periodPeakShare * best || centre < left || centre < right)
            continue;
        // A parabola through the peak and its neighbours places the period
        // between samples: about a cent at 44.1 kHz for a voice near C4.
        const double curvature = left - 2.0 * centre + right;
        const double shift = curvature < 0.0 ? 0.5 * (left - right) / curvature : 0.0;
        const double hz = sampleRate / (lag + shift);
        return 69.0 + 12.0 * std::log2(hz / 440.0);
    }
    return std::nullopt;
}

} // namespace

std::optional<double> measurePitch(const float* samples, int numSamples, double sampleRate)
{
    const int frameSamples = (int) std::round(frameSeconds * sampleRate);
    const int hopSamples = std::max(1, (int) std::round(hopSeconds * sampleRate));
    const int minLag = std::max(2, (int) std::floor(sampleRate / highestHz));
    const int maxLag = (int) std::ceil(sampleRate / lowestHz);
    const int span = frameSamples + maxLag + 2;

    std::vector<double> correlation;
    std::vector<double> pitches;
    int frames = 0;
    for (int start = 0; start + span <= numSamples; start += hopSamples)
    {
        ++frames;
        if (const auto pitch = framePitch(samples + start, frameSamples, minLag, maxLag, sampleRate, correlation))
            pitches.push_back(*pitch);
    }
    if (frames == 0 || 2 * (int) pitches.size() < frames)
        return std::nullopt;

    // The mean over frames near the median: vibrato averages out, while a
    // frame caught on a splice or an octave error does not pull the result.
    std::vector<double> sorted = pitches;
    std::nth_element(sorted.begin(), sorted.begin() + (std::ptrdiff_t)(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    int kept = 0;
    for (const double pitch : pitches)
    {
        if (std::abs(pitch - median) <= outlierSemitones)
        {
            sum += pitch;
            ++kept;
        }
    }
    return sum / kept;
}

std::string noteName(int midiNote)
{
    static const std::array<const char*, 12> names{"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return names[(size_t) pitchClass] + std::to_string(octave);
}

} // namespace rizu::cli
