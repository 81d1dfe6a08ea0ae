#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rizu::test
{

/** One stretch of the F0 contour. A note is a run of stretches between
    silences; a stretch whose start differs from where the previous one ended
    is a leap inside the note (an octave jump, say). */
struct ContourSegment
{
    enum class Kind
    {
        silence,
        hold,    // steady at startHz
        vibrato, // sine around startHz; ends its note, as its phase does not return to the centre
        slide    // linear in cents from startHz to endHz
    };

    Kind kind = Kind::silence;
    double durationMs = 0.0;
    double startHz = 0.0;
    double endHz = 0.0;
};

/** A two-pole vocal tract resonance. */
struct Formant
{
    double centreHz;
    double bandwidthHz;
};

/** Everything that shapes one rendered phrase. */
struct VoiceRecipe
{
    double sampleRate = 44100.0;
    std::vector<ContourSegment> contour;
    std::vector<Formant> formants;

    double vibratoCents = 50.0; // peak deviation
    double vibratoHz = 5.5;
    double jitterPercent = 0.5; // mean |difference of neighbouring periods| / mean period
    double riseFraction = 0.40; // glottal opening, as a fraction of the period
    double fallFraction = 0.16; // glottal closing
    double attackMs = 10.0;
    double releaseMs = 15.0;
    double voiceRmsDb = -20.0;             // over the sounding samples, dB full scale
    std::optional<double> breathDb;        // breath noise RMS relative to the voice RMS
    double breathLowHz = 300.0;            // breath noise band
    double breathHighHz = 5000.0;
    std::uint64_t seed = 1;
};

/** A span of samples, begin inclusive, end exclusive. */
struct SampleSpan
{
    std::size_t begin;
    std::size_t end;
};

/** A rendered phrase and what it truly holds, sample by sample. */
struct SyntheticVoice
{
    double sampleRate = 44100.0;
    std::vector<float> signal;   // voice plus breath
    std::vector<float> breath;   // the breath noise alone, empty without it
    std::vector<float> truthHz;  // nominal F0, 0 where no note sounds
    std::vector<SampleSpan> notes;     // each begins after silence (an onset)
    std::vector<std::size_t> leaps;    // abrupt F0 changes inside a note
    std::vector<SampleSpan> heldSpans; // hold and vibrato stretches

    double seconds() const { return (double) signal.size() / sampleRate; }
};

/** Renders Rosenberg glottal pulses, whose period follows the contour sample
    by sample with a little jitter, through the formant cascade, adds the breath
    noise, and records the truth. The same recipe always gives the same samples. */
SyntheticVoice renderVoice(const VoiceRecipe& recipe);

/** A voice whose F0 and loudness are given sample by sample, for contours the
    segments above cannot say (vibrato running through a glide, a re-attack
    in a held pitch). f0Hz is 0 where the voice is silent; each run of
    sounding samples is a note of the result, sounded at gain (0..1, its
    RMS over the sounding samples set by the recipe's voiceRmsDb). The
    recipe's source, tract, jitter and breath apply; its contour, attack and
    release do not. breathGain, when not empty, scales the breath noise
    sample by sample (an intake of breath between phrases). */
SyntheticVoice renderVoiceTrack(const VoiceRecipe& recipe, const std::vector<double>& f0Hz,
                                const std::vector<double>& gain, const std::vector<double>& breathGain = {});

enum class VoiceType
{
    low,  // 80..200 Hz, sung in the Low range
    mid,  // 130..450 Hz, Mid range
    high  // 250..900 Hz, High range
};

/** The voice range setting a voice type is sung with. */
struct VoiceRange
{
    double lowHz;
    double highHz;
};

VoiceRange rangeFor(VoiceType voice);
std::string nameOf(VoiceType voice);

/** The standard phrase of a voice type: five notes after silence, held notes
    with vibrato, a slide up, a slide down, and an octave jump inside a note. */
VoiceRecipe standardPhrase(VoiceType voice, double sampleRate);

/** A mid voice on an open /a/ whose second harmonic sits on the first formant,
    so that its fundamental is weak: held notes and a slide between 350 and
    400 Hz, sung in the Mid range. */
VoiceRecipe weakFundamentalPhrase(double sampleRate);

} // namespace rizu::test
