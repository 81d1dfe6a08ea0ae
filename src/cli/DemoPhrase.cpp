#include "DemoPhrase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace rizu::cli {

namespace {

constexpr double pi = 3.14159265358979323846;

constexpr double leadInSeconds = 0.12;
constexpr double noteSeconds = 0.52;
constexpr double lastNoteSeconds = 0.75;
constexpr double gapSeconds = 0.08; // a breath between notes: the voice stops
constexpr double tailSeconds = 0.25;

// A singer lands on a note from below and settles within a few tens of
// milliseconds; vibrato grows in only once the note is held.
constexpr double scoopCents = -60.0;
constexpr double scoopSeconds = 0.025; // time constant of the settle
constexpr double vibratoHz = 5.5;
constexpr double vibratoCents = 12.0; // peak deviation
constexpr double vibratoOnsetSeconds = 0.10;
constexpr double vibratoGrowSeconds = 0.20;

constexpr double attackSeconds = 0.04;
constexpr double releaseSeconds = 0.06;

// Rosenberg glottal pulse: the folds open over 40 % of the period, close
// over 16 %, and stay shut for the rest.
constexpr double openShare = 0.40;
constexpr double closeShare = 0.16;
// Aspiration noise while the folds are open, relative to the pulse's slope
// scale; about 40 dB under the closing edge.
constexpr double breathLevel = 0.1;

// An open "ah": formant centre and bandwidth in Hz, F1 to F4.
constexpr std::array<std::array<double, 2>, 4> vowelFormants{
    {{730.0, 90.0}, {1090.0, 110.0}, {2440.0, 170.0}, {3400.0, 250.0}}};

constexpr float peakLevel = 0.5f; // -6 dBFS, well under the processor's limiter knee

double glottalPulse(double phase)
{
    if (phase < openShare)
        return 0.5 * (1.0 - std::cos(pi * phase / openShare));
    if (phase < openShare + closeShare)
        return std::cos(0.5 * pi * (phase - openShare) / closeShare);
    return 0.0;
}

double smoothStep(double x)
{
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

/** A two-pole resonator with unity gain at DC, one per formant, in cascade
    as in a serial formant synthesiser. */
class Resonator
{
public:
    Resonator(double centreHz, double bandwidthHz, double sampleRate)
    {
        const double radius = std::exp(-pi * bandwidthHz / sampleRate);
        b = 2.0 * radius * std::cos(2.0 * pi * centreHz / sampleRate);
        c = -radius * radius;
        a = 1.0 - b - c;
    }

    double process(double x)
    {
        const double y = a * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double a = 0.0, b = 0.0, c = 0.0;
    double y1 = 0.0, y2 = 0.0;
};

} // namespace

DemoPhrase::DemoPhrase()
{
    // C E G F E D C, four of the seven held audibly off their note.
    const std::array<std::array<int, 2>, 7> sung{
        {{60, 4}, {64, 32}, {67, -24}, {65, -6}, {64, -38}, {62, 22}, {60, -3}}};
    double start = leadInSeconds;
    for (size_t i = 0; i < sung.size(); ++i)
    {
        const double length = i + 1 == sung.size() ? lastNoteSeconds : noteSeconds;
        phrase.push_back({sung[i][0], (double) sung[i][1], start, length});
        start += length + gapSeconds;
    }
}

int DemoPhrase::lengthSamples() const
{
    const auto& last = phrase.back();
    return (int) std::ceil((last.startSeconds + last.lengthSeconds + tailSeconds) * sampleRate);
}

juce::AudioBuffer<float> DemoPhrase::render() const
{
    const int total = lengthSamples();
    std::vector<double> source((size_t) total, 0.0);

    // A fixed-seed generator keeps the demo identical from run to run.
    std::uint32_t noiseState = 0x2545f491u;
    const auto noise = [&noiseState] {
        noiseState = noiseState * 1664525u + 1013904223u;
        return (double) (noiseState >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    };

    for (const auto& note : phrase)
    {
        const int first = (int) std::round(note.startSeconds * sampleRate);
        const int count = (int) std::round(note.lengthSeconds * sampleRate);
        const double noteHz = 440.0 * std::pow(2.0, (note.midiNote - 69) / 12.0);
        double phase = 0.0;
        double previousPulse = 0.0;
        for (int n = 0; n < count && first + n < total; ++n)
        {
            const double t = n / sampleRate;
            const double vibratoDepth = vibratoCents * smoothStep((t - vibratoOnsetSeconds) / vibratoGrowSeconds);
            const double cents = note.offsetCents + scoopCents * std::exp(-t / scoopSeconds) +
                                 vibratoDepth * std::sin(2.0 * pi * vibratoHz * t);
            phase += noteHz * std::pow(2.0, cents / 1200.0) / sampleRate;
            phase -= std::floor(phase);

            // The pulse's slope, not the pulse: radiation from the lips
            // differentiates the glottal flow.
            const double pulse = glottalPulse(phase);
            const double flow = pulse - previousPulse;
            previousPulse = pulse;
            const double slopeScale = noteHz / sampleRate;
            const double breath = phase < openShare + closeShare ? breathLevel * slopeScale * noise() : 0.0;

            const double envelope =
                smoothStep(t / attackSeconds) * smoothStep((note.lengthSeconds - t) / releaseSeconds);
            source[(size_t) (first + n)] = (flow + breath) * envelope;
        }
    }

    std::vector<Resonator> tract;
    for (const auto& formant : vowelFormants)
        tract.emplace_back(formant[0], formant[1], sampleRate);

    juce::AudioBuffer<float> buffer(1, total);
    auto* out = buffer.getWritePointer(0);
    float peak = 0.0f;
    for (int n = 0; n < total; ++n)
    {
        double y = source[(size_t) n];
        for (auto& resonator : tract)
            y = resonator.process(y);
        out[n] = (float) y;
        peak = std::max(peak, std::abs(out[n]));
    }
    if (peak > 0.0f)
        buffer.applyGain(peakLevel / peak);
    return buffer;
}

} // namespace rizu::cli
