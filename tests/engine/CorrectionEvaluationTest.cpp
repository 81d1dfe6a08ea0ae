// Measures the whole engine on sung notes that sit off their note: how close
// the corrected pitch comes to the note at several speeds (from the engine's
// per-frame values, as the pitch roll records them, and from the rendered
// audio itself), how much vibrato survives, how far the vowel's envelope
// moves, and how large the splices' steps are. Prints its tables, then checks
// the figures that are targets.

#include "engine/VoiceEngine.h"
#include "support/Envelope.h"
#include "support/PitchMeasure.h"
#include "support/SyntheticVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace rizu::test
{
namespace
{

constexpr double rate = 44100.0;
constexpr int frameSamples = 294;      // the processor's analysis frame at 44.1 kHz
constexpr double settleMs = 100.0;     // the start of each note is not judged
constexpr double centsOffTheNote[] = { 28.0, -35.0, 17.0, -22.0, 40.0, -12.0 };
constexpr double noteHz[] = { 130.81, 146.83, 164.81, 196.0, 220.0, 261.63 }; // C3 D3 E3 G3 A3 C4

double hzOf(double cents)
{
    return 440.0 * std::pow(2.0, (cents - 6900.0) / 1200.0);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t) std::floor(p * (double) v.size()))];
}

// Held notes off their note, with gaps, sung by a mid voice with the usual jitter.
SyntheticVoice offPitchPhrase()
{
    VoiceRecipe recipe;
    recipe.sampleRate = rate;
    recipe.formants = { { 750, 90 }, { 1250, 100 }, { 2700, 130 }, { 3500, 180 } };
    using Kind = ContourSegment::Kind;
    recipe.contour.push_back({ Kind::silence, 200, 0, 0 });
    for (size_t i = 0; i < std::size(noteHz); ++i)
    {
        const double hz = noteHz[i] * std::pow(2.0, centsOffTheNote[i] / 1200.0);
        recipe.contour.push_back({ Kind::hold, 600, hz, 0 });
        recipe.contour.push_back({ Kind::silence, 150, 0, 0 });
    }
    return renderVoice(recipe);
}

// A held note, then the same note with a 50-cent vibrato at 5.5 Hz.
SyntheticVoice vibratoPhrase()
{
    VoiceRecipe recipe;
    recipe.sampleRate = rate;
    recipe.jitterPercent = 0.0;
    recipe.formants = { { 750, 90 }, { 1250, 100 }, { 2700, 130 }, { 3500, 180 } };
    using Kind = ContourSegment::Kind;
    recipe.contour = { { Kind::silence, 200, 0, 0 }, { Kind::hold, 400, 220.0, 0 }, { Kind::vibrato, 1500, 220.0, 0 } };
    return renderVoice(recipe);
}

struct Frame
{
    size_t endSample;
    bool voiced;
    double inputCents, outputCents, noteCents;
};

struct Rendered
{
    std::vector<float> audio;
    std::vector<Frame> frames;
    int splices = 0;
    double largestStepToRms = 0.0;       // the output's largest sample step against its RMS
    double largestSpliceStepToRms = 0.0; // the same over the samples rendered while a splice crossfades
};

