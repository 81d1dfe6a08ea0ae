#pragma once

#include "support/SyntheticVoice.h"

#include <optional>
#include <string>
#include <vector>

namespace rizu::test
{

/** How a note passes to the next one. */
enum class Join
{
    gap,      // silence between them
    legato,   // straight on, the pitch moving in about 40 ms
    glide,    // straight on, the pitch gliding for glideMs, centred on the boundary
    reattack  // straight on, the level dipping and rising again: a fresh attack
};

/** One note as it is meant and sung. */
struct MelodyNote
{
    int midiNote = 60;
    double centsOff = 0.0; // where its centre truly lies against the note
    double lengthMs = 400.0;
    Join join = Join::gap; // to the next note
    double gapMs = 0.0;    // silence after it, for Join::gap
    double glideMs = 0.0;  // for Join::glide
    double scoopCents = 0.0; // after silence: starts this far below its centre...
    double scoopMs = 0.0;    // ...and reaches it this long after its onset
    double fallCents = 0.0;  // before silence: falls this far over its last fallMs
    double fallMs = 0.0;
    double vibratoCents = 0.0; // peak deviation, grows in over the note's first 200 ms
    double vibratoHz = 5.5;
    double levelDb = 0.0; // against the melody's loudest
};

/** A melody and the voice that sings it. */
struct Melody
{
    std::string name;
    VoiceType voice = VoiceType::mid;
    double sampleRate = 44100.0;
    double leadInMs = 300.0;
    double tailMs = 300.0;
    double attackMs = 25.0;
    double releaseMs = 40.0;
    std::optional<double> breathDb; // steady breath noise against the voice
    bool inhales = false;           // an audible breath in every gap of 200 ms or more
    std::vector<MelodyNote> notes;
};

/** A note as a transcription should find it: onset at the attack (or
    where the previous note hands over, halfway through a glide), offset at
    the release's end (or where the next note takes over). */
struct KnownNote
{
    int midiNote = 60;
    double centsOff = 0.0;
    double onsetSeconds = 0.0;
    double offsetSeconds = 0.0;
};

struct SungMelody
{
    SyntheticVoice voice;
    std::vector<KnownNote> notes;
};

/** Renders a melody through renderVoiceTrack with the voice type's formants
    and glottal shape. The same melody always gives the same samples. */
SungMelody sing(const Melody& melody);

/** The evaluation set: melodies with scoops, falls, glides, legato, repeated
    notes, vibrato of 5 to 6 Hz and 30 to 60 cents, notes up to 45 cents off,
    breath, for low, mid and high voices. */
std::vector<Melody> evaluationMelodies();

} // namespace rizu::test
