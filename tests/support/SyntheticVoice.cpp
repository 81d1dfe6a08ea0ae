#include "support/SyntheticVoice.h"

#include <algorithm>
#include <cmath>

namespace rizu::test
{
namespace
{

constexpr double pi = 3.14159265358979323846;

/** splitmix64 with Box-Muller: the same numbers on every compiler and
    library, which std::normal_distribution does not promise. */
class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    double uniform()
    {
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return ((double) (z >> 11) + 0.5) / 9007199254740992.0; // (0, 1)
    }

    double normal()
    {
        const double radius = std::sqrt(-2.0 * std::log(uniform()));
        return radius * std::cos(2.0 * pi * uniform());
    }

private:
    std::uint64_t state;
};

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1 = 0, s2 = 0;

    double run(double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    // Cookbook Butterworth (Q = 1/sqrt 2) sections.
    static Biquad lowPass(double hz, double rate) { return make(hz, rate, false); }
    static Biquad highPass(double hz, double rate) { return make(hz, rate, true); }

    static Biquad make(double hz, double rate, bool high)
    {
        const double w0 = 2.0 * pi * hz / rate;
        const double cosW = std::cos(w0);
        const double alpha = std::sin(w0) / std::sqrt(2.0);
        const double norm = 1.0 + alpha;
        Biquad q;
        q.b0 = q.b2 = (high ? (1.0 + cosW) : (1.0 - cosW)) / 2.0 / norm;
        q.b1 = (high ? -(1.0 + cosW) : (1.0 - cosW)) / norm;
        q.a1 = -2.0 * cosW / norm;
        q.a2 = (1.0 - alpha) / norm;
        return q;
    }
};

/** A formant as a two-pole resonator with unit gain at DC, so that a cascade
    boosts the formant regions but never weakens the fundamental below F1. */
struct Resonator
{
    double a = 1, b = 0, c = 0;
    double y1 = 0, y2 = 0;

    Resonator(const Formant& formant, double rate)
    {
        const double t = 1.0 / rate;
        c = -std::exp(-2.0 * pi * formant.bandwidthHz * t);
        b = 2.0 * std::exp(-pi * formant.bandwidthHz * t) * std::cos(2.0 * pi * formant.centreHz * t);
        a = 1.0 - b - c;
    }

