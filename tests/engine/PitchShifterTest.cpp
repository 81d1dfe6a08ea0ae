#include "engine/PitchShifter.h"
#include "support/PitchMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
} // namespace rizu
