#include "NoteTranscriber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rizu::cli {

namespace {

// What counts as sounding: a pitch, at a level no more than this far below
// the take's loudest frame, and never below the floor (room noise).
constexpr double soundingRangeDb = 40.0;
constexpr double levelFloorDb = -65.0;

// A break in the tracking this short, inside a held pitch, is bridged.
constexpr double bridgedBreakSeconds = 0.014;
constexpr double bridgedStepCents = 150.0;

// Anything shorter than this is not a note of its own.
constexpr double shortestSoundSeconds = 0.04;

// A re-attack: the level dips this far under the note before and the note
// after it, both looked for within reattackReachSeconds; two re-attacks
// are at least reattackSpacingSeconds apart.
constexpr double reattackDipDb = 6.0;
constexpr double reattackReachSeconds = 0.15;
constexpr double reattackSpacingSeconds = 0.08;

// What a change of pitch costs the partitioning, in squared cents. Cutting
// a vibrato into its half cycles saves about 22 000 a cut at 5 Hz and 60
// cents; a step of 85 cents between notes of 150 and 500 ms saves 130 000.
constexpr double changeCost = 60000.0;

// A piece of the path shorter than this is the voice on its way somewhere
// (scoop, glide, fall), not a sung note.
constexpr double shortestNoteSeconds = 0.1;

// A piece up to this long that moves this far across its length is travel
// too: a slow scoop, a long fall, the middle of a slow glide.
constexpr double longestTravelSeconds = 0.2;
constexpr double travelCents = 80.0;

// Two neighbouring pieces whose centres lie closer than this are one note,
// cut in two where a wide vibrato crossed the quarter-tone between the note
// and its neighbour.
constexpr double sameNoteCents = 50.0;

// A note's end this far from its median is the tail of a glide or scoop
// (further than a vibrato reaches); it is left out of the note's centre
// until the pitch comes within steadyCents of it.
constexpr double tailCents = 90.0;
constexpr double steadyCents = 25.0;

// One cycle of a 5.5 Hz vibrato: averaging over it leaves a tenth of a
// vibrato of 5 or 6 Hz.
constexpr double vibratoCycleSeconds = 0.18;

// A frame an octave away from the median of its neighbourhood is the
// tracker on the wrong period.
constexpr double octaveCheckSeconds = 0.1;
constexpr double octaveToleranceCents = 120.0;

// Onsets and offsets: the voice sounds where its level is within this many
// dB of the note's median level, looked for within edgeReachSeconds beyond
// the frames the tracker voiced.
constexpr double edgeRangeDb = 30.0;
constexpr double edgeReachSeconds = 0.04;

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + (std::ptrdiff_t)(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    const double upper = *middle;
    return 0.5 * (upper + *std::max_element(values.begin(), middle));
}

double powerOf(double db)
{
    return std::pow(10.0, db / 10.0);
}

double dbOf(double power)
{
    return 10.0 * std::log10(power + 1e-20);
}

} // namespace

int velocityFor(double levelDb)
{
    const double v = 1.0 + 126.0 * (levelDb + 54.0) / 48.0;
    return (int) std::clamp(std::lround(v), 1L, 127L);
}

/** A run of frames [begin, end) that sounds as one stretch. */
struct NoteTranscriber::Piece
{
    int begin = 0;
    int end = 0;
    bool startsAtReattack = false;
    bool endsAtReattack = false;
};

/** A run of frames [begin, end) at one steady pitch; transition frames
    were absorbed from a scoop, glide or fall and do not count toward its
    pitch. */
struct NoteTranscriber::Segment
{
    int begin = 0;
    int end = 0;
    std::vector<bool> transition;
    double centre = 0.0;

    int length() const { return end - begin; }
};

NoteTranscriber::NoteTranscriber(double secondsPerFrame) : frameSeconds(secondsPerFrame) {}

int NoteTranscriber::framesOf(double seconds) const
{
    return std::max(1, (int) std::lround(seconds / frameSeconds));
}

