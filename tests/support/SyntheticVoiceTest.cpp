// The synthetic voice is the ruler the tracker is measured with: these check
// that its signal really has the period, the onsets and the levels its truth
// claims.

#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

namespace rizu::test
{
namespace
{

constexpr double pi = 3.14159265358979323846;

double rmsOver(const std::vector<float>& x, const std::vector<float>& mask)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (mask[i] > 0.0f)
        {
            sum += (double) x[i] * x[i];
            ++n;
        }
    }
    return std::sqrt(sum / (double) std::max<std::size_t>(n, 1));
}

// Magnitude of one frequency over x[from, to) under a Hann window.
double magnitudeAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    const double n = (double) (to - from);
    for (std::size_t i = from; i < to; ++i)
    {
        const double t = (double) (i - from);
        const double window = 0.5 - 0.5 * std::cos(2.0 * pi * t / n);
        sum += window * (double) x[i] * std::polar(1.0, -2.0 * pi * hz * t / rate);
    }
    return std::abs(sum);
}

// The lag, to a fraction of a sample, at which x[from, to) best repeats itself near a guess.
double measuredPeriod(const std::vector<float>& x, std::size_t from, std::size_t to, double guess)
{
    const int lo = (int) std::floor(0.9 * guess);
    const int hi = (int) std::ceil(1.1 * guess);
    std::vector<double> d;
    for (int lag = lo; lag <= hi; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
        {
            const double delta = (double) x[i] - x[i - (std::size_t) lag];
            sum += delta * delta;
        }
        d.push_back(sum);
    }
    const auto k = (std::size_t) std::clamp<std::ptrdiff_t>(std::min_element(d.begin(), d.end()) - d.begin(), 1,
                                                           (std::ptrdiff_t) d.size() - 2);
    const double den = d[k - 1] - 2.0 * d[k] + d[k + 1];
    return lo + (double) k + (den > 0.0 ? 0.5 * (d[k - 1] - d[k + 1]) / den : 0.0);
}

struct VoiceCase
{
    VoiceType voice;
    double sampleRate;
};

void PrintTo(const VoiceCase& c, std::ostream* os)
{
    *os << nameOf(c.voice) << " at " << c.sampleRate << " Hz";
}

class StandardPhraseTest : public ::testing::TestWithParam<VoiceCase>
{
};

TEST_P(StandardPhraseTest, SteadyNotesRepeatAtTheTruePeriodWithTheirFundamentalPresent)
{
    const auto [type, rate] = GetParam();
    const auto voice = renderVoice(standardPhrase(type, rate));
    int steadySpans = 0;
    for (const auto& span : voice.heldSpans)
    {
        const float hz = voice.truthHz[span.begin];
        if (voice.truthHz[span.end - 1] != hz || voice.truthHz[(span.begin + span.end) / 2] != hz)
            continue; // vibrato
        ++steadySpans;
        const double period = rate / hz;
        // The middle of the stretch, clear of the attack and of any earlier pitch.
        const std::size_t from = span.begin + (std::size_t) (3.0 * period) + (std::size_t) (0.03 * rate);
        const std::size_t to = span.end - (std::size_t) (0.02 * rate);
        ASSERT_GT(to, from + (std::size_t) (4.0 * period));

        const double offCents = 1200.0 * std::log2(measuredPeriod(voice.signal, from, to, period) / period);
        // The jitter averages out over the stretch to within a few cents.
        EXPECT_NEAR(offCents, 0.0, 5.0) << hz << " Hz";

        // Harmonics of F0 and nothing between them: no subharmonic, and a
        // fundamental the vowel's formants have not buried. A harmonic on F1
        // stands up to about 19 dB above it here (374 Hz against 750 Hz).
        double strongest = 0.0;
        for (int h = 1; h <= 12 && h * hz < 0.45 * rate; ++h)
            strongest = std::max(strongest, magnitudeAt(voice.signal, from, to, h * hz, rate));
        const double fundamentalDb = 20.0 * std::log10(magnitudeAt(voice.signal, from, to, hz, rate) / strongest);
        const double halfDb = 20.0 * std::log10(magnitudeAt(voice.signal, from, to, 0.5 * hz, rate) / strongest);
        const double betweenDb = 20.0 * std::log10(magnitudeAt(voice.signal, from, to, 1.5 * hz, rate) / strongest);
        EXPECT_GT(fundamentalDb, -25.0) << hz << " Hz";
        EXPECT_LT(halfDb, -40.0) << hz << " Hz";
        EXPECT_LT(betweenDb, -40.0) << hz << " Hz";
    }
    EXPECT_GE(steadySpans, 5);
}

