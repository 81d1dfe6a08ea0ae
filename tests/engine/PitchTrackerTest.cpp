#include "engine/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace rizu
{
namespace
{

constexpr double pi = 3.14159265358979323846;

double centsOf(double hz)
{
    return 1200.0 * std::log2(hz / 440.0) + 6900.0;
}

struct Hop
{
    long sample; // samples written when the hop was decided
    bool voiced;
    double cents;
};

// Runs a signal through a fresh mono engine one hop at a time and records every hop.
std::vector<Hop> track(const std::function<float(long)>& signal, long samples, double rate = 44100.0,
                       const std::function<void(EngineSettings&)>& tune = {},
                       const std::function<void(VoiceEngine&, long)>& atHop = {})
{
    VoiceEngine engine;
    if (tune)
        tune(engine.settings);
    engine.prepare(1, rate);
    const int hop = engine.sizes().hopLength;
    std::vector<float> block((size_t) hop);
    std::vector<Hop> hops;
    for (long start = 0; start + hop <= samples; start += hop)
    {
        for (int i = 0; i < hop; ++i)
            block[(size_t) i] = signal(start + i);
        float* ch[1] = { block.data() };
        engine.process(ch, 1, hop);
        hops.push_back({ start + hop, engine.voiced(), engine.pitchCents() });
        if (atHop)
            atHop(engine, start + hop);
    }
    return hops;
}

std::function<float(long)> sineAt(double hz, double gain = 0.5, double rate = 44100.0)
{
    return [=](long n) { return (float) (gain * std::sin(2.0 * pi * hz * n / rate)); };
}

TEST(PitchTracker, A220HzSineIsVoicedOnTheFirstPossibleHopAt5700Cents)
{
    const auto hops = track(sineAt(220.0), 4000);
    // Mid range at 44.1 kHz: N + L + 2 = 300 detector values = 1200 samples;
    // the first hop at or after that is hop 39 (1209 samples).
    ASSERT_FALSE(hops[37].voiced);
    ASSERT_TRUE(hops[38].voiced);
    EXPECT_EQ(hops[38].sample, 1209);
    for (size_t i = 38; i < hops.size(); ++i)
    {
        ASSERT_TRUE(hops[i].voiced) << i;
        ASSERT_NEAR(hops[i].cents, 5700.0, 1.0) << i;
    }
}

TEST(PitchTracker, SinesAcrossTheRangesReadTheirPitch)
{
    struct Case
    {
        double hz, rate, low, high;
    };
    const Case cases[] = {
        { 82.41, 44100.0, 55.0, 600.0 }, { 110.0, 48000.0, 55.0, 600.0 }, { 146.83, 44100.0, 75.0, 900.0 },
        { 392.0, 48000.0, 75.0, 900.0 }, { 659.26, 44100.0, 110.0, 1300.0 }, { 880.0, 96000.0, 110.0, 1300.0 },
    };
    for (const auto& c : cases)
    {
        const auto hops = track(sineAt(c.hz, 0.5, c.rate), (long) (0.3 * c.rate), c.rate,
                                [&](EngineSettings& s) { s.rangeLowHz = c.low; s.rangeHighHz = c.high; });
        const auto& last = hops.back();
        EXPECT_TRUE(last.voiced) << c.hz;
        EXPECT_NEAR(last.cents, centsOf(c.hz), 1.0) << c.hz << " Hz at " << c.rate;
    }
}

// A 300 Hz tone whose every other period is a little louder, under strong
// noise: the difference at one period stays just above the threshold while
// the one at two periods falls under it, so the first candidate lands an
// octave low. The dip at the true period, within the early tolerance of the
// candidate and repeated at three periods, brings the estimate back to the
// period. (Noise spoils both lags alike; were the louder periods the larger
// part of what spoils the shorter lag, two periods would be the period.)
TEST(PitchTracker, AFirstCandidateAtTwoPeriodsIsReportedAtThePeriod)
{
    const double hz = 300.0, m = 0.12, noise = 0.45;
    unsigned seed = 1;
    std::vector<float> signal(4000);
    for (long n = 0; n < 4000; ++n)
    {
        const double t = n / 44100.0;
        const double louder = std::sin(pi * hz * t) >= 0.0 ? 1.0 + m : 1.0 - m;
        seed = seed * 1664525u + 1013904223u;
        const double white = ((seed >> 8) / 16777216.0 - 0.5) * 2.0 * noise;
        signal[(size_t) n] = (float) (0.4 * louder * std::sin(2.0 * pi * hz * t) + white);
    }
    std::vector<double> cmndf;
    const auto hops = track([&](long n) { return signal[(size_t) n]; }, 4000, 44100.0, {}, [&](VoiceEngine& e, long)
    {
        if (cmndf.empty() && e.voiced())
            cmndf = e.pitchTracker().normalisedDifference();
    });
    ASSERT_FALSE(cmndf.empty());
    // The set-up really puts the first candidate at two periods (36.75 and 73.5 detector samples).
    EXPECT_GE(std::min(cmndf[36], cmndf[37]), 0.15);
    EXPECT_LT(std::min(cmndf[73], cmndf[74]), 0.15);
    // Before the estimate settles (50 ms) every hop reads the period, not the octave below
    // (the alternating loudness pulls the refined period around by some tens of cents).
    for (size_t i = 38; i < 70; ++i)
    {
        ASSERT_TRUE(hops[i].voiced) << i;
        ASSERT_NEAR(hops[i].cents, centsOf(hz), 100.0) << i;
    }
}

// A 386.6 Hz tone whose fundamental and third harmonic lie 14 dB under its
// second, as when a sung /a/ puts the second harmonic on its first formant:
// the voice nearly repeats after half its period, and the difference there
// falls under the threshold first. It is read at its period all the same,
// from the first voiced hop on.
TEST(PitchTracker, AWeakFundamentalIsNotReadAnOctaveHigh)
{
    const double hz = 386.6, rate = 44100.0;
    const auto source = [&](long n)
    {
        const double w = 2.0 * pi * hz * n / rate;
        return (float) (0.3 * (0.2 * std::sin(w) + std::sin(2.0 * w + 1.0) + 0.2 * std::sin(3.0 * w + 2.0)
                               + 0.3 * std::sin(4.0 * w + 0.5)));
    };
    std::vector<double> cmndf;
    const auto hops = track(source, 22050, rate, {}, [&](VoiceEngine& e, long sample)
    {
        if (sample == 31 * 200)
            cmndf = e.pitchTracker().normalisedDifference();
    });
    // Half the period is 14.26 detector samples, the period 28.52.
    ASSERT_FALSE(cmndf.empty());
    EXPECT_LT(std::min(cmndf[14], cmndf[15]), 0.15);
    EXPECT_LT(std::min(cmndf[28], cmndf[29]), std::min(cmndf[14], cmndf[15]));
    for (size_t i = 38; i < hops.size(); ++i)
    {
        ASSERT_TRUE(hops[i].voiced) << i;
        ASSERT_NEAR(hops[i].cents, centsOf(hz), 10.0) << i;
    }
}

// Hops from the switch at sample `at` until the pitch reads within 20 cents of `cents`.
double msUntil(const std::vector<Hop>& hops, long at, double cents)
{
    for (const auto& h : hops)
        if (h.sample > at && h.voiced && std::abs(h.cents - cents) < 20.0)
            return (h.sample - at) / 44.1;
    return 1e9;
}

// A 300 Hz tone under which a 150 Hz tone fades in over 60 ms: the period
// doubles, while the old period keeps a fair dip. The estimate keeps the old
// octave for 15 ms of hops after the first hop that finds the new one.
TEST(PitchTracker, AnOctaveDropIsHeldForUpTo15msThenFollowed)
{
    const long at = 22050;
    const auto source = [&](long n)
    {
        const double t = n / 44100.0;
        const double sub = n < at ? 0.0 : 0.5 * std::min(1.0, (n - at) / (0.06 * 44100.0));
        return (float) (0.5 * std::sin(2.0 * pi * 300.0 * t) + sub * std::sin(2.0 * pi * 150.0 * t));
    };
    const auto held = track(source, 44100);
    const auto unheld = track(source, 44100, 44100.0, [](EngineSettings& s) { s.octaveHoldMs = 0.0; });

    const double heldMs = msUntil(held, at, centsOf(150.0));
    const double unheldMs = msUntil(unheld, at, centsOf(150.0));
    EXPECT_LT(heldMs, 100.0);
    EXPECT_GE(heldMs - unheldMs, 12.0);
    EXPECT_LE(heldMs - unheldMs, 16.0);
    // Until then it stays near the old octave (the mixture pulls it about a little).
    for (const auto& h : held)
    {
        if (h.sample > at && (h.sample - at) / 44.1 < heldMs)
        {
            ASSERT_TRUE(h.voiced) << h.sample;
            ASSERT_NEAR(h.cents, centsOf(300.0), 120.0) << h.sample;
        }
    }
}

TEST(PitchTracker, ANoteAfterSilenceIsVoicedOnItsFirstHops)
{
    const long onset = 8820; // 200 ms of silence
    const auto source = [&](long n) { return n < onset ? 0.0f : sineAt(220.0)(n - onset); };
    const auto quick = track(source, 20000);
    const auto slow = track(source, 20000, 44100.0, [](EngineSettings& s) { s.onsetThreshold = 0.0; });
    const double quickMs = msUntil(quick, onset, 5700.0);
    const double slowMs = msUntil(slow, onset, 5700.0);
    // Two periods in the short window are enough; the full window needs about 14 ms of signal.
    EXPECT_LT(quickMs, 12.0);
    EXPECT_LT(quickMs + 3.0, slowMs);
}

TEST(PitchTracker, ASignal30dBUnderTheRecentPeakIsGated)
{
    for (const double dropDb : { 30.0, 20.0 })
    {
        const long at = 22050;
        const double quiet = 0.5 * std::pow(10.0, -dropDb / 20.0);
        const auto source = [&](long n) { return sineAt(220.0, n < at ? 0.5 : quiet)(n); };
        const auto hops = track(source, 44100);
        // Judge once the window holds only the quiet tone.
        for (const auto& h : hops)
        {
            if (h.sample > at + 2000)
            {
                ASSERT_EQ(h.voiced, dropDb < 25.0) << dropDb << " dB at " << h.sample;
            }
        }
    }
}

TEST(PitchTracker, ARangeChangeMidNoteKeepsVoicingAndPeriod)
{
    bool voicedBefore = false;
    double centsBefore = 0.0;
    const long switchAt = 31 * 300;
    const auto hops = track(sineAt(150.0), 20000, 44100.0, {}, [&](VoiceEngine& e, long sample)
    {
        if (sample == switchAt)
        {
            voicedBefore = e.voiced();
            centsBefore = e.pitchCents();
            e.settings.rangeLowHz = 55.0;
            e.settings.rangeHighHz = 600.0;
            e.updateRange();
            EXPECT_TRUE(e.voiced());
        }
        // From the next hop on, the new range's limits.
        if (sample >= switchAt + 31)
        {
            EXPECT_EQ(e.pitchTracker().maxLag(), 203) << sample;
        }
    });
    ASSERT_TRUE(voicedBefore);
    for (const auto& h : hops)
    {
        if (h.sample > switchAt)
        {
            ASSERT_TRUE(h.voiced) << h.sample;
            ASSERT_NEAR(h.cents, centsBefore, 2.0) << h.sample;
        }
    }
}

TEST(PitchTracker, SilenceAndNoiseFloorStayUnvoiced)
{
    const auto silent = track([](long) { return 0.0f; }, 20000);
    const auto faint = track(sineAt(220.0, 0.001), 20000); // rms under the floor
    for (const auto* hops : { &silent, &faint })
        for (const auto& h : *hops)
            ASSERT_FALSE(h.voiced);
}

} // namespace
} // namespace rizu
