#include "support/SungMelody.h"

#include <algorithm>
#include <cmath>

namespace rizu::test
{
namespace
{

constexpr double pi = 3.14159265358979323846;

double raisedCosine(double x)
{
    return 0.5 - 0.5 * std::cos(pi * std::clamp(x, 0.0, 1.0));
}

// A quick legato step and the pitch's part in a re-attack, each centred on
// the boundary between the two notes.
constexpr double legatoMs = 40.0;
constexpr double reattackPitchMs = 30.0;
// A re-attack: the level falls to a seventh (-17 dB) over 40 ms and rises
// again over 30 ms, as a singer who stops the note and sings it afresh.
constexpr double reattackDip = 0.14;
constexpr double reattackFallMs = 40.0;
constexpr double reattackRiseMs = 30.0;
// Vibrato grows in after the note's start, as a singer's does.
constexpr double vibratoDelayMs = 50.0;
constexpr double vibratoGrowMs = 200.0;
// A vibrato moves the level a little with the pitch (±0.5 dB at full depth).
constexpr double vibratoLevelDb = 0.5;
// A fall lets the level go by 10 dB before the release ends it.
constexpr double fallLevelDb = 10.0;
// An intake of breath: 150 ms of the breath noise 16 dB up.
constexpr double inhaleMs = 150.0;
constexpr double inhaleGain = 6.0;

struct Timed
{
    const MelodyNote* note;
    double on;  // seconds
    double off; // seconds
    bool afterGap;
};

/** How far into its fall a note is at time s, 0 to 1; 0 for a note without one. */
double fallShare(const Timed& timed, double s)
{
    const auto& note = *timed.note;
    const double intoFall = (s - (timed.off - note.fallMs * 0.001)) * 1000.0;
    if (note.join != Join::gap || note.fallMs <= 0.0 || intoFall <= 0.0)
        return 0.0;
    return std::min(1.0, intoFall / note.fallMs);
}

/** The vibrato's share of its full depth at time s, with its sign: it grows
    in after the onset and dies away through a fall, as the singer lets go. */
double vibratoShare(const Timed& timed, double s)
{
    const auto& note = *timed.note;
    const double tau = s - timed.on;
    if (note.vibratoCents <= 0.0 || tau <= 0.0)
        return 0.0;
    return raisedCosine((tau * 1000.0 - vibratoDelayMs) / vibratoGrowMs) * (1.0 - fallShare(timed, s)) *
           std::sin(2.0 * pi * note.vibratoHz * tau);
}

/** The note's own pitch in cents at time s (which may lie outside it). */
double centsOf(const Timed& timed, double s)
{
    const auto& note = *timed.note;
    double cents = 100.0 * note.midiNote + note.centsOff;
    const double tau = s - timed.on;
    if (note.vibratoCents > 0.0 && tau > 0.0)
        cents += note.vibratoCents * vibratoShare(timed, s);
    if (timed.afterGap && note.scoopMs > 0.0 && tau >= 0.0 && tau * 1000.0 < note.scoopMs)
    {
        const double left = 1.0 - tau * 1000.0 / note.scoopMs;
        cents -= note.scoopCents * left * left;
    }
    const double r = fallShare(timed, s);
    cents -= note.fallCents * r * r;
    return cents;
}

double levelOf(const Timed& timed, double s)
{
    return std::pow(10.0, (timed.note->levelDb + vibratoLevelDb * vibratoShare(timed, s) -
                           fallLevelDb * fallShare(timed, s)) / 20.0);
}

double transitionHalfMs(const MelodyNote& note)
{
    switch (note.join)
    {
        case Join::legato:
            return legatoMs / 2.0;
        case Join::glide:
            return note.glideMs / 2.0;
        case Join::reattack:
            return reattackPitchMs / 2.0;
        case Join::gap:
            break;
    }
    return 0.0;
}

std::uint64_t seedOf(const std::string& name)
{
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (const unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

} // namespace

SungMelody sing(const Melody& melody)
{
    const double rate = melody.sampleRate;
    std::vector<Timed> timed;
    double t = melody.leadInMs * 0.001;
    for (size_t k = 0; k < melody.notes.size(); ++k)
    {
        const auto& note = melody.notes[k];
        const bool afterGap = k == 0 || melody.notes[k - 1].join == Join::gap;
        timed.push_back({ &note, t, t + note.lengthMs * 0.001, afterGap });
        t += note.lengthMs * 0.001 + (note.join == Join::gap ? note.gapMs * 0.001 : 0.0);
    }
    const double lastOff = timed.empty() ? t : timed.back().off;
    const auto length = (std::size_t) std::llround((lastOff + melody.tailMs * 0.001) * rate);

    std::vector<double> f0(length, 0.0);
    std::vector<double> gain(length, 0.0);
    std::vector<double> breathGain(melody.inhales ? length : 0, 1.0);
    size_t k = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double s = (double) i / rate;
        while (k < timed.size() && s >= timed[k].off)
            ++k;
        if (k == timed.size() || s < timed[k].on)
            continue;
        const auto& here = timed[k];
        double cents = centsOf(here, s);
        double level = levelOf(here, s);

        // Handing over to the next note, or taking over from the previous.
        const auto blend = [&](const Timed& from, const Timed& to) {
            const double half = transitionHalfMs(*from.note) * 0.001;
            if (half <= 0.0 || std::abs(s - from.off) > half)
                return;
            const double w = raisedCosine((s - (from.off - half)) / (2.0 * half));
            cents = (1.0 - w) * centsOf(from, s) + w * centsOf(to, s);
            level = (1.0 - w) * levelOf(from, s) + w * levelOf(to, s);
        };
        if (k + 1 < timed.size() && here.note->join != Join::gap)
            blend(here, timed[k + 1]);
        if (k > 0 && timed[k - 1].note->join != Join::gap)
            blend(timed[k - 1], here);

        if (here.afterGap)
            level *= raisedCosine((s - here.on) * 1000.0 / melody.attackMs);
        if (here.note->join == Join::gap || k + 1 == timed.size())
            level *= raisedCosine((here.off - s) * 1000.0 / melody.releaseMs);
        const auto dip = [&](double boundary) {
            const double ms = (s - boundary) * 1000.0;
            if (ms < 0.0 && ms > -reattackFallMs)
                level *= 1.0 - (1.0 - reattackDip) * raisedCosine((ms + reattackFallMs) / reattackFallMs);
            else if (ms >= 0.0 && ms < reattackRiseMs)
                level *= reattackDip + (1.0 - reattackDip) * raisedCosine(ms / reattackRiseMs);
        };
        if (here.note->join == Join::reattack && k + 1 < timed.size())
            dip(here.off);
        if (k > 0 && timed[k - 1].note->join == Join::reattack)
            dip(here.on);

        f0[i] = 440.0 * std::pow(2.0, (cents - 6900.0) / 1200.0);
        gain[i] = level;
    }

    if (melody.inhales)
        for (size_t n = 0; n + 1 < timed.size(); ++n)
        {
            const double gap = timed[n + 1].on - timed[n].off;
            if (timed[n].note->join != Join::gap || gap < 0.2)
                continue;
            const double middle = 0.5 * (timed[n].off + timed[n + 1].on);
            const double half = std::min(inhaleMs * 0.001, gap - 0.1) / 2.0;
            for (auto i = (std::size_t) ((middle - half) * rate); i < (std::size_t) ((middle + half) * rate); ++i)
            {
                const double x = ((double) i / rate - (middle - half)) / (2.0 * half);
                breathGain[i] = 1.0 + (inhaleGain - 1.0) * std::sin(pi * x);
            }
        }

    VoiceRecipe recipe = standardPhrase(melody.voice, rate);
    recipe.contour.clear();
    recipe.breathDb = melody.breathDb;
    recipe.seed = seedOf(melody.name);
    if (melody.inhales && !recipe.breathDb)
        recipe.breathDb = -40.0;

    SungMelody sung;
    sung.voice = renderVoiceTrack(recipe, f0, gain, breathGain);
    for (const auto& note : timed)
        sung.notes.push_back({ note.note->midiNote, note.note->centsOff, note.on, note.off });
    return sung;
}

std::vector<Melody> evaluationMelodies()
{
    std::vector<Melody> set;
    using J = Join;

    // Legato lines with a moderate vibrato, a mid voice a little off.
    {
        Melody m;
        m.name = "legato-mid";
        m.voice = VoiceType::mid;
        m.notes = {
            { 55, 10, 350, J::legato, 0, 0, 0, 0, 0, 0, 35, 5.5, 0 },
            { 57, -15, 300, J::legato, 0, 0, 0, 0, 0, 0, 35, 5.5, 0 },
            { 59, 20, 250, J::legato, 0, 0, 0, 0, 0, 0, 30, 5.5, 0 },
            { 60, -10, 500, J::legato, 0, 0, 0, 0, 0, 0, 40, 5.5, 0 },
            { 62, 25, 300, J::legato, 0, 0, 0, 0, 0, 0, 35, 5.5, 0 },
            { 59, -20, 600, J::gap, 250, 0, 0, 0, 0, 0, 40, 5.5, -2 },
            { 64, 0, 400, J::legato, 0, 0, 0, 0, 0, 0, 40, 5.8, 0 },
            { 62, 15, 250, J::legato, 0, 0, 0, 0, 0, 0, 30, 5.8, 0 },
            { 60, -25, 300, J::legato, 0, 0, 0, 0, 0, 0, 35, 5.8, 0 },
            { 57, 5, 700, J::gap, 0, 0, 0, 0, 0, 0, 45, 5.8, -3 },
        };
        set.push_back(m);
    }
    // Every note after a breath, scooped into and most of them let go with
    // a fall: a low voice.
    {
        Melody m;
        m.name = "scoops-falls-low";
        m.voice = VoiceType::low;
        m.notes = {
            { 45, 10, 450, J::gap, 150, 0, 150, 90, 0, 0, 30, 5.2, 0 },
            { 48, -20, 400, J::gap, 180, 0, 200, 110, 150, 120, 35, 5.2, 0 },
            { 47, 15, 500, J::gap, 140, 0, 120, 70, 250, 150, 40, 5.4, -2 },
            { 43, 0, 450, J::gap, 200, 0, 180, 100, 0, 0, 30, 5.4, 0 },
            { 50, -10, 600, J::gap, 160, 0, 100, 60, 300, 160, 45, 5.6, -1 },
            { 52, 20, 350, J::gap, 150, 0, 200, 120, 120, 100, 30, 5.6, 0 },
            { 48, -15, 700, J::gap, 0, 0, 160, 90, 400, 200, 50, 5.2, -3 },
        };
        set.push_back(m);
    }
    // Glides of two to seven semitones between held notes: a high voice.
    {
        Melody m;
        m.name = "glides-high";
        m.voice = VoiceType::high;
        m.notes = {
            { 67, 0, 450, J::glide, 0, 180, 0, 0, 0, 0, 40, 5.5, 0 },
            { 72, 10, 500, J::glide, 0, 220, 0, 0, 0, 0, 45, 5.5, 0 },
            { 69, -15, 400, J::glide, 0, 150, 0, 0, 0, 0, 40, 5.5, 0 },
            { 76, 20, 550, J::gap, 200, 0, 0, 0, 0, 0, 50, 5.5, -2 },
            { 64, -10, 400, J::glide, 0, 250, 0, 0, 0, 0, 35, 5.8, 0 },
            { 71, 0, 450, J::glide, 0, 160, 0, 0, 0, 0, 40, 5.8, 0 },
            { 69, 15, 350, J::glide, 0, 120, 0, 0, 0, 0, 35, 5.8, 0 },
            { 66, -20, 700, J::gap, 0, 0, 0, 0, 0, 0, 45, 5.8, -2 },
        };
        set.push_back(m);
    }
    // Notes sung again: fresh attacks on a held pitch, and short breaths.
    {
        Melody m;
        m.name = "repeated-mid";
        m.voice = VoiceType::mid;
        m.notes = {
            { 60, 10, 300, J::reattack, 0, 0, 0, 0, 0, 0, 30, 5.5, 0 },
            { 60, 10, 300, J::reattack, 0, 0, 0, 0, 0, 0, 30, 5.5, 0 },
            { 60, 5, 400, J::legato, 0, 0, 0, 0, 0, 0, 35, 5.5, 0 },
            { 62, -15, 300, J::gap, 80, 0, 0, 0, 0, 0, 30, 5.5, 0 },
            { 62, -10, 300, J::gap, 70, 0, 0, 0, 0, 0, 30, 5.5, 0 },
            { 62, -20, 450, J::reattack, 0, 0, 0, 0, 0, 0, 40, 5.5, 0 },
            { 64, 20, 350, J::reattack, 0, 0, 0, 0, 0, 0, 35, 5.5, 0 },
            { 64, 15, 350, J::reattack, 0, 0, 0, 0, 0, 0, 35, 5.5, -2 },
            { 64, 20, 500, J::gap, 90, 0, 0, 0, 0, 0, 40, 5.5, -2 },
            { 64, 10, 600, J::gap, 0, 0, 0, 0, 0, 0, 45, 5.5, -3 },
        };
        set.push_back(m);
    }
    // Notes sung 30 to 45 cents off with a wide vibrato, which the live
    // follower flips between neighbours: a mid voice.
    {
        Melody m;
        m.name = "wide-vibrato-off-mid";
        m.voice = VoiceType::mid;
        m.notes = {
            { 57, -40, 600, J::legato, 0, 0, 0, 0, 0, 0, 55, 5.2, 0 },
            { 59, -35, 500, J::legato, 0, 0, 0, 0, 0, 0, 50, 5.6, 0 },
            { 60, -45, 700, J::gap, 200, 0, 0, 0, 0, 0, 60, 5.8, 0 },
            { 62, 45, 500, J::legato, 0, 0, 0, 0, 0, 0, 45, 6.0, 0 },
            { 64, -35, 600, J::legato, 0, 0, 0, 0, 0, 0, 60, 5.0, 0 },
            { 62, 40, 550, J::gap, 180, 0, 0, 0, 0, 0, 50, 5.5, 0 },
            { 59, -30, 800, J::gap, 0, 0, 0, 0, 0, 0, 60, 5.5, 0 },
        };
        set.push_back(m);
    }
    // The same trouble higher up.
    {
        Melody m;
        m.name = "wide-vibrato-off-high";
        m.voice = VoiceType::high;
        m.notes = {
            { 72, 40, 600, J::legato, 0, 0, 0, 0, 0, 0, 60, 5.5, 0 },
            { 74, -45, 550, J::legato, 0, 0, 0, 0, 0, 0, 50, 6.0, 0 },
            { 76, 30, 700, J::gap, 200, 0, 0, 0, 0, 0, 55, 5.2, 0 },
            { 71, -40, 500, J::glide, 0, 180, 0, 0, 0, 0, 45, 5.8, 0 },
            { 67, 45, 650, J::legato, 0, 0, 0, 0, 0, 0, 60, 5.0, 0 },
            { 69, -30, 800, J::gap, 0, 0, 0, 0, 0, 0, 50, 5.5, 0 },
        };
        set.push_back(m);
    }
    // A breathy low voice that breathes in audibly between phrases.
    {
        Melody m;
        m.name = "breathy-low";
        m.voice = VoiceType::low;
        m.breathDb = -22.0;
        m.inhales = true;
        m.notes = {
            { 48, 15, 450, J::legato, 0, 0, 0, 0, 0, 0, 35, 5.5, 0 },
            { 50, -10, 400, J::legato, 0, 0, 0, 0, 0, 0, 40, 5.5, 0 },
            { 52, 20, 600, J::gap, 350, 0, 0, 0, 150, 120, 40, 5.5, -2 },
            { 45, -25, 500, J::glide, 0, 200, 120, 80, 0, 0, 35, 5.3, 0 },
            { 52, 10, 500, J::reattack, 0, 0, 0, 0, 0, 0, 40, 5.3, 0 },
            { 52, 5, 550, J::gap, 400, 0, 0, 0, 0, 0, 45, 5.3, -2 },
            { 47, -15, 400, J::legato, 0, 0, 150, 100, 0, 0, 30, 5.8, 0 },
            { 45, 25, 700, J::gap, 0, 0, 0, 0, 250, 150, 45, 5.8, -3 },
        };
        set.push_back(m);
    }
    // Everything at once, a high voice at 48 kHz.
    {
        Melody m;
        m.name = "mixed-high-48k";
        m.voice = VoiceType::high;
        m.sampleRate = 48000.0;
        m.breathDb = -30.0;
        m.inhales = true;
        m.notes = {
            { 69, 20, 400, J::legato, 0, 0, 150, 80, 0, 0, 40, 5.5, 0 },
            { 71, -30, 350, J::glide, 0, 160, 0, 0, 0, 0, 45, 5.5, 0 },
            { 76, 10, 500, J::reattack, 0, 0, 0, 0, 0, 0, 50, 5.5, 0 },
            { 76, 15, 400, J::gap, 250, 0, 0, 0, 200, 120, 50, 5.5, -2 },
            { 74, -40, 450, J::legato, 0, 0, 120, 70, 0, 0, 55, 6.0, 0 },
            { 72, 35, 500, J::gap, 120, 0, 0, 0, 0, 0, 40, 6.0, 0 },
            { 72, 30, 300, J::legato, 0, 0, 0, 0, 0, 0, 30, 5.2, 0 },
            { 67, -20, 800, J::gap, 0, 0, 0, 0, 300, 180, 55, 5.2, -3 },
        };
        set.push_back(m);
    }
    // Everything at once, a mid voice at 48 kHz.
    {
        Melody m;
        m.name = "mixed-mid-48k";
        m.voice = VoiceType::mid;
        m.sampleRate = 48000.0;
        m.breathDb = -26.0;
        m.notes = {
            { 52, -30, 400, J::glide, 0, 200, 200, 100, 0, 0, 40, 5.4, 0 },
            { 57, 25, 450, J::legato, 0, 0, 0, 0, 0, 0, 50, 5.4, 0 },
            { 55, -45, 500, J::reattack, 0, 0, 0, 0, 0, 0, 45, 5.4, 0 },
            { 55, -35, 600, J::gap, 200, 0, 0, 0, 200, 150, 55, 5.4, -2 },
            { 60, 40, 400, J::glide, 0, 250, 150, 90, 0, 0, 40, 5.9, 0 },
            { 64, -20, 500, J::legato, 0, 0, 0, 0, 0, 0, 45, 5.9, 0 },
            { 62, 30, 350, J::legato, 0, 0, 0, 0, 0, 0, 35, 5.9, 0 },
            { 60, 0, 900, J::gap, 0, 0, 0, 0, 300, 200, 60, 5.9, -3 },
        };
        set.push_back(m);
    }
    // Quicker notes (180 to 300 ms), a low voice with a wide vibrato sung off.
    {
        Melody m;
        m.name = "quick-low";
        m.voice = VoiceType::low;
        m.notes = {
            { 43, 20, 250, J::legato, 0, 0, 0, 0, 0, 0, 30, 5.5, 0 },
            { 45, -30, 200, J::legato, 0, 0, 0, 0, 0, 0, 30, 5.5, 0 },
            { 47, 10, 180, J::legato, 0, 0, 0, 0, 0, 0, 20, 5.5, 0 },
            { 48, 40, 300, J::reattack, 0, 0, 0, 0, 0, 0, 45, 5.5, 0 },
            { 48, 35, 250, J::legato, 0, 0, 0, 0, 0, 0, 40, 5.5, 0 },
            { 50, -40, 220, J::glide, 0, 120, 0, 0, 0, 0, 35, 5.5, 0 },
            { 45, 0, 600, J::gap, 150, 0, 0, 0, 200, 150, 55, 5.1, -2 },
            { 47, -45, 300, J::legato, 0, 0, 120, 70, 0, 0, 50, 6.0, 0 },
            { 45, 30, 200, J::legato, 0, 0, 0, 0, 0, 0, 40, 6.0, 0 },
            { 43, -20, 700, J::gap, 0, 0, 0, 0, 0, 0, 55, 6.0, -3 },
        };
        set.push_back(m);
    }
    // Repeated notes and scoops up high.
    {
        Melody m;
        m.name = "repeated-scoops-high";
        m.voice = VoiceType::high;
        m.breathDb = -28.0;
        m.notes = {
            { 74, -25, 350, J::reattack, 0, 0, 150, 90, 0, 0, 40, 5.6, 0 },
            { 74, -20, 350, J::reattack, 0, 0, 0, 0, 0, 0, 40, 5.6, 0 },
            { 74, -30, 500, J::gap, 100, 0, 0, 0, 0, 0, 50, 5.6, -1 },
            { 76, 35, 400, J::gap, 90, 0, 180, 110, 0, 0, 45, 5.3, 0 },
            { 76, 40, 450, J::legato, 0, 0, 120, 80, 0, 0, 55, 5.3, 0 },
            { 78, -40, 400, J::glide, 0, 200, 0, 0, 0, 0, 45, 5.3, -1 },
            { 72, 20, 600, J::gap, 0, 0, 0, 0, 250, 180, 60, 5.8, -2 },
        };
        set.push_back(m);
    }
    return set;
}

} // namespace rizu::test
