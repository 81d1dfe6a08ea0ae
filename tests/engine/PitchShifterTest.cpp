#include "engine/PitchShifter.h"
#include "support/PitchMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace rizu
{
namespace
{

constexpr double rate = 44100.0;
constexpr double pi = 3.14159265358979323846;

// A shifter on its own, fed by a signal, with the voice's state set directly.
struct Shifter
{
    Shifter()
    {
        settings.sampleRate = rate;
        rings.allocate();
        shifter.prepare(settings);
        shifter.reset();
        formant.prepare(settings, EngineSizes::derive(settings));
        formant.reset();
    }

    /** Writes one input sample and renders one output sample at ratio R. */
    float step(float in, double ratio, const PitchShifter::Voice& voice)
    {
        const auto slot = (size_t) (rings.writeCount & SignalRings::mask);
        rings.channels[0][slot] = in;
        rings.mono[slot] = in;
        ++rings.writeCount;
        float out = 0.0f;
        float* channels[1] = { &out };
        const bool wasSplicing = shifter.isSplicing();
        const double delayBefore = shifter.readDelay();
        shifter.renderSample(rings, ratio, voice, channels, 0, 1, formant);
        if (! wasSplicing && shifter.isSplicing())
            starts.push_back({ rings.writeCount, delayBefore, shifter.readDelay(), shifter.spliceSamples() });
        return out;
    }

    struct Splice
    {
        std::int64_t at;
        double delayBefore, delayAfter;
        int length;
    };

    EngineSettings settings;
    SignalRings rings;
    PitchShifter shifter;
    FormantFilter formant;
    std::vector<Splice> starts;
};

float voice200(long n)
{
    const double t = n / rate;
    return (float) (0.5 * std::sin(2.0 * pi * 200.0 * t) + 0.2 * std::sin(2.0 * pi * 400.0 * t + 0.3)
                    + 0.1 * std::sin(2.0 * pi * 600.0 * t + 1.1));
}

TEST(PitchShifterTest, OctaveUpSplicesBackAboutOnePeriodAndHalvesThePeriod)
{
    Shifter s;
    const PitchShifter::Voice voice { 220.5, true, 0 };
    std::vector<float> out;
    for (long n = 0; n < 8820; ++n)
        out.push_back(s.step(voice200(n), 2.0, voice));

    // The first splices work their way up from the start delay; then every
    // splice starts as soon as the delay would fall under 12 within 221 samples.
    int steady = 0;
    for (const auto& splice : s.starts)
    {
        if (splice.at < 2200)
            continue;
        ++steady;
        EXPECT_LT(splice.delayBefore, 233.0);
        EXPECT_GE(splice.delayBefore, 232.0);
        // The jump is about one period, found where the waveform matches.
        EXPECT_NEAR(splice.delayAfter - splice.delayBefore, 220.5 - 1.0, 1.5); // jump, then one sample's glide
        EXPECT_EQ(splice.length, 198); // min(221, trunc(0.9 * 220.5))
    }
    EXPECT_GE(steady, 25);
    const double hz = test::measurePitchHz(out.data() + 4410, 2048, rate, 100.0, 1000.0);
    EXPECT_NEAR(test::centsBetween(hz, 400.0), 0.0, 5.0);
}

TEST(PitchShifterTest, OctaveDownSplicesForwardPastAPeriodAndAQuarter)
{
    Shifter s;
    const PitchShifter::Voice voice { 220.5, true, 0 };
    std::vector<float> out;
    for (long n = 0; n < 8820; ++n)
        out.push_back(s.step(voice200(n), 0.5, voice));
    ASSERT_GE(s.starts.size(), 10u);
    for (const auto& splice : s.starts)
    {
        EXPECT_GT(splice.delayBefore, 1.25 * 220.5 + 16.0);
        EXPECT_LT(splice.delayBefore, 1.25 * 220.5 + 16.0 + 0.51);
        EXPECT_NEAR(splice.delayBefore - splice.delayAfter, 220.5 - 0.5, 1.5);
        EXPECT_GE(splice.delayAfter, 12.0);
        EXPECT_EQ(splice.length, 221);
    }
    const double hz = test::measurePitchHz(out.data() + 4410, 2048, rate, 50.0, 400.0);
    EXPECT_NEAR(test::centsBetween(hz, 100.0), 0.0, 5.0);
}

TEST(PitchShifterTest, RatioOneVoicedNeverSplices)
{
    Shifter s;
    const PitchShifter::Voice voice { 220.5, true, 0 };
    for (long n = 0; n < 20000; ++n)
        s.step(voice200(n), 1.0, voice);
    EXPECT_TRUE(s.starts.empty());
    EXPECT_DOUBLE_EQ(s.shifter.readDelay(), 12.0);
}

TEST(PitchShifterTest, APauseGivesTheDelayBackWithA4msSplice)
{
    Shifter s;
    // Build up delay singing flat with a long period, so no forward splice comes.
    const PitchShifter::Voice singing { 250.0, true, 0 };
    long n = 0;
    while (s.shifter.readDelay() < 300.0)
        s.step(voice200(n++), 0.9, singing);
    ASSERT_TRUE(s.starts.empty());

    // Unvoiced for more than 20 ms, with almost no correction left.
    s.step(voice200(n++), 1.001, { 250.0, false, 883 });
    ASSERT_EQ(s.starts.size(), 1u);
    EXPECT_EQ(s.starts[0].length, 176); // trunc(0.004 * 44100)
    EXPECT_NEAR(s.shifter.readDelay(), 12.0 - 0.001, 1e-9);

    // The pause goes on with a remaining correction just above 1: the floor of
    // 9 samples takes the drift, no backward splice re-arms the recovery.
    for (int i = 0; i < 44100; ++i)
        s.step(voice200(n++), 1.001, { 250.0, false, 44100 });
    EXPECT_EQ(s.starts.size(), 1u);
    EXPECT_DOUBLE_EQ(s.shifter.readDelay(), 9.0);
}

TEST(PitchShifterTest, SplicesDoNotClick)
{
    // Sweep the ratio across the range a corrector uses and look at every
    // sample-to-sample step of the output against the signal's own largest step.
    Shifter s;
    double biggestInStep = 0.0, biggestOutStep = 0.0;
    float previousIn = 0.0f, previousOut = 0.0f;
    for (long n = 0; n < 4 * 44100; ++n)
    {
        const double ratio = std::pow(2.0, 4.0 * std::sin(2.0 * pi * 1.0 * n / rate) / 12.0);
        const float in = voice200(n);
        const float out = s.step(in, ratio, { 220.5, true, 0 });
        if (n > 4410) // past the start, where the first splices reach back before the signal
        {
            biggestInStep = std::max(biggestInStep, (double) std::abs(in - previousIn));
            biggestOutStep = std::max(biggestOutStep, (double) std::abs(out - previousOut));
        }
        previousIn = in;
        previousOut = out;
    }
    EXPECT_GE(s.starts.size(), 100u);
    // Read up to 26 % faster the steps grow by as much; a click would be far larger.
    EXPECT_LT(biggestOutStep, 1.4 * biggestInStep);
}

// The splice search against its definition, evaluated directly on the ring:
// for every candidate jump the normalised cross-correlation of the period
// before the reader with the same stretch one jump away, the best of them
// refined by a parabola, and the likeness of the two stretches' first
// differences. The search may sum in another order, so the results agree
// to rounding, not to the bit.
struct SpliceCase
{
    double rate;
    double period;
    bool backward;
    bool loudBurst; // a loud click among the candidates, the voice 80 dB under it
};

class SpliceSearch : public ::testing::TestWithParam<SpliceCase>
{
};

struct DirectSplice
{
    double jump;
    double likeness;
};

DirectSplice directSplice(const SignalRings& rings, bool backward, double readBack, double period, std::size_t maxCount)
{
    const int n = std::clamp((int) std::round(period), 32, 2048);
    const int lo = (int) std::floor(0.8 * period);
    int hi = (int) std::ceil(1.25 * period);
    if (! backward)
        hi = std::min((int) std::floor(readBack - 12.0), hi);
    hi = std::min(hi, lo + (int) maxCount - 1);
    const auto t0 = (std::int64_t) std::floor((double) (rings.writeCount - 1) - readBack);
    const std::int64_t refStart = t0 - n;
    double refEnergy = 0.0;
    for (int i = 0; i < n; ++i)
        refEnergy += (double) rings.monoAt(refStart + i) * rings.monoAt(refStart + i);
    std::vector<double> scores;
    for (int jump = lo; jump <= hi; ++jump)
    {
        const std::int64_t candStart = backward ? refStart - jump : refStart + jump;
        double cross = 0.0, energy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double cand = rings.monoAt(candStart + i);
            cross += (double) rings.monoAt(refStart + i) * cand;
            energy += cand * cand;
        }
        scores.push_back(cross / std::sqrt(energy * refEnergy + 1e-18));
    }
    int best = 0;
    for (int j = 1; j < (int) scores.size(); ++j)
        if (scores[(size_t) j] > scores[(size_t) best])
            best = j;
    const std::int64_t chosen = backward ? refStart - (lo + best) : refStart + (lo + best);
    double sRef = 0.0, sCand = 0.0, sCross = 0.0;
    for (int i = 1; i < n; ++i)
    {
        const double dRef = (double) rings.monoAt(refStart + i) - rings.monoAt(refStart + i - 1);
        const double dCand = (double) rings.monoAt(chosen + i) - rings.monoAt(chosen + i - 1);
        sRef += dRef * dRef;
        sCand += dCand * dCand;
        sCross += dRef * dCand;
    }
    DirectSplice out { (double) (lo + best), std::clamp(sCross / std::sqrt(sRef * sCand + 1e-18), 0.0, 1.0) };
    if (best > 0 && best + 1 < (int) scores.size())
    {
        const double a = scores[(size_t) (best - 1)], b = scores[(size_t) best], c = scores[(size_t) (best + 1)];
        const double den = a - 2.0 * b + c;
        if (den < 0.0)
            out.jump += std::clamp(0.5 * (a - c) / den, -0.5, 0.5);
    }
    return out;
}

TEST_P(SpliceSearch, AgreesWithTheDirectSearch)
{
    const auto& p = GetParam();
    EngineSettings settings;
    settings.sampleRate = p.rate;
    SignalRings rings;
    rings.allocate();
    PitchShifter shifter;
    shifter.prepare(settings);
    shifter.reset();

    // A voice whose period wanders a little, with a little noise, written so
    // that the compared stretches cross the end of the ring.
    rings.writeCount = 3 * SignalRings::length + 700;
    const double readBack = p.backward ? 40.0 : 1.3 * p.period + 40.0;
    std::uint32_t noise = 12345;
    double phase = 0.0;
    const double level = p.loudBurst ? 1e-4 : 0.5;
    for (std::int64_t i = rings.writeCount - SignalRings::length; i < rings.writeCount; ++i)
    {
        phase += 2.0 * pi / (p.period * (1.0 + 0.01 * std::sin(0.0007 * (double) i)));
        noise = noise * 1664525u + 1013904223u;
        const double white = (double) (noise >> 8) / (double) (1u << 24) - 0.5;
        double x = level * (std::sin(phase) + 0.4 * std::sin(2.0 * phase + 0.5) + 0.2 * std::sin(3.0 * phase + 1.0))
                   + 0.02 * level * white;
        // The click: in the oldest candidates of a backward search, the newest of a forward one.
        const std::int64_t t0 = rings.writeCount - 1 - (std::int64_t) readBack;
        const std::int64_t click = p.backward ? t0 - (std::int64_t) (2.2 * p.period) : t0 + (std::int64_t) (0.2 * p.period);
        if (p.loudBurst && std::abs(i - click) < 8)
            x = (i - click) % 2 == 0 ? 0.9 : -0.9;
        rings.mono[(size_t) (i & SignalRings::mask)] = (float) x;
    }

    const double jump = shifter.findSplice(rings, p.backward, readBack, p.period);
    const auto direct = directSplice(rings, p.backward, readBack, p.period, (size_t) (p.rate * 0.025 + 16));
    EXPECT_NEAR(jump, direct.jump, 1e-6);
    EXPECT_NEAR(shifter.spliceLikeness(), direct.likeness, 1e-9);
    EXPECT_GT(jump, 0.75 * p.period);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpliceSearch,
                         ::testing::Values(SpliceCase { 44100.0, 220.5, true, false },
                                           SpliceCase { 44100.0, 220.5, false, false },
                                           SpliceCase { 44100.0, 27.3, true, false },   // the span's floor of 32
                                           SpliceCase { 44100.0, 27.3, false, false },
                                           SpliceCase { 48000.0, 481.7, true, true },
                                           SpliceCase { 48000.0, 481.7, false, true },
                                           SpliceCase { 96000.0, 1745.2, true, false }, // a 55 Hz voice
                                           SpliceCase { 96000.0, 1745.2, false, false },
                                           SpliceCase { 96000.0, 2395.0, true, false }, // 40 Hz: the span's cap of 2048
                                           SpliceCase { 192000.0, 4790.0, true, false }));

} // namespace
} // namespace rizu