    double run(double x)
    {
        const double y = a * x + b * y1 + c * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** Rosenberg glottal flow over one period, phase in [0, 1): a half-cosine
    opening, a quarter-cosine closing, then closed. */
double glottalFlow(double phase, double rise, double fall)
{
    if (phase < rise)
        return 0.5 * (1.0 - std::cos(pi * phase / rise));
    if (phase < rise + fall)
        return std::cos(0.5 * pi * (phase - rise) / fall);
    return 0.0;
}

double raisedCosine(double x)
{
    return 0.5 - 0.5 * std::cos(pi * std::clamp(x, 0.0, 1.0));
}

double endPitchHz(const ContourSegment& segment)
{
    return segment.kind == ContourSegment::Kind::slide ? segment.endHz : segment.startHz;
}

double rms(const std::vector<double>& x, const std::vector<float>& mask)
{
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        if (mask.empty() || mask[i] > 0.0f)
        {
            sum += x[i] * x[i];
            ++n;
        }
    }
    return n > 0 ? std::sqrt(sum / (double) n) : 0.0;
}

/** The sound of a voice whose F0 (out.truthHz) and notes are known, at the
    given loudness sample by sample: glottal pulses through the formant
    cascade, scaled to the recipe's level, and the breath noise, scaled
    sample by sample by breathGain when it is not empty. */
void sound(const VoiceRecipe& recipe, const std::vector<double>& gain, const std::vector<double>& breathGain,
           SyntheticVoice& out)
{
    const double rate = recipe.sampleRate;
    const std::size_t length = out.truthHz.size();

    // Glottal source. Each period draws its own length error: with independent
    // Gaussian errors of deviation sigma, neighbouring periods differ by
    // 2 sigma / sqrt(pi) on average, which is what jitterPercent names. The
    // error lengthens or shortens the closed phase only, so that the intervals
    // between glottal closures, where the tract is excited and which any
    // measurement of the signal sees, carry the whole error; stretching the
    // whole pulse instead would move the closure by only part of it and leave
    // a milder jitter than the recipe names.
    Random random(recipe.seed);
    const double sigma = recipe.jitterPercent * 0.01 * std::sqrt(pi) / 2.0;
    const double openFraction = std::min(recipe.riseFraction + recipe.fallFraction, 0.9);
    const auto drawClosedStretch = [&] {
        const double periodError = sigma * std::clamp(random.normal(), -3.0, 3.0);
        return 1.0 + periodError / (1.0 - openFraction);
    };
    std::vector<double> flow(length, 0.0);
    for (const auto& note : out.notes)
    {
        double phase = 0.0;
        double closedStretch = drawClosedStretch();
        for (std::size_t i = note.begin; i < note.end; ++i)
        {
            flow[i] = gain[i] * glottalFlow(phase, recipe.riseFraction, recipe.fallFraction);
            phase += out.truthHz[i] / (rate * (phase < openFraction ? 1.0 : closedStretch));
            if (phase >= 1.0)
            {
                phase -= 1.0;
                closedStretch = drawClosedStretch();
            }
        }
    }

    // Vocal tract, then lip radiation as a first difference. The difference
    // comes after the sampling so that the pulse's aliases stay at the flow's
    // own steep spectral fall.
    std::vector<Resonator> tract;
    for (const auto& formant : recipe.formants)
        tract.emplace_back(formant, rate);
    std::vector<double> voice(length, 0.0);
    double previous = 0.0;
    for (std::size_t i = 0; i < length; ++i)
    {
        double y = flow[i];
        for (auto& resonator : tract)
            y = resonator.run(y);
        voice[i] = y - previous;
        previous = y;
    }

    const double voiceRms = std::pow(10.0, recipe.voiceRmsDb / 20.0);
    const double voiceScale = voiceRms / std::max(rms(voice, out.truthHz), 1e-30);
    out.signal.resize(length);
    for (std::size_t i = 0; i < length; ++i)
        out.signal[i] = (float) (voice[i] * voiceScale);

    if (recipe.breathDb)
    {
        auto highPass = Biquad::highPass(recipe.breathLowHz, rate);
        auto lowPass = Biquad::lowPass(recipe.breathHighHz, rate);
        std::vector<double> noise(length);
        for (auto& x : noise)
            x = lowPass.run(highPass.run(random.normal()));
        const double breathScale = voiceRms * std::pow(10.0, *recipe.breathDb / 20.0) / std::max(rms(noise, {}), 1e-30);
        out.breath.resize(length);
        for (std::size_t i = 0; i < length; ++i)
        {
            out.breath[i] = (float) (noise[i] * breathScale * (breathGain.empty() ? 1.0 : breathGain[i]));
            out.signal[i] += out.breath[i];
        }
    }
}

} // namespace

SyntheticVoice renderVoice(const VoiceRecipe& recipe)
{
    using Kind = ContourSegment::Kind;
    const double rate = recipe.sampleRate;

    SyntheticVoice out;
    out.sampleRate = rate;

    // Segment boundaries from the running total of durations, so rounding never accumulates.
    std::vector<std::size_t> bounds { 0 };
    double totalMs = 0.0;
    for (const auto& segment : recipe.contour)
    {
        totalMs += segment.durationMs;
        bounds.push_back((std::size_t) std::llround(totalMs * 0.001 * rate));
    }
    const std::size_t length = bounds.back();
    out.truthHz.assign(length, 0.0f);

    // The nominal contour, the notes, the leaps and the held stretches.
    for (std::size_t s = 0; s < recipe.contour.size(); ++s)
    {
        const auto& segment = recipe.contour[s];
        const std::size_t begin = bounds[s];
        const std::size_t end = bounds[s + 1];
        if (segment.kind == Kind::silence || begin == end)
            continue;

        const bool afterSilence = out.notes.empty() || recipe.contour[s - 1].kind == Kind::silence;
        if (afterSilence)
            out.notes.push_back({ begin, end });
        else
        {
            out.notes.back().end = end;
            const double stepCents = 1200.0 * std::log2(segment.startHz / endPitchHz(recipe.contour[s - 1]));
            if (std::abs(stepCents) > 50.0)
                out.leaps.push_back(begin);
        }
        if (segment.kind == Kind::hold || segment.kind == Kind::vibrato)
            out.heldSpans.push_back({ begin, end });

        const double span = (double) (end - begin);
        for (std::size_t i = begin; i < end; ++i)
        {
            const double t = (double) (i - begin);
            double hz = segment.startHz;
            if (segment.kind == Kind::vibrato)
                hz *= std::pow(2.0, recipe.vibratoCents / 1200.0 * std::sin(2.0 * pi * recipe.vibratoHz * t / rate));
            else if (segment.kind == Kind::slide)
                hz *= std::pow(segment.endHz / segment.startHz, t / span);
            out.truthHz[i] = (float) hz;
        }
    }

    // The loudness of each note: its attack and its release.
    std::vector<double> gain(length, 0.0);
    for (const auto& note : out.notes)
    {
        const double attack = std::max(1.0, recipe.attackMs * 0.001 * rate);
        const double release = std::max(1.0, recipe.releaseMs * 0.001 * rate);
        for (std::size_t i = note.begin; i < note.end; ++i)
            gain[i] = raisedCosine((double) (i - note.begin) / attack) * raisedCosine((double) (note.end - i) / release);
    }
    sound(recipe, gain, {}, out);
    return out;
}

SyntheticVoice renderVoiceTrack(const VoiceRecipe& recipe, const std::vector<double>& f0Hz,
                                const std::vector<double>& gain, const std::vector<double>& breathGain)
{
    SyntheticVoice out;
    out.sampleRate = recipe.sampleRate;
    out.truthHz.assign(f0Hz.size(), 0.0f);
    for (std::size_t i = 0; i < f0Hz.size(); ++i)
    {
        if (!(f0Hz[i] > 0.0))
            continue;
        out.truthHz[i] = (float) f0Hz[i];
        if (i == 0 || !(f0Hz[i - 1] > 0.0))
            out.notes.push_back({ i, i + 1 });
        out.notes.back().end = i + 1;
    }
    std::vector<double> loudness(f0Hz.size(), 0.0);
    for (std::size_t i = 0; i < std::min(f0Hz.size(), gain.size()); ++i)
        loudness[i] = out.truthHz[i] > 0.0f ? gain[i] : 0.0;
    std::vector<double> breathing = breathGain;
    if (!breathing.empty())
        breathing.resize(f0Hz.size(), 1.0);
    sound(recipe, loudness, breathing, out);
    return out;
}

VoiceRange rangeFor(VoiceType voice)
{
    switch (voice)
    {
        case VoiceType::low:
            return { 55.0, 600.0 };
        case VoiceType::mid:
            return { 75.0, 900.0 };
        case VoiceType::high:
            return { 110.0, 1300.0 };
    }
    return { 75.0, 900.0 };
}

std::string nameOf(VoiceType voice)
{
    switch (voice)
    {
        case VoiceType::low:
            return "low";
        case VoiceType::mid:
            return "mid";
        case VoiceType::high:
            return "high";
    }
    return "?";
}

VoiceRecipe standardPhrase(VoiceType voice, double sampleRate)
{
    // The pitches of the one phrase shape every voice sings, chosen off the
    // equal-tempered grid so that the periods fall on no whole sample count.
    // Vibrato around the lowest and highest stays inside the voice's span.
    // Both slides move 2.8 cents per millisecond (five semitones up in 180 ms,
    // seven down in 250 ms), a quick legato slide well inside what a singer
    // can do; a semitone in a few milliseconds would be a leap, not a slide.
    struct Pitches
    {
        double first, slideFrom, slideTo, leapFrom, fallFrom, fallTo, top;
    };
    Pitches p {};
    VoiceRecipe recipe;
    recipe.sampleRate = sampleRate;
    switch (voice)
    {
        case VoiceType::low:
            p = { 98.7, 130.2, 174.0, 84.3, 123.7, 82.6, 190.5 };
            // Bass-baritone /a/.
            recipe.formants = { { 700, 80 }, { 1220, 90 }, { 2600, 120 }, { 3300, 150 }, { 3750, 200 } };
            break;
        case VoiceType::mid:
            p = { 164.1, 221.7, 296.3, 187.2, 204.4, 136.4, 437.0 };
            recipe.formants = { { 750, 90 }, { 1250, 100 }, { 2700, 130 }, { 3500, 180 } };
            break;
        case VoiceType::high:
            p = { 311.4, 402.3, 537.6, 436.1, 391.3, 261.2, 733.9 };
            // Soprano /a/; a higher voice opens its folds for longer.
            recipe.formants = { { 850, 100 }, { 1350, 110 }, { 2800, 150 }, { 3900, 200 } };
            recipe.riseFraction = 0.50;
            recipe.fallFraction = 0.20;
            break;
    }

    using Kind = ContourSegment::Kind;
    recipe.contour = {
        { Kind::silence, 200, 0, 0 },
        { Kind::hold, 350, p.first, 0 },
        { Kind::vibrato, 550, p.first, 0 },
        { Kind::silence, 150, 0, 0 },
        { Kind::hold, 300, p.slideFrom, 0 },
        { Kind::slide, 180, p.slideFrom, p.slideTo },
        { Kind::hold, 250, p.slideTo, 0 },
        { Kind::vibrato, 400, p.slideTo, 0 },
        { Kind::silence, 120, 0, 0 },
        { Kind::hold, 350, p.leapFrom, 0 },
        { Kind::hold, 400, 2.0 * p.leapFrom, 0 },
        { Kind::vibrato, 400, 2.0 * p.leapFrom, 0 },
        { Kind::silence, 150, 0, 0 },
        { Kind::hold, 300, p.fallFrom, 0 },
        { Kind::slide, 250, p.fallFrom, p.fallTo },
        { Kind::vibrato, 450, p.fallTo, 0 },
        { Kind::silence, 150, 0, 0 },
        { Kind::hold, 250, p.top, 0 },
        { Kind::vibrato, 300, p.top, 0 },
        { Kind::silence, 200, 0, 0 },
    };
    recipe.seed = 0x5eed0000u + (std::uint64_t) voice * 977u + (std::uint64_t) sampleRate;
    return recipe;
}

VoiceRecipe weakFundamentalPhrase(double sampleRate)
{
    VoiceRecipe recipe;
    recipe.sampleRate = sampleRate;
    // An open /a/ with F1 at 730 Hz: every note's second harmonic (700 to
    // 790 Hz) lies on it, and the fundamental 14 to 20 dB under it.
    recipe.formants = { { 730, 90 }, { 1090, 110 }, { 2440, 170 }, { 3400, 250 } };
    recipe.jitterPercent = 0.0;
    recipe.vibratoCents = 12.0;
    using Kind = ContourSegment::Kind;
    recipe.contour = {
        { Kind::silence, 200, 0, 0 },
        { Kind::hold, 300, 386.6, 0 },
        { Kind::vibrato, 400, 386.6, 0 },
        { Kind::silence, 150, 0, 0 },
        { Kind::hold, 250, 352.3, 0 },
        { Kind::slide, 200, 352.3, 396.1 },
        { Kind::vibrato, 450, 396.1, 0 },
        { Kind::silence, 150, 0, 0 },
        { Kind::hold, 300, 369.4, 0 },
        { Kind::vibrato, 350, 369.4, 0 },
        { Kind::silence, 200, 0, 0 },
    };
    recipe.seed = 0x5eed1000u + (std::uint64_t) sampleRate;
    return recipe;
}

} // namespace rizu::test