TEST_P(StandardPhraseTest, NotesSoundExactlyWhereTheTruthSaysAndOnlyThere)
{
    const auto [type, rate] = GetParam();
    const auto voice = renderVoice(standardPhrase(type, rate));
    ASSERT_EQ(voice.notes.size(), 5u);
    ASSERT_EQ(voice.leaps.size(), 1u);
    ASSERT_EQ(voice.truthHz.size(), voice.signal.size());
    EXPECT_TRUE(voice.breath.empty());

    // Silence up to each onset, once the formants of the note before have
    // rung out; sound from the onset's first milliseconds on. "Silence" is
    // 50 dB under the voice, far below the tracker's level gate.
    const auto silent = (float) std::pow(10.0, (standardPhrase(type, rate).voiceRmsDb - 50.0) / 20.0);
    std::size_t previousEnd = 0;
    for (const auto& note : voice.notes)
    {
        for (std::size_t i = previousEnd + (std::size_t) (0.02 * rate); i < note.begin; ++i)
            ASSERT_LT(std::abs(voice.signal[i]), silent) << "sound before the onset at " << i;
        float early = 0.0f;
        for (std::size_t i = note.begin; i < note.begin + (std::size_t) (0.003 * rate); ++i)
            early = std::max(early, std::abs(voice.signal[i]));
        EXPECT_GT(early, silent) << "no sound at the onset at " << note.begin;
        for (std::size_t i = note.begin; i < note.end; ++i)
            ASSERT_GT(voice.truthHz[i], 0.0f);
        previousEnd = note.end;
    }
    EXPECT_EQ(voice.truthHz[voice.notes.front().begin - 1], 0.0f);
    EXPECT_EQ(voice.truthHz[voice.notes.back().end], 0.0f);

    const double leapCents = 1200.0 * std::log2(voice.truthHz[voice.leaps[0]] / voice.truthHz[voice.leaps[0] - 1]);
    EXPECT_NEAR(leapCents, 1200.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Voices, StandardPhraseTest,
                         ::testing::Values(VoiceCase { VoiceType::low, 44100.0 },
                                           VoiceCase { VoiceType::mid, 44100.0 },
                                           VoiceCase { VoiceType::high, 44100.0 },
                                           VoiceCase { VoiceType::low, 48000.0 },
                                           VoiceCase { VoiceType::mid, 48000.0 },
                                           VoiceCase { VoiceType::high, 48000.0 }),
                         [](const ::testing::TestParamInfo<VoiceCase>& param) {
                             return nameOf(param.param.voice) + "_" + std::to_string((int) param.param.sampleRate);
                         });

TEST(SyntheticVoice, ClosuresCarryTheJitterTheRecipeNames)
{
    // Without formants the signal is the flow's difference, whose most
    // negative sample in each period is the glottal closure.
    VoiceRecipe recipe;
    recipe.sampleRate = 44100.0;
    recipe.jitterPercent = 0.5;
    recipe.contour = { { ContourSegment::Kind::silence, 10, 0, 0 }, { ContourSegment::Kind::hold, 10000, 100.0, 0 } };
    const auto voice = renderVoice(recipe);
    const std::size_t period = 441;

    std::vector<double> closures;
    for (std::size_t from = voice.notes[0].begin + 4 * period; from + 4 * period < voice.signal.size();)
    {
        const auto closure = std::min_element(voice.signal.begin() + (std::ptrdiff_t) from,
                                              voice.signal.begin() + (std::ptrdiff_t) (from + period))
                             - voice.signal.begin();
        closures.push_back((double) closure);
        from = (std::size_t) closure + period / 2;
    }
    ASSERT_GT(closures.size(), 900u);
    double lengths = 0.0, differences = 0.0;
    for (std::size_t k = 2; k < closures.size(); ++k)
    {
        lengths += closures[k] - closures[k - 1];
        differences += std::abs((closures[k] - closures[k - 1]) - (closures[k - 1] - closures[k - 2]));
    }
    EXPECT_NEAR(lengths / (double) (closures.size() - 2), (double) period, 0.5);
    EXPECT_NEAR(100.0 * differences / lengths, recipe.jitterPercent, 0.05);
}

TEST(SyntheticVoice, LevelsAreTheRecipesAndRenderingRepeats)
{
    auto recipe = standardPhrase(VoiceType::mid, 44100.0);
    recipe.breathDb = -20.0;
    const auto voice = renderVoice(recipe);
    ASSERT_EQ(voice.breath.size(), voice.signal.size());

    std::vector<float> voiceAlone(voice.signal.size());
    for (std::size_t i = 0; i < voice.signal.size(); ++i)
        voiceAlone[i] = voice.signal[i] - voice.breath[i];
    const std::vector<float> everywhere(voice.signal.size(), 1.0f);
    const double voiceRms = rmsOver(voiceAlone, voice.truthHz);
    EXPECT_NEAR(20.0 * std::log10(voiceRms), recipe.voiceRmsDb, 0.01);
    EXPECT_NEAR(20.0 * std::log10(rmsOver(voice.breath, everywhere) / voiceRms), -20.0, 0.01);

    EXPECT_EQ(renderVoice(recipe).signal, voice.signal);
    recipe.seed += 1;
    EXPECT_NE(renderVoice(recipe).signal, voice.signal);
}

} // namespace
} // namespace rizu::test