std::vector<NoteTranscriber::Piece> NoteTranscriber::soundingPieces(const std::vector<PitchFrame>& frames) const
{
    double loudest = -200.0;
    for (const auto& frame : frames)
        if (frame.pitchCents > 0.0)
            loudest = std::max(loudest, frame.levelDb);
    const double floorDb = std::max(levelFloorDb, loudest - soundingRangeDb);
    const auto sounding = [&](int i) {
        return frames[(size_t) i].pitchCents > 0.0 && frames[(size_t) i].levelDb >= floorDb;
    };

    std::vector<Piece> pieces;
    const int count = (int) frames.size();
    const int longestBridge = framesOf(bridgedBreakSeconds);
    for (int i = 0; i < count;)
    {
        if (!sounding(i))
        {
            ++i;
            continue;
        }
        Piece piece;
        piece.begin = i;
        int last = i;
        for (int j = i + 1; j < count; ++j)
        {
            if (sounding(j))
            {
                const bool bridged =
                    j - last - 1 <= longestBridge &&
                    std::abs(frames[(size_t) j].pitchCents - frames[(size_t) last].pitchCents) <= bridgedStepCents;
                if (j != last + 1 && !bridged)
                    break;
                last = j;
            }
            else if (j - last > longestBridge || frames[(size_t) j].levelDb < floorDb)
                break;
        }
        piece.end = last + 1;
        if (piece.end - piece.begin >= framesOf(shortestSoundSeconds))
            pieces.push_back(piece);
        i = last + 1;
    }
    return pieces;
}

std::vector<NoteTranscriber::Piece> NoteTranscriber::splitAtReattacks(const Piece& piece,
                                                                      const std::vector<double>& levels) const
{
    // The level smoothed over three frames, so that one frame's dip between
    // two glottal pulses of a low voice is no re-attack.
    std::vector<double> smooth((size_t) (piece.end - piece.begin));
    for (int i = piece.begin; i < piece.end; ++i)
    {
        double power = 0.0;
        int n = 0;
        for (int j = std::max(piece.begin, i - 1); j <= std::min(piece.end - 1, i + 1); ++j, ++n)
            power += powerOf(levels[(size_t) j]);
        smooth[(size_t) (i - piece.begin)] = dbOf(power / n);
    }

    struct Dip
    {
        int frame;
        double depth;
    };
    std::vector<Dip> dips;
    const int reach = framesOf(reattackReachSeconds);
    const int margin = framesOf(shortestSoundSeconds);
    const int length = piece.end - piece.begin;
    for (int k = margin; k < length - margin; ++k)
    {
        const double here = smooth[(size_t) k];
        if (here > smooth[(size_t) (k - 1)] || here > smooth[(size_t) (k + 1)])
            continue;
        double before = here;
        double after = here;
        for (int j = std::max(0, k - reach); j < k; ++j)
            before = std::max(before, smooth[(size_t) j]);
        for (int j = k + 1; j <= std::min(length - 1, k + reach); ++j)
            after = std::max(after, smooth[(size_t) j]);
        const double depth = std::min(before, after) - here;
        if (depth >= reattackDipDb)
            dips.push_back({k, depth});
    }
    std::sort(dips.begin(), dips.end(), [](const Dip& a, const Dip& b) { return a.depth > b.depth; });
    std::vector<int> cuts;
    const int spacing = framesOf(reattackSpacingSeconds);
    for (const auto& dip : dips)
        if (std::all_of(cuts.begin(), cuts.end(), [&](int cut) { return std::abs(cut - dip.frame) >= spacing; }))
            cuts.push_back(dip.frame);
    std::sort(cuts.begin(), cuts.end());

    std::vector<Piece> parts;
    Piece current = piece;
    for (const int cut : cuts)
    {
        Piece before = current;
        before.end = piece.begin + cut;
        before.endsAtReattack = true;
        parts.push_back(before);
        current.begin = piece.begin + cut;
        current.startsAtReattack = true;
    }
    parts.push_back(current);
    return parts;
}

