#include "engine/VoiceEngine.h"
#include "support/Envelope.h"
#include "support/PitchMeasure.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace rizu
{
namespace
{

constexpr double rate = 44100.0;

bool isIdentity(const std::vector<double>& taps)
{
    if (taps.empty() || taps[0] != 1.0)
        return false;
    for (size_t i = 1; i < taps.size(); ++i)
        if (taps[i] != 0.0)
            return false;
    return true;
}

struct Filter
{
    Filter()
    {
        settings.sampleRate = rate;
        rings.allocate();
        filter.prepare(settings, EngineSizes::derive(settings));
        filter.reset();
    }

    void fill(double hz)
    {
        for (int n = 0; n < 4000; ++n)
        {
            const auto v = (float) (0.3 * std::sin(2.0 * M_PI * hz * n / rate) + 0.1 * std::sin(2.0 * M_PI * 3 * hz * n / rate));
            rings.channels[0][(size_t) n] = rings.mono[(size_t) n] = v;
        }
        rings.writeCount = 4000;
    }

    void design(double ratio, bool voiced)
    {
        filter.designFormantFilter(settings, { rings, 12.0, voiced }, ratio);
    }

    EngineSettings settings;
    SignalRings rings;
    FormantFilter filter;
};

TEST(FormantFilterTest, NothingToDoOrNothingToHearGivesTheIdentity)
{
    struct Case
    {
        double ratio, formant;
        bool voiced, signal;
        bool identity;
    };
    const Case cases[] = {
        { 1.0, 0.0, true, true, true },       // no correction, no move: skipped
        { 1.00005, 0.0, true, true, true },   // under 0.35 cents
        { 1.2, 0.0, false, true, true },      // unvoiced sound is only filtered for a formant move
        { 1.2, 0.0, true, false, true },      // a silent frame
        { 1.2, 0.0, true, true, false },
        { 1.0, 3.0, false, true, false },     // a formant move applies to unvoiced sound too
    };
    for (const auto& c : cases)
    {
        Filter f;
        f.settings.formantSemitones = c.formant;
        f.settings.filterSmoothingMs = 0.0; // the ratios at once
        if (c.signal)
            f.fill(180.0);
        f.design(c.ratio, c.voiced);
        EXPECT_EQ(isIdentity(f.filter.nextTaps()), c.identity) << c.ratio << " " << c.formant << " " << c.voiced;
    }
}

TEST(FormantFilterTest, TheRatiosAreSmoothedOver15ms)
{
    Filter f;
    f.fill(180.0);
    f.design(2.0, true);
    // One filter hop of 64 samples against 15 ms: beta = 1 - exp(-64 / 661.5).
    const double beta = 1.0 - std::exp(-64.0 / (0.015 * rate));
    EXPECT_NEAR(std::log(f.filter.pitchRatio()), beta * std::log(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(f.filter.shiftRatio(), 1.0);
}

TEST(FormantFilterTest, TheFilterHasTheCorrectionCurveAsItsResponse)
{
    Filter f;
    f.settings.filterSmoothingMs = 0.0;
    f.fill(180.0);
    f.design(std::pow(2.0, 4.0 / 12.0), true);
    const auto& taps = f.filter.nextTaps();
    const auto& curve = f.filter.correctionCurve();
    ASSERT_FALSE(isIdentity(taps));
    double worstDb = 0.0, sumSquares = 0.0;
    int count = 0;
    for (int l = 0; l <= 512; l += 8, ++count)
    {
        std::complex<double> response = 0.0;
        for (size_t n = 0; n < taps.size(); ++n)
            response += taps[n] * std::polar(1.0, -2.0 * M_PI * l * (double) n / 1024.0);
        const double errorDb = std::abs(20.0 * std::log10(std::abs(response)) - curve[(size_t) l] * 20.0 / std::log(10.0));
        worstDb = std::max(worstDb, errorDb);
        sumSquares += errorDb * errorDb;
    }
    // Minimum phase through the cepstrum, then truncated to 6 ms with a tapered
    // tail. A tone of two partials gives the predictor two very sharp peaks,
    // whose edges a 6 ms filter rounds off by up to about a decibel.
    EXPECT_LT(worstDb, 1.0);
    EXPECT_LT(std::sqrt(sumSquares / count), 0.25) << worstDb;
}

// Renders a steady vowel /a/ at a pitch that sits on a note, through a whole engine.
struct VowelRun
{
    std::vector<float> in, out;
};

VowelRun renderVowel(double formantSemitones, double transposeCents, double maxCorrectionDb = 18.0)
{
    test::VoiceRecipe recipe;
    recipe.sampleRate = rate;
    recipe.jitterPercent = 0.0;
    recipe.formants = { { 700, 80 }, { 1220, 90 }, { 2600, 120 }, { 3300, 150 } };
    recipe.contour = { { test::ContourSegment::Kind::silence, 50, 0, 0 },
                       { test::ContourSegment::Kind::hold, 1200, 110.0, 110.0 } }; // A2, on its note
    auto voice = test::renderVoice(recipe);

    VoiceEngine engine;
    engine.settings.formantSemitones = formantSemitones;
    engine.settings.transposeCents = transposeCents;
    engine.settings.maxCorrectionDb = maxCorrectionDb;
    engine.settings.speedMs = 0.0;
    engine.prepare(1, rate);
    VowelRun run { voice.signal, voice.signal };
    for (size_t start = 0; start < run.out.size(); start += 256)
    {
        float* ch[1] = { run.out.data() + start };
        engine.process(ch, 1, (int) std::min<size_t>(256, run.out.size() - start));
    }
    return run;
}

// The steady part of the note, past its start.
constexpr int analysisStart = 30000;
constexpr int analysisLength = 16384;

// Mean distance in dB between the output's envelope and the input's envelope
// read at f / scale, over a band, after taking out the mean level difference.
// The envelopes are of low order (16), as smooth as the ones the filter
// corrects: a correction of the smooth envelope leaves the sharp peaks of the
// synthetic resonators near where they were.
double envelopeDistanceDb(const VowelRun& run, double scale, double loHz, double hiHz)
{
    const test::Envelope in(run.in.data() + analysisStart, analysisLength, rate, 16);
    const test::Envelope out(run.out.data() + analysisStart, analysisLength, rate, 16);
    return test::envelopeDistanceDb(in, out, scale, loHz, hiHz);
}

TEST(FormantFilterTest, FormantPlusThreeMovesTheEnvelopeUpAndKeepsThePitch)
{
    const auto run = renderVowel(3.0, 0.0);
    const double up = std::pow(2.0, 3.0 / 12.0);
    // Below 4.5 kHz the output's envelope is the input's moved up by 2^(3/12).
    const double toMoved = envelopeDistanceDb(run, up, 200.0, 4500.0);
    const double toOwn = envelopeDistanceDb(run, 1.0, 200.0, 4500.0);
    EXPECT_LT(toMoved, toOwn - 1.0) << toMoved << " dB against " << toOwn;
    // Above 7 kHz nothing is moved.
    EXPECT_LT(envelopeDistanceDb(run, 1.0, 7500.0, 10000.0), 1.5);
    const double hz = test::measurePitchHz(run.out.data() + analysisStart, 4096, rate, 60.0, 400.0);
    EXPECT_NEAR(test::centsBetween(hz, 110.0), 0.0, 2.0);
}

TEST(FormantFilterTest, FourSemitonesUpOrDownKeepTheVowelAndItsLoudness)
{
    for (const double cents : { 400.0, -400.0 })
    {
        const auto corrected = renderVowel(0.0, cents);
        const auto uncorrected = renderVowel(0.0, cents, 0.0); // no envelope correction allowed

        const double hz = test::measurePitchHz(corrected.out.data() + analysisStart, 4096, rate, 60.0, 400.0);
        EXPECT_NEAR(test::centsBetween(hz, 110.0), cents, 3.0);

        // Without correction the envelope moves with the pitch; with it, it
        // stays. Judged up to 3 kHz: above, this vowel's envelope falls so
        // steeply that moving it differs by more than the 18 dB the correction
        // may apply.
        const double shift = std::pow(2.0, cents / 1200.0);
        const double kept = envelopeDistanceDb(corrected, 1.0, 200.0, 3000.0);
        EXPECT_LT(kept, 0.75 * envelopeDistanceDb(corrected, shift, 200.0, 3000.0)) << cents;
        EXPECT_LT(envelopeDistanceDb(uncorrected, shift, 200.0, 3000.0),
                  0.75 * envelopeDistanceDb(uncorrected, 1.0, 200.0, 3000.0))
            << cents;

        // The loudness matches the uncorrected shifted voice. The match is made
        // on the smooth envelopes, so the sharp harmonics of the synthetic
        // vowel may differ from it by a little.
        double eKept = 0.0, eMoved = 0.0;
        for (int i = analysisStart; i < analysisStart + analysisLength; ++i)
        {
            eKept += (double) corrected.out[(size_t) i] * corrected.out[(size_t) i];
            eMoved += (double) uncorrected.out[(size_t) i] * uncorrected.out[(size_t) i];
        }
        EXPECT_NEAR(10.0 * std::log10(eKept / eMoved), 0.0, 1.5) << cents;
    }
}

TEST(FormantFilterTest, TheFirstUnvoicedHopAfterAPhraseResetsBothFilters)
{
    VoiceEngine engine;
    engine.settings.speedMs = 0.0;
    engine.prepare(1, rate);
    const int hop = engine.sizes().hopLength;
    std::vector<float> block((size_t) hop);
    long n = 0;
    bool designed = false;
    // Sung 30 cents flat, so the correction moves the pitch and the filter works.
    for (int h = 0; h < 600; ++h)
    {
        for (auto& s : block)
        {
            const double t = (double) n++ / rate;
            s = (float) (0.4 * std::sin(2.0 * M_PI * 216.2 * t) + 0.2 * std::sin(2.0 * M_PI * 432.4 * t));
        }
        float* ch[1] = { block.data() };
        engine.process(ch, 1, hop);
        designed = designed || ! isIdentity(engine.formantFilter().currentTaps());
    }
    ASSERT_TRUE(designed);
    ASSERT_TRUE(engine.voiced());
    std::fill(block.begin(), block.end(), 0.0f);
    for (int h = 0; h < 100 && engine.voiced(); ++h)
    {
        float* ch[1] = { block.data() };
        engine.process(ch, 1, hop);
    }
    ASSERT_FALSE(engine.voiced());
    EXPECT_TRUE(isIdentity(engine.formantFilter().currentTaps()));
    EXPECT_TRUE(isIdentity(engine.formantFilter().nextTaps()));
}

} // namespace
} // namespace rizu
