#pragma once

#include <cstddef>
#include <vector>

namespace rizu::cli {

/** One analysis frame of a take, as the tracker and a level meter saw it. */
struct PitchFrame
{
    double pitchCents = 0.0; // the tracker's pitch (MIDI note × 100); 0 where it found none
    double levelDb = -200.0; // RMS of the frame's input, dB full scale
};

/** A note as a musician would write it down from the take. */
struct TranscribedNote
{
    double onsetSeconds = 0.0;
    double offsetSeconds = 0.0;
    int midiNote = 60;
    double centsOff = 0.0;  // the note's sung centre against the equal-tempered note, −50..50
    double peakDb = -200.0; // the loudest frame of the note
};

/** The MIDI velocity of a note as loud as levelDb at its loudest: the
    plug-in's own mapping, −54 dB full scale to 1 and −6 dB to 127. */
int velocityFor(double levelDb);

/** Turns a whole take's pitch track into its sung notes, looking at all of
    it at once as a musician transcribing by ear does, rather than deciding
    frame by frame as the live follower must.

    - Sound: a note sounds where the tracker hears a pitch and the level is
      within reach of the take's loudest; a break of a frame or two in the
      tracking of a held pitch is bridged.
    - Re-attacks: inside a sounding stretch, a dip in level with a rise after
      it starts a new note, so a repeated note sung again is two notes.
    - Pitch: each stretch is cut where its pitch changes level, by the
      partition into steady pieces that fits it best when every change
      costs as much as a short note held a semitone away: vibrato around a
      note, even a note sung nearly a quarter-tone off, stays one piece.
      Pieces too short to be sung notes, or short and moving all through,
      are the voice travelling: at a stretch's start a scoop into the next
      note, at its end a fall from the last, between two notes the glide
      from one to the other, split where the pitch crosses halfway between
      them. Neighbours less than a quarter-tone apart are one note.
    - Each note's pitch is the median of its own frames, leaving out the
      scoops, falls and glides it absorbed; its onset and offset follow the
      level to where the voice starts and stops sounding. */
class NoteTranscriber
{
public:
    /** frameSeconds: the spacing of the frames, the first starting at 0. */
    explicit NoteTranscriber(double frameSeconds);

    std::vector<TranscribedNote> transcribe(const std::vector<PitchFrame>& frames) const;

private:
    struct Piece;
    struct Segment;

    std::vector<Piece> soundingPieces(const std::vector<PitchFrame>& frames) const;
    std::vector<Piece> splitAtReattacks(const Piece& piece, const std::vector<double>& levels) const;
    std::vector<Segment> pitchSegments(const Piece& piece, const std::vector<double>& pitch) const;
    void absorbShortSegments(std::vector<Segment>& segments, const std::vector<double>& pitch) const;

    double frameSeconds;
    int framesOf(double seconds) const;
};

/** Sums a take, block by block, into the RMS level of each analysis frame,
    counting every channel's power equally, as the block driver measures a
    frame's input. */
class FrameLevelMeter
{
public:
    explicit FrameLevelMeter(int frameLength);

    /** Adds numSamples samples; channels[c][i] for c below numChannels. */
    void add(const float* const* channels, int numChannels, int numSamples);

    /** The levels of every frame begun; a frame cut short by the take's end
        is measured over the samples it has. */
    std::vector<double> levelsDb() const;

private:
    int frameLength;
    std::vector<double> energies;
    int filled = 0;
};

} // namespace rizu::cli