std::vector<NoteTranscriber::Segment> NoteTranscriber::pitchSegments(const Piece& piece,
                                                                     const std::vector<double>& pitch) const
{
    // Optimal partitioning into steady pitches: the split whose pieces, each
    // held at its mean, leave the least squared error, plus changeCost for
    // every change. Found exactly by dynamic programming over where the last
    // piece starts, pruning starts that can no longer win (PELT).
    const int length = piece.end - piece.begin;
    std::vector<double> sum((size_t) length + 1, 0.0);
    std::vector<double> sumOfSquares((size_t) length + 1, 0.0);
    // Relative to the piece's first pitch, so the sums keep their precision.
    const double origin = pitch[(size_t) piece.begin];
    for (int t = 0; t < length; ++t)
    {
        const double x = pitch[(size_t) (piece.begin + t)] - origin;
        sum[(size_t) t + 1] = sum[(size_t) t] + x;
        sumOfSquares[(size_t) t + 1] = sumOfSquares[(size_t) t] + x * x;
    }
    const auto error = [&](int from, int to) {
        const double n = to - from;
        const double s1 = sum[(size_t) to] - sum[(size_t) from];
        return sumOfSquares[(size_t) to] - sumOfSquares[(size_t) from] - s1 * s1 / n;
    };

    std::vector<double> best((size_t) length + 1, 0.0);
    std::vector<int> lastStart((size_t) length + 1, 0);
    best[0] = -changeCost;
    std::vector<int> starts{0};
    for (int end = 1; end <= length; ++end)
    {
        double lowest = std::numeric_limits<double>::max();
        int chosen = 0;
        for (const int start : starts)
        {
            const double cost = best[(size_t) start] + error(start, end) + changeCost;
            if (cost < lowest)
            {
                lowest = cost;
                chosen = start;
            }
        }
        best[(size_t) end] = lowest;
        lastStart[(size_t) end] = chosen;
        starts.erase(std::remove_if(starts.begin(), starts.end(),
                                    [&](int start) { return best[(size_t) start] + error(start, end) > lowest; }),
                     starts.end());
        starts.push_back(end);
    }

    std::vector<Segment> segments;
    for (int end = length; end > 0; end = lastStart[(size_t) end])
    {
        Segment segment;
        segment.begin = piece.begin + lastStart[(size_t) end];
        segment.end = piece.begin + end;
        segment.transition.assign((size_t) segment.length(), false);
        segments.insert(segments.begin(), segment);
    }
    return segments;
}

namespace {

/** The median pitch of a segment's own frames, or of all of them when it
    has none of its own. An end that lies far from that median, the tail of
    a glide or scoop cut at the halfway pitch, is left out as far as it runs
    steadily toward or away from it, so the centre is the steady part's. */
double centreOf(const std::vector<double>& pitch, int begin, const std::vector<bool>& transition, int cycleFrames)
{
    std::vector<double> own;
    for (size_t k = 0; k < transition.size(); ++k)
        if (!transition[k])
            own.push_back(pitch[(size_t) begin + k]);
    if (own.empty())
        own.assign(pitch.begin() + begin, pitch.begin() + begin + (std::ptrdiff_t) transition.size());
    const double rough = medianOf(own);

    size_t first = 0;
    size_t last = own.size() - 1;
    const auto away = [&](size_t k) { return std::abs(own[k] - rough); };
    if (away(first) > tailCents)
        while (first + 1 < last && away(first) > steadyCents && away(first + 1) <= away(first))
            ++first;
    if (away(last) > tailCents)
        while (last > first + 1 && away(last) > steadyCents && away(last - 1) <= away(last))
            --last;
    if (3 * (last - first + 1) < own.size())
        return rough;
    const std::vector<double> steady(own.begin() + (std::ptrdiff_t) first, own.begin() + (std::ptrdiff_t) last + 1);

    // Over a vibrato's cycles, the median of the pitch averaged over one
    // cycle: a median of the pitch itself leans toward whichever side the
    // last part cycle spent longer on, by up to a fifth of the vibrato's
    // depth in a note of two cycles.
    const auto n = (int) steady.size();
    if (cycleFrames < 2 || 4 * n < 5 * cycleFrames)
        return medianOf(steady);
    std::vector<double> averages;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sum += steady[(size_t) i];
        if (i >= cycleFrames)
            sum -= steady[(size_t) (i - cycleFrames)];
        if (i >= cycleFrames - 1)
            averages.push_back(sum / cycleFrames);
    }
    return medianOf(averages);
}

