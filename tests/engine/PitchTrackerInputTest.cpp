#include "engine/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rizu
{
namespace
{

struct RangeCase
{
    double lowHz, highHz;
    int maxLag, minLag, window;
};

class LagLimitsTest : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(LagLimitsTest, VoiceRangesGiveTheirLagLimitsAt44k)
{
    const auto& want = GetParam();
    VoiceEngine engine;
    engine.settings.rangeLowHz = want.lowHz;
    engine.settings.rangeHighHz = want.highHz;
    engine.prepare(1, 44100.0);
    EXPECT_EQ(engine.pitchTracker().maxLag(), want.maxLag);
    EXPECT_EQ(engine.pitchTracker().minLag(), want.minLag);
    EXPECT_EQ(engine.pitchTracker().window(), want.window);
}

INSTANTIATE_TEST_SUITE_P(Ranges, LagLimitsTest,
                         ::testing::Values(RangeCase { 110.0, 1300.0, 103, 8, 103 },
                                           RangeCase { 75.0, 900.0, 149, 12, 149 },
                                           RangeCase { 55.0, 600.0, 203, 18, 203 }));

void feed(VoiceEngine& engine, int samples, double hz, long& clock)
{
    std::vector<float> block(256);
    for (int done = 0; done < samples; done += 256)
    {
        const int n = std::min(256, samples - done);
        for (int i = 0; i < n; ++i, ++clock)
            block[(size_t) i] = (float) (0.5 * std::sin(2.0 * 3.14159265358979 * hz * clock / 44100.0));
        float* ch[1] = { block.data() };
        engine.process(ch, 1, n);
    }
}

void expectRunningSumsMatchScratch(const PitchTracker& tracker)
{
    std::vector<double> scratch;
    double energy = 0.0;
    tracker.computeDifferenceFromScratch(scratch, energy);
    ASSERT_EQ(scratch.size(), tracker.difference().size());
    for (int tau = 1; tau <= tracker.maxLag(); ++tau)
        ASSERT_NEAR(tracker.difference()[(size_t) tau], scratch[(size_t) tau], 1e-9 * (1.0 + scratch[(size_t) tau]))
            << "lag " << tau;
    EXPECT_NEAR(tracker.windowEnergy(), energy, 1e-9 * (1.0 + energy));
}

TEST(PitchTrackerInput, RunningDifferenceFunctionFollowsTheSignal)
{
    VoiceEngine engine;
    engine.prepare(1, 44100.0);
    long clock = 0;
    // Past the first full window, and past a wrap of the detector ring.
    feed(engine, 44100, 220.0, clock);
    EXPECT_EQ(engine.pitchTracker().detectorCount(), 44100 / 4);
    expectRunningSumsMatchScratch(engine.pitchTracker());
    // A 220 Hz sine repeats after 11025 / 220 = 50.1 decimated samples.
    const auto& d = engine.pitchTracker().difference();
    EXPECT_LT(d[50], 0.01 * d[25]);
}

TEST(PitchTrackerInput, UpdateRangeKeepsTheHistoryAndRelimits)
{
    VoiceEngine engine;
    engine.prepare(1, 44100.0);
    long clock = 0;
    feed(engine, 8000, 150.0, clock);
    const auto countBefore = engine.pitchTracker().detectorCount();

    engine.settings.rangeLowHz = 55.0;
    engine.settings.rangeHighHz = 600.0;
    engine.updateRange();
    EXPECT_EQ(engine.pitchTracker().detectorCount(), countBefore);
    EXPECT_EQ(engine.writeCount(), 8000);
    // The new limits apply from the next hop on (one hop is 31 samples).
    EXPECT_EQ(engine.pitchTracker().maxLag(), 149);
    feed(engine, 31, 150.0, clock);
    EXPECT_EQ(engine.pitchTracker().maxLag(), 203);
    expectRunningSumsMatchScratch(engine.pitchTracker());

    feed(engine, 3000, 150.0, clock);
    expectRunningSumsMatchScratch(engine.pitchTracker());
}

// A host automating Voice faster than the hops: every change between two
// hops but the last is free, and a range that is back where it was by the
// next hop costs nothing and changes nothing.
TEST(PitchTrackerInput, RangeChangesBetweenHopsCostOnlyWhatTheNextHopSees)
{
    VoiceEngine flipped, steady;
    flipped.prepare(1, 44100.0);
    steady.prepare(1, 44100.0);
    long clockA = 0, clockB = 0;
    for (int block = 0; block < 400; ++block)
    {
        for (int k = 0; k < 3; ++k)
        {
            flipped.settings.rangeLowHz = k % 2 == 0 ? 55.0 : 110.0;
            flipped.settings.rangeHighHz = k % 2 == 0 ? 600.0 : 1300.0;
            flipped.updateRange();
        }
        flipped.settings.rangeLowHz = 75.0;
        flipped.settings.rangeHighHz = 900.0;
        flipped.updateRange();
        feed(flipped, 16, 150.0, clockA);
        feed(steady, 16, 150.0, clockB);
    }
    // Not a single recomputation: the running sums are bit for bit those of
    // the engine whose range never moved.
    EXPECT_EQ(flipped.pitchTracker().maxLag(), 149);
    EXPECT_EQ(flipped.pitchTracker().difference(), steady.pitchTracker().difference());
    EXPECT_EQ(flipped.pitchTracker().windowEnergy(), steady.pitchTracker().windowEnergy());
    EXPECT_TRUE(flipped.voiced());
    EXPECT_EQ(flipped.pitchCents(), steady.pitchCents());
}

} // namespace
} // namespace rizu
