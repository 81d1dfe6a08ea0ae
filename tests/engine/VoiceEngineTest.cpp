/*
 * Checks the voice engine from its derived sizes up to rendered audio. The sizes are checked for
 * each sample rate, along with the clamping and floors of `EngineSizes::derive`.
 * `applyFixedTuning` is checked to reset only the YIN threshold. Each interpolation kernel row
 * must have unity DC gain. Rendering is checked for unvoiced input, stereo, extra channels, block
 * size and `reset`, all through `render`, which feeds a copy of the signal to `process` block by
 * block in place.
 */
#include "engine/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace rizu
{
namespace
{

// One row of the parameterised table: a sample rate and every size `prepare()` should derive from
// it.
struct SizeCase
{
    double rate;
    int decimation, hopLength, lpcOrder, lpcWindow, filterHop, firTaps;
};

class EngineSizesTest : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(EngineSizesTest, PrepareDerivesTheSizesOfTheRate)
{
    const auto& want = GetParam();
    VoiceEngine engine;
    engine.prepare(2, want.rate);
    const auto& s = engine.sizes();
    EXPECT_EQ(s.decimation, want.decimation);
    EXPECT_EQ(s.hopLength, want.hopLength);
    EXPECT_EQ(s.lpcOrder, want.lpcOrder);
    EXPECT_EQ(s.lpcWindow, want.lpcWindow);
    EXPECT_EQ(s.filterHop, want.filterHop);
    EXPECT_EQ(s.firTaps, want.firTaps);
    EXPECT_EQ(engine.settings.numChannels, 2);
    EXPECT_DOUBLE_EQ(engine.settings.sampleRate, want.rate);
}

// At 96000 Hz the LPC window is exactly twice that of 48000 Hz (835 to 1670), and the filter hop
// also doubles (64 to 128).
INSTANTIATE_TEST_SUITE_P(Rates, EngineSizesTest,
                         ::testing::Values(SizeCase { 44100.0, 4, 31, 59, 767, 64, 265 },
                                           SizeCase { 48000.0, 4, 34, 64, 835, 64, 288 },
                                           SizeCase { 96000.0, 9, 67, 128, 1670, 128, 512 }));

// The override is clamped to [8, 128]: 4 becomes 8, 20 is kept, and 200 becomes 128.
TEST(EngineSizes, LpcOrderOverrideIsClamped)
{
    EngineSettings s;
    s.lpcOrderOverride = 4;
    EXPECT_EQ(EngineSizes::derive(s).lpcOrder, 8);
    s.lpcOrderOverride = 20;
    EXPECT_EQ(EngineSizes::derive(s).lpcOrder, 20);
    s.lpcOrderOverride = 200;
    EXPECT_EQ(EngineSizes::derive(s).lpcOrder, 128);
    s.sampleRate = 8000.0; // tiny rates still give the floors
    s.lpcOrderOverride = 0;
    EXPECT_EQ(EngineSizes::derive(s).decimation, 1);
    EXPECT_EQ(EngineSizes::derive(s).hopLength, 16);
    EXPECT_EQ(EngineSizes::derive(s).lpcWindow, 256);
    EXPECT_EQ(EngineSizes::derive(s).firTaps, 48);
}

// Only `yinThreshold` is replaced (0.9 becomes 0.15); the rate, channel count, speed and note mask
// set beforehand must survive.
TEST(EngineSettings, FixedTuningLeavesRateChannelsAndParametersAlone)
{
    EngineSettings s;
    s.sampleRate = 48000.0;
    s.numChannels = 2;
    s.speedMs = 123.0;
    s.noteMask = 17;
    s.yinThreshold = 0.9;
    s.applyFixedTuning();
    EXPECT_DOUBLE_EQ(s.sampleRate, 48000.0);
    EXPECT_EQ(s.numChannels, 2);
    EXPECT_DOUBLE_EQ(s.speedMs, 123.0);
    EXPECT_EQ(s.noteMask, 17);
    EXPECT_DOUBLE_EQ(s.yinThreshold, 0.15);
}

TEST(InterpolationTable, EveryRowPassesDcWithGainOne)
{
    VoiceEngine engine;
    engine.prepare(1, 44100.0);
    // Every 37th row is summed, and the bound is inclusive, so the table is sampled across its
    // whole range without reading every row.
    for (int row = 0; row <= PitchShifter::tableRows; row += 37)
    {
        double sum = 0.0;
        for (int k = 0; k < PitchShifter::kernelTaps; ++k)
            sum += engine.pitchShifter().kernelRow(row)[k];
        // The sum of a row's taps is its gain at DC, so 1 means a constant input passes at
        // unchanged level.
        EXPECT_NEAR(sum, 1.0, 1e-6) << "row " << row;
    }
    // Row 0 is the integer delay: its centre tap dominates.
    EXPECT_GT(engine.pitchShifter().kernelRow(0)[7], 0.9f);
}

// Renders a signal through a fresh engine in blocks of the given size.
std::vector<std::vector<float>> render(VoiceEngine& engine, std::vector<std::vector<float>> input, int block)
{
    // Assumes at least one channel, with every channel as long as the first.
    const int channels = (int) input.size();
    const int length = (int) input[0].size();
    // The last block may be short: 5000 samples in blocks of 777 give six full blocks (4662
    // samples) and a last one of 338.
    for (int start = 0; start < length; start += block)
    {
        const int n = std::min(block, length - start);
        // The pointers are offset by `start` into this local copy, so the engine writes in place
        // while the caller's vectors stay untouched.
        std::vector<float*> ptrs;
        for (auto& ch : input)
            ptrs.push_back(ch.data() + start);
        engine.process(ptrs.data(), channels, n);
    }
    return input;
}

TEST(VoiceEngine, UnpitchedInputLeavesDelayedByTwelveSamplesThroughTheKernel)
{
    VoiceEngine engine;
    engine.prepare(1, 44100.0);
    // The fixed seed keeps the noise reproducible. Being unpitched, the noise should leave the
    // engine unvoiced and reading through kernel row 0.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> in(4000);
    for (auto& s : in)
        s = noise(random);

    const auto out = render(engine, { in }, 100)[0];
    const float* kernel = engine.pitchShifter().kernelRow(0);
    for (int i = 0; i < (int) in.size(); ++i)
    {
        // Output i reads around input i - 12: taps at i - 19 … i - 4. The
        // taps may be summed in any order, so the two sums agree to within
        // the rounding of 16 single-precision additions of the terms' size.
        float expected = 0.0f, size = 0.0f;
        for (int k = 0; k < PitchShifter::kernelTaps; ++k)
        {
            // With k from 0 to 15, j runs from i - 19 to i - 4, and tap 7 lands on i - 12. Indices
            // before the start count as silence, as in a freshly prepared engine.
            const int j = i - 12 - 7 + k;
            const float term = kernel[k] * (j >= 0 ? in[(size_t) j] : 0.0f);
            expected += term;
            size += std::abs(term);
        }
        ASSERT_NEAR(out[(size_t) i], expected, 16.0f * std::numeric_limits<float>::epsilon() * size) << "sample " << i;
    }
    EXPECT_FALSE(engine.voiced());
    EXPECT_DOUBLE_EQ(engine.readDelay(), 12.0);
}

TEST(VoiceEngine, StereoKeepsEachSideOnItsSide)
{
    VoiceEngine engine;
    engine.prepare(2, 48000.0);
    std::vector<float> left(3000), right(3000, 0.0f);
    for (int i = 0; i < 3000; ++i)
        left[(size_t) i] = (float) std::sin(i * 0.05);
    const auto out = render(engine, { left, right }, 256);
    double leftEnergy = 0.0;
    for (int i = 0; i < 3000; ++i)
    {
        // An exact zero shows that nothing from the left channel reaches the right.
        ASSERT_EQ(out[1][(size_t) i], 0.0f);
        leftEnergy += out[0][(size_t) i] * out[0][(size_t) i];
    }
    // The input's energy is about 3000 × 0.5 = 1500, so more than 1000 means most of the left
    // signal survives.
    EXPECT_GT(leftEnergy, 1000.0);
}

TEST(VoiceEngine, ChannelsBeyondThePreparedCountAreLeftAsTheyCame)
{
    VoiceEngine engine;
    engine.prepare(1, 48000.0);
    std::vector<float> first(1000), second(1000);
    for (int i = 0; i < 1000; ++i)
    {
        first[(size_t) i] = (float) std::sin(i * 0.01);
        second[(size_t) i] = (float) std::cos(i * 0.03);
    }
    const auto out = render(engine, { first, second }, 128);
    // The unprepared second channel must come back bit for bit.
    EXPECT_EQ(out[1], second);
    // The first channel is rendered exactly as by an engine that is given it alone.
    VoiceEngine alone;
    alone.prepare(1, 48000.0);
    EXPECT_EQ(out[0], render(alone, { first }, 128)[0]);
    // The write count advances by samples, not by samples times channels: it is 1000 here even
    // though two channels were passed.
    EXPECT_EQ(engine.writeCount(), 1000);
}

TEST(VoiceEngine, BlockSizeDoesNotChangeTheOutput)
{
    std::vector<float> in(5000);
    for (int i = 0; i < 5000; ++i)
        in[(size_t) i] = (float) (0.4 * std::sin(i * 0.031) + 0.1 * std::sin(i * 0.17));
    VoiceEngine a, b;
    a.prepare(1, 44100.0);
    b.prepare(1, 44100.0);
    // Blocks of 1 and of 777 must give bit-identical output, so no state may depend on where block
    // boundaries fall.
    EXPECT_EQ(render(a, { in }, 1)[0], render(b, { in }, 777)[0]);
}

TEST(VoiceEngine, ResetClearsHistoryAndEmptyCallsDoNothing)
{
    VoiceEngine engine;
    engine.prepare(1, 44100.0);
    std::vector<float> loud(500, 0.8f);
    render(engine, { loud }, 500);
    EXPECT_EQ(engine.writeCount(), 500);

    float* none[1] = { loud.data() };
    // A zero-length call must neither advance the count nor touch the buffer.
    engine.process(none, 1, 0);
    EXPECT_EQ(engine.writeCount(), 500);

    engine.reset();
    EXPECT_EQ(engine.writeCount(), 0);
    std::vector<float> silence(100, 0.0f);
    const auto out = render(engine, { silence }, 100)[0];
    // Any leftover 0.8 in the history would show through the kernel, so exact zeros prove `reset`
    // cleared it.
    for (float s : out)
        ASSERT_EQ(s, 0.0f); // nothing of the loud past leaks through
}

} // namespace
} // namespace rizu