/** How far the pitch moves across frames [begin, end): the slope of the
    straight line that fits it best, times its length. */
double travelOf(const std::vector<double>& pitch, int begin, int end)
{
    const int n = end - begin;
    if (n < 2)
        return 0.0;
    double sumX = 0.0, sumY = 0.0, sumXY = 0.0, sumXX = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double y = pitch[(size_t) (begin + i)];
        sumX += i;
        sumY += y;
        sumXY += i * y;
        sumXX += (double) i * i;
    }
    const double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    return slope * n;
}

/** Where between frames first and last (inclusive) the pitch crosses the
    given level, nearest to the frame near: a frame index with a fraction,
    at frame centres. */
double crossing(const std::vector<double>& pitch, int first, int last, double level, double near)
{
    double best = near;
    double bestDistance = std::numeric_limits<double>::max();
    for (int i = first; i < last; ++i)
    {
        const double a = pitch[(size_t) i] - level;
        const double b = pitch[(size_t) i + 1] - level;
        if ((a <= 0.0) == (b <= 0.0))
            continue;
        const double at = i + a / (a - b) + 0.5;
        if (std::abs(at - near) < bestDistance)
        {
            bestDistance = std::abs(at - near);
            best = at;
        }
    }
    return best;
}

} // namespace

void NoteTranscriber::absorbShortSegments(std::vector<Segment>& segments, const std::vector<double>& pitch) const
{
    const int shortest = framesOf(shortestNoteSeconds);
    const int cycle = framesOf(vibratoCycleSeconds);
    const auto join = [&](size_t keep, size_t drop, bool asTransition) {
        auto& kept = segments[keep];
        const auto& dropped = segments[drop];
        const int begin = std::min(kept.begin, dropped.begin);
        const int end = std::max(kept.end, dropped.end);
        std::vector<bool> transition((size_t) (end - begin), false);
        for (int i = kept.begin; i < kept.end; ++i)
            transition[(size_t) (i - begin)] = kept.transition[(size_t) (i - kept.begin)];
        for (int i = dropped.begin; i < dropped.end; ++i)
            transition[(size_t) (i - begin)] = asTransition || dropped.transition[(size_t) (i - dropped.begin)];
        kept.begin = begin;
        kept.end = end;
        kept.transition = std::move(transition);
        segments.erase(segments.begin() + (std::ptrdiff_t) drop);
    };

    // Too short to be sung, or not much longer and moving all through it:
    // into the next note at a piece's start, away from the last at its end,
    // from one note toward the other between two.
    const int longestTravel = framesOf(longestTravelSeconds);
    const auto isTravel = [&](size_t index) {
        const auto& segment = segments[index];
        if (segment.length() < shortest)
            return true;
        if (segment.length() >= longestTravel)
            return false;
        const double moved = travelOf(pitch, segment.begin, segment.end);
        if (std::abs(moved) < travelCents)
            return false;
        const double own = centreOf(pitch, segment.begin, segment.transition, cycle);
        const auto centreAt = [&](size_t s) {
            return centreOf(pitch, segments[s].begin, segments[s].transition, cycle);
        };
        if (index == 0)
            return (centreAt(1) - own) * moved > 0.0;
        if (index + 1 == segments.size())
            return (own - centreAt(index - 1)) * moved > 0.0;
        const double before = centreAt(index - 1);
        const double after = centreAt(index + 1);
        return (after - before) * moved > 0.0 && own > std::min(before, after) && own < std::max(before, after);
    };

    while (segments.size() > 1)
    {
        // The shortest piece first: it is the likeliest to be travel.
        size_t index = segments.size();
        for (size_t s = 0; s < segments.size(); ++s)
            if (isTravel(s) && (index == segments.size() || segments[s].length() < segments[index].length()))
                index = s;
        if (index == segments.size())
            break;

        if (index == 0)
            join(1, 0, true); // a scoop into the first note
        else if (index + 1 == segments.size())
            join(index - 1, index, true); // a fall from the last
        else if (std::abs(centreOf(pitch, segments[index - 1].begin, segments[index - 1].transition, cycle) -
                          centreOf(pitch, segments[index + 1].begin, segments[index + 1].transition, cycle)) <
                 sameNoteCents)
        {
            // A swing off the note and back (vibrato, a wobble): part of it.
            join(index - 1, index, false);
            join(index - 1, index, false);
        }
        else
        {
            // Travel between two notes: each side keeps what lies on its
            // side of the halfway pitch.
            auto& before = segments[index - 1];
            auto& after = segments[index + 1];
            const double halfway = 0.5 * (centreOf(pitch, before.begin, before.transition, cycle) +
                                          centreOf(pitch, after.begin, after.transition, cycle));
            const auto& middle = segments[index];
            const double cut =
                crossing(pitch, middle.begin - 1, middle.end, halfway, 0.5 * (middle.begin + middle.end));
            const int split = std::clamp((int) std::lround(cut), middle.begin, middle.end);
            const int oldAfterBegin = after.begin;
            before.end = split;
            before.transition.resize((size_t) before.length(), true);
            std::vector<bool> transition((size_t) (after.end - split), true);
            for (int i = oldAfterBegin; i < after.end; ++i)
                transition[(size_t) (i - split)] = after.transition[(size_t) (i - oldAfterBegin)];
            after.begin = split;
            after.transition = std::move(transition);
            segments.erase(segments.begin() + (std::ptrdiff_t) index);
        }
    }
}