Rendered render(const SyntheticVoice& voice, double speedMs, double humanize, double transposeCents = 0.0,
                std::uint16_t noteMask = 4095)
{
    VoiceEngine engine;
    engine.settings.speedMs = speedMs;
    engine.settings.humanize = humanize;
    engine.settings.transposeCents = transposeCents;
    engine.settings.noteMask = noteMask;
    engine.prepare(1, rate);
    Rendered r { voice.signal, {}, 0, 0.0, 0.0 };
    bool splicing = false;
    double spliceStep = 0.0;
    for (size_t start = 0; start < r.audio.size(); start += frameSamples)
    {
        const int n = (int) std::min<size_t>(frameSamples, r.audio.size() - start);
        // Sample by sample, to count every splice that starts.
        for (int i = 0; i < n; ++i)
        {
            float* ch[1] = { r.audio.data() + start + (size_t) i };
            engine.process(ch, 1, 1);
            if (engine.pitchShifter().isSplicing() && ! splicing)
                ++r.splices;
            splicing = engine.pitchShifter().isSplicing();
            const size_t at = start + (size_t) i;
            if (splicing && at > 0)
                spliceStep = std::max(spliceStep, (double) std::abs(r.audio[at] - r.audio[at - 1]));
        }
        const double transpose = engine.appliedTransposeCents();
        r.frames.push_back({ start + (size_t) n - 1, engine.voiced(), engine.pitchCents(),
                             engine.pitchCents() + engine.correctionCents() + transpose, engine.targetCents() + transpose });
    }
    double energy = 0.0, step = 0.0;
    for (size_t i = 1; i < r.audio.size(); ++i)
    {
        energy += (double) r.audio[i] * r.audio[i];
        step = std::max(step, (double) std::abs(r.audio[i] - r.audio[i - 1]));
    }
    r.largestStepToRms = step / std::sqrt(energy / (double) r.audio.size() + 1e-30);
    r.largestSpliceStepToRms = spliceStep / std::sqrt(energy / (double) r.audio.size() + 1e-30);
    return r;
}

bool judged(const SyntheticVoice& voice, size_t sample)
{
    for (const auto& note : voice.notes)
        if (sample >= note.begin + (size_t) (settleMs * rate / 1000.0) && sample + 2000 < note.end)
            return true;
    return false;
}

struct Distances
{
    double medianCents, p95Cents;
};

// |output - note| over the judged frames, from the per-frame values.
Distances recordDistances(const SyntheticVoice& voice, const Rendered& r)
{
    std::vector<double> d;
    for (const auto& f : r.frames)
        if (f.voiced && judged(voice, f.endSample))
            d.push_back(std::abs(f.outputCents - f.noteCents));
    return { percentile(d, 0.5), percentile(d, 0.95) };
}

// |measured pitch of the audio - note|, on 2048-sample windows of the judged part of each note.
Distances audioDistances(const SyntheticVoice& voice, const Rendered& r, double transposeCents = 0.0)
{
    std::vector<double> d;
    for (size_t i = 0; i < voice.notes.size(); ++i)
    {
        const auto& note = voice.notes[i];
        const double noteCents = 100.0 * std::round((1200.0 * std::log2(voice.truthHz[note.begin + 1000] / 440.0) + 6900.0
                                                     + transposeCents) / 100.0);
        for (size_t at = note.begin + (size_t) (settleMs * rate / 1000.0); at + 2048 + 2000 < note.end; at += 1024)
        {
            const double hz = measurePitchHz(r.audio.data() + at, 2048, rate, 60.0, 700.0);
            d.push_back(std::abs(centsBetween(hz, hzOf(noteCents))));
        }
    }
    return { percentile(d, 0.5), percentile(d, 0.95) };
}

TEST(CorrectionEvaluation, HeldNotesComeToTheirNote)
{
    const auto voice = offPitchPhrase();
    std::printf("\nHeld notes 12 to 40 cents off (mid voice, 0.5 %% jitter), after the first %.0f ms of each note\n", settleMs);
    std::printf("%-10s %14s %14s %14s %14s %8s %10s\n", "speed ms", "records med", "records p95", "audio med", "audio p95",
                "splices", "step/rms");
    const auto dry = render(voice, 0.0, 0.0, 0.0, 0); // an empty note set: nothing is corrected
    for (const double speed : { 0.0, 20.0, 120.0 })
    {
        const auto r = render(voice, speed, 0.0);
        const auto rec = recordDistances(voice, r);
        const auto aud = audioDistances(voice, r);
        std::printf("%-10.0f %14.2f %14.2f %14.2f %14.2f %8d %10.2f\n", speed, rec.medianCents, rec.p95Cents,
                    aud.medianCents, aud.p95Cents, r.splices, r.largestStepToRms);
        if (speed == 0.0)
        {
            EXPECT_LT(rec.medianCents, 1.0);
            EXPECT_LT(aud.medianCents, 3.0);
            EXPECT_LT(aud.p95Cents, 10.0);
        }
        if (speed == 120.0)
        {
            EXPECT_LT(rec.medianCents, 10.0);
        }
    }
    const auto audDry = audioDistances(voice, dry);
    std::printf("%-10s %14s %14s %14.2f %14.2f %8d %10.2f\n", "uncorrected", "-", "-", audDry.medianCents, audDry.p95Cents,
                dry.splices, dry.largestStepToRms);

    // Transposed, the reader splices every period or two: the steps it leaves
    // must stay within what the voice itself has (read faster, a little more).
    // They are judged over the splices' crossfades: raised, the voice gets
    // back the upper formants the shifter moved away, and its steepest slope
    // outside the splices grows with them.
    for (const double transpose : { 400.0, -400.0 })
    {
        const auto r = render(voice, 0.0, 0.0, transpose);
        const auto aud = audioDistances(voice, r, transpose);
        std::printf("%-10s %14s %14s %14.2f %14.2f %8d %10.2f (in splices %.2f)\n", transpose > 0 ? "0, +4 st" : "0, -4 st",
                    "-", "-", aud.medianCents, aud.p95Cents, r.splices, r.largestStepToRms, r.largestSpliceStepToRms);
        EXPECT_GE(r.splices, 100);
        EXPECT_LT(r.largestSpliceStepToRms, 1.4 * dry.largestStepToRms);
        EXPECT_LT(aud.medianCents, 3.0);
    }
}

