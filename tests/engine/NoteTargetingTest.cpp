#include "engine/NoteTargeting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace rizu
{
namespace
{

constexpr double rate = 44100.0;
constexpr double hopMs = 31.0 / 44.1; // one hop at 44.1 kHz

// Drives the per-hop control with tracker results set directly.
struct Targeting
{
    Targeting(double speedMs = 0.0, double humanize = 0.0)
    {
        s.sampleRate = rate;
        s.speedMs = speedMs;
        s.humanize = humanize;
        t.prepare(s, EngineSizes::derive(s));
        t.reset();
    }

    void hop(double cents, bool voiced = true)
    {
        const double period = rate / (440.0 * std::pow(2.0, (cents - 6900.0) / 1200.0));
        t.updateTarget(s, { voiced, cents, period }, voicedHops, 12.0);
        lastInput = cents;
    }

    void hold(double cents, double ms)
    {
        for (double done = 0.0; done < ms; done += hopMs)
            hop(cents);
    }

    /** The output pitch of the last hop: the input moved by correction and transpose. */
    double output() const { return lastInput + t.correctionCents() + t.appliedTransposeCents(); }

    /** The ratio agrees with the correction and transpose it reports. */
    void expectRatioMatches() const
    {
        EXPECT_NEAR(std::log2(t.ratioEnd()) * 1200.0, t.correctionCents() + t.appliedTransposeCents(), 1e-9);
    }

    EngineSettings s;
    NoteTargeting t;
    int voicedHops = 0;
    double lastInput = 0.0;
};

TEST(SpeedTable, PointsSegmentsAndTheLawAbove400)
{
    const std::pair<double, double> cases[] = {
        { -5.0, 0.0 }, { 0.0, 0.0 }, { 2.5, 2.2 }, { 5.0, 4.4 }, { 10.0, 10.0 }, { 20.0, 20.0 }, { 40.0, 38.7 },
        { 120.0, 85.96 }, { 400.0, 267.0 }, { 500.0, 345.0 },
    };
    for (const auto& [speed, tau] : cases)
        EXPECT_NEAR(NoteTargeting::speedTimeConstantMs(speed), tau, 1e-9) << speed;
}

TEST(NoteTargetingTest, SpeedZeroPutsEverySteadyVoicedHopOnTheNote)
{
    for (const double sung : { 6880.0, 6921.0, 5990.0, 7349.0 })
    {
        Targeting g(0.0);
        for (int i = 0; i < 50; ++i)
        {
            g.hop(sung);
            ASSERT_DOUBLE_EQ(g.output(), 100.0 * std::round(sung / 100.0)) << sung << " hop " << i;
        }
        g.expectRatioMatches();
    }
}

TEST(NoteTargetingTest, Speed10ReachesOneCentFrom30FlatInAbout41ms)
{
    Targeting g(10.0);
    double reachedMs = -1.0;
    for (double ms = hopMs; ms < 200.0; ms += hopMs)
    {
        g.hop(6870.0);
        if (reachedMs < 0.0 && std::abs(g.output() - 6900.0) <= 1.0)
            reachedMs = ms;
    }
    // 12 ms time constant: 30 cents fall to 1 cent in 12 ln 30 = 40.8 ms (whole hops: 41.5).
    EXPECT_NEAR(reachedMs, 40.8, 1.0);
}

// The time constant in force on a steady note, read back from one glide step.
double effectiveTauMs(Targeting& g)
{
    const double before = g.t.correctionCents();
    g.hop(g.lastInput);
    const double want = 100.0 * std::round(g.lastInput / 100.0) - g.lastInput;
    const double a = (g.t.correctionCents() - before) / (want - before);
    return -hopMs / std::log(1.0 - a);
}

TEST(NoteTargetingTest, HumanizeLengthensTheTimeConstantOnHeldNotes)
{
    // Speed 40 ms: 38.7 ms from the table, times 1.2.
    Targeting plain(40.0, 0.0), human(40.0, 0.5);
    plain.hold(6860.0, 50.0);
    EXPECT_NEAR(effectiveTauMs(plain), 38.7 * 1.2, 0.01);
    // Under 0.12 s on the note humanize adds nothing; past 0.37 s it adds
    // 0.5 * 400 ms, times 1.2.
    human.hold(6860.0, 50.0);
    EXPECT_NEAR(effectiveTauMs(human), 38.7 * 1.2, 0.01);
    human.hold(6860.0, 400.0);
    EXPECT_NEAR(effectiveTauMs(human), (38.7 + 200.0) * 1.2, 0.01);
}

TEST(NoteTargetingTest, HalfwayGoesToTheLowerNoteWhenNoneIsCurrent)
{
    Targeting g;
    g.hop(6950.0);
    EXPECT_EQ(g.t.currentNote(), 69);
    EXPECT_DOUBLE_EQ(g.t.targetCents(), 6900.0);
}

// Glides slowly (under 1 cent/ms, so ease stays 1) from `from` to `to`.
void glide(Targeting& g, double from, double to)
{
    const int hops = (int) std::ceil(std::abs(to - from) / (0.5 * hopMs));
    for (int i = 1; i <= hops; ++i)
        g.hop(from + (to - from) * i / hops);
}

TEST(NoteTargetingTest, HysteresisNeedsTwentyCentsAndFifteenMsToSwitch)
{
    {
        Targeting g(20.0);
        g.hold(6900.0, 100.0);
        glide(g, 6900.0, 6959.0); // 18 cents closer to 70: not clearly better
        g.hold(6959.0, 1000.0);
        EXPECT_EQ(g.t.currentNote(), 69);
    }
    {
        Targeting g(20.0);
        g.hold(6900.0, 100.0);
        glide(g, 6900.0, 6958.0);
        const double frozen = g.t.correctionCents();
        int hops = 0;
        while (g.t.currentNote() == 69 && hops < 100)
        {
            g.hop(6961.0); // 22 cents closer to 70
            ++hops;
            if (g.t.currentNote() == 69)
            {
                ASSERT_DOUBLE_EQ(g.t.correctionCents(), frozen) << "a pending switch freezes the correction";
            }
        }
        // 15 ms = 661.5 samples: the 22nd hop of 31 samples.
        EXPECT_EQ(hops, 22);
        EXPECT_EQ(g.t.currentNote(), 70);
    }
}

TEST(NoteTargetingTest, AJumpOfMoreThan400CentsSwitchesAtOnce)
{
    Targeting g(20.0);
    g.hold(6900.0, 100.0);
    g.hop(7360.0);
    EXPECT_EQ(g.t.currentNote(), 74);
}

TEST(NoteTargetingTest, LeewayGate)
{
    struct Case
    {
        double leeway, offCents, pulledShare;
    };
    // The only allowed note is C, so errors of any size can be set up.
    const Case cases[] = {
        { 1.0, 20.0, 0.0 }, { 1.0, 4.0, 1.0 },     { 1.0, 7.5, 0.5 },      { 0.5, 54.0, 1.0 },
        { 0.5, 68.5, 0.5 }, { 0.5, 83.0, 0.0 },    { 0.0, 300.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        Targeting g(0.0);
        g.s.noteMask = 1;
        g.s.leeway = c.leeway;
        g.hold(6000.0 + c.offCents, 30.0);
        const double share = -g.t.correctionCents() / c.offCents;
        EXPECT_NEAR(share, c.pulledShare, 0.02) << "leeway " << c.leeway << ", " << c.offCents << " cents off";
    }
}

TEST(NoteTargetingTest, TransposeMovesVoicedSoundOnly)
{
    Targeting g(0.0);
    g.s.transposeCents = 1200.0;
    g.hold(6890.0, 20.0);
    EXPECT_DOUBLE_EQ(g.output(), 8100.0); // an octave up, on the note
    EXPECT_DOUBLE_EQ(g.t.targetCents(), 6900.0);
    g.expectRatioMatches();
    g.hop(0.0, false);
    EXPECT_EQ(g.t.appliedTransposeCents(), 0.0);
    EXPECT_NEAR(std::log2(g.t.ratioEnd()) * 1200.0, g.t.correctionCents(), 1e-9);
    EXPECT_NEAR(g.t.correctionCents(), 10.0, 1e-9); // still held for the first 40 ms
}

TEST(NoteTargetingTest, TransposeMovesTheGridTheVoiceIsJudgedOn)
{
    // In C major, with transpose +1, a sung A (69) lands on A#: not allowed, so it goes to B or A.
    Targeting g(0.0);
    g.s.noteMask = 2741; // C major
    g.s.transposeCents = 100.0;
    g.hop(6930.0); // judged at 7030: nearest allowed is B (7100)
    EXPECT_EQ(g.t.currentNote(), 71);
    EXPECT_DOUBLE_EQ(g.output(), 7100.0);
}

TEST(NoteTargetingTest, VibratoAtSpeed20LosesAtMostAbout8PercentOfItsCorrection)
{
    Targeting g(20.0);
    double maxMotion = 0.0;
    for (double ms = 0.0; ms < 2000.0; ms += hopMs)
    {
        g.hop(6910.0 + 50.0 * std::sin(2.0 * M_PI * 6.0 * ms / 1000.0));
        if (ms > 200.0)
            maxMotion = std::max(maxMotion, g.t.motionFactor());
    }
    EXPECT_GT(maxMotion, 0.0);
    // At most (1.885 - 1.5) / 4.5 = 0.0856 of motion: 0.9 * 0.0856 = 7.7 % less correction.
    EXPECT_LE(maxMotion, 0.0856);
    EXPECT_LE(0.9 * maxMotion, 0.08);
}

TEST(NoteTargetingTest, AnEmptyNoteSetLeavesCorrectionAndTargetAlone)
{
    Targeting g(20.0);
    g.hold(6880.0, 200.0);
    const double correction = g.t.correctionCents();
    const double target = g.t.targetCents();
    g.s.noteMask = 0;
    g.s.transposeCents = 200.0;
    g.hold(6700.0, 100.0);
    EXPECT_EQ(g.t.correctionCents(), correction);
    EXPECT_EQ(g.t.targetCents(), target);
    EXPECT_EQ(g.t.appliedTransposeCents(), 200.0);
    g.expectRatioMatches();
}

// Slope compensation at speed 0, where the output sits exactly where the
// note targeting aims: a pitch ramp of k cents per hop, with the tracker's
// period and the shifter's read delay given, puts the output off the note by
// -0.5 x clamp(lead x slope, +-30), lead = 0.875 periods - read delay.
struct SlopeCase
{
    double centsPerHop, periodSamples, readDelay;
};

class SlopeCompensationTest : public ::testing::TestWithParam<SlopeCase>
{
};

TEST_P(SlopeCompensationTest, ARampMovesTheOutputAlongItsSlopeByHalfTheLead)
{
    const auto& c = GetParam();
    Targeting g(0.0);
    constexpr int hops = 14; // more than the 11-hop (8 ms) regression window
    double cents = 6900.0 - 0.5 * hops * c.centsPerHop;
    for (int i = 0; i < hops; ++i, cents += c.centsPerHop)
        g.t.updateTarget(g.s, { true, cents, c.periodSamples }, g.voicedHops, c.readDelay);
    const double sung = cents - c.centsPerHop;

    const double lead = 0.5 * c.periodSamples * (0.75 + 1.0) - c.readDelay;
    const double slope = c.centsPerHop / 31.0; // cents per sample
    const double expected = -0.5 * std::clamp(lead * slope, -30.0, 30.0);
    EXPECT_EQ(g.t.currentNote(), 69);
    EXPECT_NEAR(sung + g.t.correctionCents() - 6900.0, expected, 1e-6)
        << c.centsPerHop << " cents/hop, period " << c.periodSamples << ", delay " << c.readDelay;
}

INSTANTIATE_TEST_SUITE_P(Ramps, SlopeCompensationTest,
                         ::testing::Values(SlopeCase { 0.0, 200.0, 12.0 },    // no slope, nothing moves
                                           SlopeCase { 2.0, 200.0, 12.0 },    // lead 163: -5.26 cents
                                           SlopeCase { -2.0, 200.0, 12.0 },   // falling: the other way
                                           SlopeCase { 1.0, 400.0, 12.0 },    // lead 338
                                           SlopeCase { 2.0, 12.0, 200.0 },    // read point older: negative lead
                                           SlopeCase { 2.0, 700.0, 12.0 },    // 38.7 clamped to 30
                                           SlopeCase { -2.0, 700.0, 12.0 })); // -30

TEST(NoteTargetingTest, TheVoicedHopCountSaturatesInsteadOfWrapping)
{
    // Days of unbroken voice: the count stops at its ceiling and the
    // targeting goes on as on any settled note.
    Targeting g(0.0);
    g.hold(6880.0, 50.0);
    g.voicedHops = (1 << 30) - 2;
    for (int i = 0; i < 5; ++i)
    {
        g.hop(6880.0);
        ASSERT_GT(g.voicedHops, 0);
        ASSERT_LE(g.voicedHops, 1 << 30);
        ASSERT_NEAR(g.output(), 6900.0, 1e-9);
    }
    EXPECT_EQ(g.voicedHops, 1 << 30);
    g.voicedHops = std::numeric_limits<int>::max();
    g.hop(6880.0);
    EXPECT_EQ(g.voicedHops, 1 << 30);
}

TEST(NoteTargetingTest, SilenceFadesTheCorrectionForgetsTheNoteAndTheCountSaturates)
{
    Targeting g(0.0);
    g.hold(6880.0, 50.0);
    ASSERT_NEAR(g.t.correctionCents(), 20.0, 1e-9);
    for (int i = 0; i < 56; ++i) // 39.4 ms: nothing fades yet
        g.hop(0.0, false);
    EXPECT_NEAR(g.t.correctionCents(), 20.0, 1e-9);
    for (int i = 0; i < 300; ++i) // past 200 ms
        g.hop(0.0, false);
    EXPECT_LT(g.t.correctionCents(), 20.0 * std::exp(-100.0 / 30.0));
    EXPECT_EQ(g.t.currentNote(), -1);
    for (int i = 0; i < 100000; ++i)  // about 70 s more
        g.hop(0.0, false);
    EXPECT_EQ(g.t.unvoicedTime(), 44100);
}

} // namespace
} // namespace rizu