std::vector<TranscribedNote> NoteTranscriber::transcribe(const std::vector<PitchFrame>& frames) const
{
    std::vector<double> levels(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        levels[i] = frames[i].levelDb;

    // The pitch track with octave slips folded back onto the neighbourhood's
    // octave. Unvoiced frames inside a bridged break take the last pitch.
    std::vector<double> pitch(frames.size(), 0.0);
    for (size_t i = 0; i < frames.size(); ++i)
        pitch[i] = frames[i].pitchCents > 0.0 ? frames[i].pitchCents : (i > 0 ? pitch[i - 1] : 0.0);

    const int cycle = framesOf(vibratoCycleSeconds);
    std::vector<TranscribedNote> notes;
    for (const auto& sound : soundingPieces(frames))
    {
        {
            const int reach = framesOf(octaveCheckSeconds);
            std::vector<double> folded(pitch.begin() + sound.begin, pitch.begin() + sound.end);
            for (int i = sound.begin; i < sound.end; ++i)
            {
                std::vector<double> around(pitch.begin() + std::max(sound.begin, i - reach),
                                           pitch.begin() + std::min(sound.end, i + reach + 1));
                const double centre = medianOf(around);
                const double away = pitch[(size_t) i] - centre;
                if (std::abs(std::abs(away) - 1200.0) < octaveToleranceCents)
                    folded[(size_t) (i - sound.begin)] -= std::copysign(1200.0, away);
            }
            std::copy(folded.begin(), folded.end(), pitch.begin() + sound.begin);
        }

        for (const auto& piece : splitAtReattacks(sound, levels))
        {
            auto segments = pitchSegments(piece, pitch);
            absorbShortSegments(segments, pitch);
            for (auto& segment : segments)
                segment.centre = centreOf(pitch, segment.begin, segment.transition, cycle);

            // Neighbours that came out on the same note are one note.
            for (size_t s = 1; s < segments.size();)
            {
                if (std::abs(segments[s].centre - segments[s - 1].centre) >= sameNoteCents &&
                    std::lround(segments[s].centre / 100.0) != std::lround(segments[s - 1].centre / 100.0))
                {
                    ++s;
                    continue;
                }
                auto& kept = segments[s - 1];
                kept.transition.insert(kept.transition.end(), segments[s].transition.begin(),
                                       segments[s].transition.end());
                kept.end = segments[s].end;
                kept.centre = centreOf(pitch, kept.begin, kept.transition, cycle);
                segments.erase(segments.begin() + (std::ptrdiff_t) s);
            }

            // Level of the whole piece, for finding where it starts and stops sounding.
            std::vector<double> pieceLevels(levels.begin() + piece.begin, levels.begin() + piece.end);
            const double pieceLevel = medianOf(pieceLevels);
            const int edgeReach = framesOf(edgeReachSeconds);

            for (size_t s = 0; s < segments.size(); ++s)
            {
                const auto& segment = segments[s];
                TranscribedNote note;
                note.midiNote = (int) std::clamp(std::lround(segment.centre / 100.0), 0L, 127L);
                note.centsOff = segment.centre - 100.0 * note.midiNote;
                note.peakDb = *std::max_element(levels.begin() + segment.begin, levels.begin() + segment.end);

                // Between two notes of one piece: halfway in pitch.
                double onsetFrame = segment.begin;
                double offsetFrame = segment.end;
                if (s > 0)
                {
                    const double halfway = 0.5 * (segments[s - 1].centre + segment.centre);
                    onsetFrame =
                        crossing(pitch, std::max(piece.begin, segment.begin - edgeReach),
                                 std::min(piece.end - 1, segment.begin + edgeReach), halfway, (double) segment.begin);
                }
                if (s + 1 < segments.size())
                {
                    const double halfway = 0.5 * (segments[s + 1].centre + segment.centre);
                    offsetFrame =
                        crossing(pitch, std::max(piece.begin, segment.end - edgeReach),
                                 std::min(piece.end - 1, segment.end + edgeReach), halfway, (double) segment.end);
                }

                // At a re-attack: the bottom of the dip. After silence: back
                // to where the level rose within reach of the note's.
                if (s == 0 && piece.startsAtReattack)
                    onsetFrame = piece.begin + 0.5;
                else if (s == 0)
                {
                    int first = piece.begin;
                    const int earliest = std::max(0, piece.begin - edgeReach);
                    while (first > earliest && levels[(size_t) first - 1] >= pieceLevel - edgeRangeDb &&
                           (notes.empty() || (first - 1) * frameSeconds >= notes.back().offsetSeconds))
                        --first;
                    onsetFrame = first;
                }
                if (s + 1 == segments.size() && piece.endsAtReattack)
                    offsetFrame = piece.end + 0.5;
                else if (s + 1 == segments.size())
                {
                    int last = piece.end;
                    const int latest = std::min((int) frames.size(), piece.end + edgeReach);
                    while (last < latest && levels[(size_t) last] >= pieceLevel - edgeRangeDb &&
                           frames[(size_t) last].pitchCents <= 0.0)
                        ++last;
                    offsetFrame = last;
                }
                note.onsetSeconds = onsetFrame * frameSeconds;
                note.offsetSeconds = std::max(offsetFrame * frameSeconds, note.onsetSeconds + frameSeconds);
                notes.push_back(note);
            }
        }
    }
    return notes;
}

FrameLevelMeter::FrameLevelMeter(int samplesPerFrame) : frameLength(std::max(1, samplesPerFrame)) {}

void FrameLevelMeter::add(const float* const* channels, int numChannels, int numSamples)
{
    if (numChannels <= 0)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        if (filled == 0)
            energies.push_back(0.0);
        double power = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            const double x = std::isfinite(channels[c][i]) ? (double) channels[c][i] : 0.0;
            power += x * x;
        }
        energies.back() += power / numChannels;
        filled = (filled + 1) % frameLength;
    }
}

std::vector<double> FrameLevelMeter::levelsDb() const
{
    std::vector<double> levels;
    for (size_t f = 0; f < energies.size(); ++f)
    {
        const bool last = f + 1 == energies.size() && filled != 0;
        const int samples = last ? filled : frameLength;
        levels.push_back(dbOf(energies[f] / samples));
    }
    return levels;
}

} // namespace rizu::cli