TEST(CorrectionEvaluation, VibratoSurvivesAtSpeed40WithHumanize15)
{
    const auto voice = vibratoPhrase();
    const auto r = render(voice, 40.0, 0.15);
    double inLo = 1e9, inHi = -1e9, outLo = 1e9, outHi = -1e9;
    const auto vibratoStart = (size_t) ((0.2 + 0.4 + 0.3) * rate); // past the first 300 ms of vibrato
    for (const auto& f : r.frames)
    {
        if (! f.voiced || f.endSample < vibratoStart || f.endSample + 2000 > voice.signal.size())
            continue;
        inLo = std::min(inLo, f.inputCents);
        inHi = std::max(inHi, f.inputCents);
        outLo = std::min(outLo, f.outputCents);
        outHi = std::max(outHi, f.outputCents);
    }
    const double kept = (outHi - outLo) / (inHi - inLo);
    std::printf("\nVibrato of +-50 cents at 5.5 Hz, speed 40 ms, humanize 15 %%: input depth %.1f cents, output "
                "depth %.1f cents, %.0f %% kept\n\n",
                inHi - inLo, outHi - outLo, 100.0 * kept);
    EXPECT_GT(inHi - inLo, 80.0);
    EXPECT_GT(kept, 0.3);
}

TEST(CorrectionEvaluation, EnvelopeAcrossFourSemitones)
{
    VoiceRecipe recipe;
    recipe.sampleRate = rate;
    recipe.jitterPercent = 0.0;
    recipe.formants = { { 700, 80 }, { 1220, 90 }, { 2600, 120 }, { 3300, 150 } };
    recipe.contour = { { ContourSegment::Kind::silence, 50, 0, 0 }, { ContourSegment::Kind::hold, 1200, 110.0, 0 } };
    const auto voice = renderVoice(recipe);
    std::printf("\nVowel /a/ at 110 Hz moved 4 semitones, formant 0: envelope distance from the input (dB, level-matched)\n");
    std::printf("%-10s %16s %16s %16s\n", "shift", "200 Hz-5 kHz", "200 Hz-3 kHz", "if uncorrected");
    for (const double cents : { 400.0, -400.0 })
    {
        const auto r = render(voice, 0.0, 0.0, cents);
        const Envelope in(voice.signal.data() + 30000, 16384, rate, 16);
        const Envelope out(r.audio.data() + 30000, 16384, rate, 16);
        const auto distance = [&](double scale, double lo, double hi) { return envelopeDistanceDb(in, out, scale, lo, hi); };
        const double shift = std::pow(2.0, cents / 1200.0);
        std::printf("%+-10.0f %16.2f %16.2f %16.2f\n", cents, distance(1.0, 200, 5000), distance(1.0, 200, 3000),
                    distance(shift, 200, 3000));
        EXPECT_LT(distance(1.0, 200, 3000), distance(shift, 200, 3000));
    }
    std::printf("\n");
}

} // namespace
} // namespace rizu::test
