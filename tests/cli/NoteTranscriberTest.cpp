// The transcriber on pitch tracks drawn by hand, frame by frame, where each
// case isolates one thing a sung note does.

#include "cli/NoteTranscriber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using rizu::cli::NoteTranscriber;
using rizu::cli::PitchFrame;

// 150 frames per second. The transcriber is built with the same value, so frame indices and
// seconds agree.
constexpr double frameSeconds = 1.0 / 150.0;
constexpr double pi = 3.14159265358979323846;

struct Expected
{
    int midiNote;
    double onsetSeconds;
    double offsetSeconds;
};

struct TrackCase
{
    std::string name;
    double seconds;
    // Pitch in cents (0: none) and level in dB at a time in seconds.
    std::function<double(double)> pitch;
    std::function<double(double)> level;
    std::vector<Expected> expected;
};

// Lets GoogleTest print a case by its name rather than as raw bytes.
void PrintTo(const TrackCase& c, std::ostream* out)
{
    *out << c.name;
}

// Samples pitch and level at frame centres, (i + 0.5)/150 s, so a 1.6 s case gives 240 frames.
std::vector<PitchFrame> framesOf(const TrackCase& c)
{
    std::vector<PitchFrame> frames;
    for (int i = 0; i * frameSeconds < c.seconds; ++i)
    {
        const double t = (i + 0.5) * frameSeconds;
        frames.push_back({c.pitch(t), c.level(t)});
    }
    return frames;
}

/** Sounding from on to off at -20 dB, silent (no pitch, -90 dB) elsewhere. */
std::function<double(double)> soundingBetween(std::vector<std::pair<double, double>> spans)
{
    // Spans are half-open: a frame centre equal to off is already silent.
    return [spans](double t) {
        for (const auto& [on, off] : spans)
            if (t >= on && t < off)
                return -20.0;
        return -90.0;
    };
}

double vibrato(double t, double cents, double hz)
{
    return cents * std::sin(2.0 * pi * hz * t);
}

// Pitch is in cents, with note n at 100·n, going by the expectations: 6955 is 45 cents under note
// 70 and 5745 is 45 cents over 57. In the bridged-frame case, the two frame centres within 4 ms of
// 0.6 s (at about 0.5967 and 0.6033 s) lose pitch while the level stays up. The blip covers three
// frame centres, at about 0.503, 0.510 and 0.517 s.
const std::vector<TrackCase> trackCases{
    {"VibratoAroundANoteSungFortyFiveCentsFlat",
     1.6,
     [](double t) { return t >= 0.2 && t < 1.4 ? 6955.0 + vibrato(t, 60.0, 5.5) : 0.0; },
     soundingBetween({{0.2, 1.4}}),
     {{70, 0.2, 1.4}}},
    {"VibratoAroundANoteSungFortyFiveCentsSharp",
     1.6,
     [](double t) { return t >= 0.2 && t < 1.4 ? 5745.0 + vibrato(t, 55.0, 5.0) : 0.0; },
     soundingBetween({{0.2, 1.4}}),
     {{57, 0.2, 1.4}}},
    {"AGlideGivesTheTwoNotesItJoins",
     1.5,
     [](double t) {
         if (t < 0.2 || t >= 1.3)
             return 0.0;
         // 6000 to 6500 over 0.6 .. 0.8 s
         const double x = std::clamp((t - 0.6) / 0.2, 0.0, 1.0);
         // The glide passes 6250, midway, at 0.7 s, where the expected split lies.
         return 6000.0 + 500.0 * x + vibrato(t, 30.0, 5.5);
     },
     soundingBetween({{0.2, 1.3}}),
     {{60, 0.2, 0.7}, {65, 0.7, 1.3}}},
    {"NotesSungOffTowardEachOtherStayTwo",
     1.4,
     // 5865 then 5955: 90 cents apart, both nearly on the quarter-tone between 59 and 60.
     [](double t) {
         if (t < 0.2 || t >= 1.2)
             return 0.0;
         // 5865 lies 35 cents above 58 and is closest to 59; 5955 lies 45 cents under 60 and is
         // closest to 60.
         return (t < 0.7 ? 5865.0 : 5955.0) + vibrato(t, 45.0, 5.5);
     },
     soundingBetween({{0.2, 1.2}}),
     {{59, 0.2, 0.7}, {60, 0.7, 1.2}}},
    {"PitchesAQuarterToneApartAreOneNote",
     1.4,
     [](double t) {
         if (t < 0.2 || t >= 1.2)
             return 0.0;
         // 6140 and 6165 lie 25 cents apart on either side of 6150, yet the case expects a single
         // note 62.
         return (t < 0.7 ? 6140.0 : 6165.0) + vibrato(t, 40.0, 5.5);
     },
     soundingBetween({{0.2, 1.2}}),
     {{62, 0.2, 1.2}}},
    {"AScoopBelongsToItsNote",
     1.2,
     [](double t) {
         if (t < 0.2 || t >= 1.0)
             return 0.0;
         // left falls from 1 to 0 between 0.2 and 0.3 s: the pitch starts at 6200, is 6350 at 0.25
         // s and holds at 6400 from 0.3 s.
         const double left = std::max(0.0, 1.0 - (t - 0.2) / 0.1);
         return 6400.0 - 200.0 * left * left;
     },
     soundingBetween({{0.2, 1.0}}),
     {{64, 0.2, 1.0}}},
    {"AFallBelongsToItsNote",
     1.2,
     [](double t) {
         if (t < 0.2 || t >= 1.0)
             return 0.0;
         // Steady until 0.85 s, then bending down to 4900 at the note's end at 1.0 s.
         const double into = std::max(0.0, (t - 0.85) / 0.15);
         return 5200.0 - 300.0 * into * into;
     },
     soundingBetween({{0.2, 1.0}}),
     {{52, 0.2, 1.0}}},
    {"ANoteSungAgainAfterADipInLevelIsTwoNotes",
     1.4,
     [](double t) { return t >= 0.2 && t < 1.2 ? 6200.0 + vibrato(t, 30.0, 5.5) : 0.0; },
     [](double t) {
         if (t < 0.2 || t >= 1.2)
             return -90.0;
         // A triangular dip bottoming at -36 dB at 0.7 s and gone by 0.67 and 0.73 s, while the
         // pitch never drops out.
         return -20.0 - 16.0 * std::max(0.0, 1.0 - std::abs(t - 0.7) / 0.03);
     },
     {{62, 0.2, 0.7}, {62, 0.7, 1.2}}},
    {"ANoteSungAgainAfterAGapIsTwoNotes",
     1.4,
     [](double t) { return (t >= 0.2 && t < 0.6) || (t >= 0.7 && t < 1.2) ? 6200.0 : 0.0; },
     soundingBetween({{0.2, 0.6}, {0.7, 1.2}}),
     {{62, 0.2, 0.6}, {62, 0.7, 1.2}}},
    {"FramesTrackedAnOctaveOffStayInTheNote",
     1.2,
     [](double t) {
         if (t < 0.2 || t >= 1.0)
             return 0.0;
         // The first 20 ms of every 100 ms, three frames, are tracked at 3400, an octave under
         // 4600.
         return std::fmod(t, 0.1) < 0.02 ? 4600.0 - 1200.0 : 4600.0;
     },
     soundingBetween({{0.2, 1.0}}),
     {{46, 0.2, 1.0}}},
    {"AFrameWithoutPitchInsideANoteIsBridged",
     1.2,
     [](double t) { return t >= 0.2 && t < 1.0 && std::abs(t - 0.6) > 0.004 ? 5500.0 : 0.0; },
     soundingBetween({{0.2, 1.0}}),
     {{55, 0.2, 1.0}}},
    {"BreathWithoutPitchIsNoNote", 1.0, [](double) { return 0.0; }, [](double) { return -30.0; }, {}},
    {"AShortBlipIsNoNote",
     1.0,
     [](double t) { return t >= 0.5 && t < 0.52 ? 6000.0 : 0.0; },
     soundingBetween({{0.5, 0.52}}),
     {}},
};

class TranscribedTracks : public ::testing::TestWithParam<TrackCase>
{};

// The 0.02 s tolerance is three frames; every note must also end after it starts and lie within
// half a semitone of its note.
TEST_P(TranscribedTracks, GiveTheSungNotes)
{
    const auto& c = GetParam();
    const auto notes = NoteTranscriber(frameSeconds).transcribe(framesOf(c));
    ASSERT_EQ(notes.size(), c.expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(notes[i].midiNote, c.expected[i].midiNote);
        EXPECT_NEAR(notes[i].onsetSeconds, c.expected[i].onsetSeconds, 0.02);
        EXPECT_NEAR(notes[i].offsetSeconds, c.expected[i].offsetSeconds, 0.02);
        EXPECT_LT(notes[i].onsetSeconds, notes[i].offsetSeconds);
        EXPECT_LE(std::abs(notes[i].centsOff), 50.0);
    }
}

// Test names come from the case names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(NoteTranscriber, TranscribedTracks, ::testing::ValuesIn(trackCases),
                         [](const ::testing::TestParamInfo<TrackCase>& param) { return param.param.name; });

TEST(NoteTranscriber, CentsOffIsTheCentreOfTheSteadyPart)
{
    // Scooped from 150 cents below into a note sung 30 cents sharp, with vibrato.
    TrackCase c{"",
                1.4,
                [](double t) {
                    if (t < 0.2 || t >= 1.2)
                        return 0.0;
                    // The scoop rises from 6580 to 6730 within 0.09 s; the steady part then
                    // centres on 6730, note 67 sung 30 cents sharp, within a 6-cent tolerance.
                    const double left = std::max(0.0, 1.0 - (t - 0.2) / 0.09);
                    return 6730.0 - 150.0 * left * left + vibrato(t, 40.0, 5.5);
                },
                soundingBetween({{0.2, 1.2}}),
                {}};
    const auto notes = NoteTranscriber(frameSeconds).transcribe(framesOf(c));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].midiNote, 67);
    EXPECT_NEAR(notes[0].centsOff, 30.0, 6.0);
}

TEST(NoteTranscriber, AnyTrackGivesNotesInOrderInsideTheTake)
{
    // Tracks of random stretches: pitches anywhere in the tracker's range,
    // jumps, octave slips, dropouts, level swings.
    std::uint64_t state = 12345;
    // A 64-bit linear congruential step, with the high bits scaled into [0, 1). The fixed seed
    // gives the same 200 tracks on every run.
    const auto uniform = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double) (state >> 11) / 9007199254740992.0;
    };
    for (int trial = 0; trial < 200; ++trial)
    {
        // From 1 to 3000 frames, since the product is truncated.
        std::vector<PitchFrame> frames((size_t) (1 + uniform() * 3000));
        double pitch = 3000.0 + uniform() * 6000.0;
        double level = -20.0;
        for (auto& frame : frames)
        {
            if (uniform() < 0.02)
                pitch = 2000.0 + uniform() * 9000.0;
            if (uniform() < 0.05)
                level = -90.0 + uniform() * 90.0;
            const bool voiced = uniform() < 0.9;
            // Unvoiced frames get 0. Voiced ones slip an octave down 3 % of the time and jitter by
            // ±40 cents.
            frame.pitchCents = voiced ? pitch + (uniform() < 0.03 ? -1200.0 : 0.0) + 80.0 * (uniform() - 0.5) : 0.0;
            frame.levelDb = level + 6.0 * (uniform() - 0.5);
        }
        const auto notes = NoteTranscriber(frameSeconds).transcribe(frames);
        const double takeSeconds = (double) frames.size() * frameSeconds;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", note " + std::to_string(i));
            EXPECT_GE(notes[i].onsetSeconds, 0.0);
            EXPECT_LT(notes[i].onsetSeconds, notes[i].offsetSeconds);
            // An offset may run up to one frame past the end of the take.
            EXPECT_LE(notes[i].offsetSeconds, takeSeconds + frameSeconds);
            EXPECT_GE(notes[i].midiNote, 0);
            EXPECT_LE(notes[i].midiNote, 127);
            EXPECT_LE(std::abs(notes[i].centsOff), 50.0 + 1e-9);
            if (i > 0)
            {
                // Notes must not overlap; 1e-9 allows for rounding.
                EXPECT_GE(notes[i].onsetSeconds, notes[i - 1].offsetSeconds - 1e-9);
            }
        }
    }
}

TEST(NoteTranscriber, NothingInNothingOut)
{
    EXPECT_TRUE(NoteTranscriber(frameSeconds).transcribe({}).empty());
}

TEST(FrameLevelMeter, MeasuresEachFrameAcrossBlocksAndChannels)
{
    // Frames of 4 samples: 10 samples per channel give frames of 4, 4 and 2.
    rizu::cli::FrameLevelMeter meter(4);
    // Left at 0.5 throughout, right at 0 for the first frame then 0.5: the
    // mean power over channels is 0.125 then 0.25; the last frame is half full.
    const float left[] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float right[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    const float* first[] = {left, right};
    const float* second[] = {left + 3, right + 3};
    // Blocks of 3 and then 7 samples cross the frame boundary at sample 4, so the meter has to
    // carry a partial frame from one add call to the next.
    meter.add(first, 2, 3);
    meter.add(second, 2, 7);
    const auto levels = meter.levelsDb();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_NEAR(levels[0], 10.0 * std::log10(0.125), 1e-9);
    EXPECT_NEAR(levels[1], 10.0 * std::log10(0.25), 1e-9);
    // The last frame holds 2 samples, each of power 0.25 on both channels, so it is averaged over
    // the samples it has: dividing by 4 would give 0.125 instead.
    EXPECT_NEAR(levels[2], 10.0 * std::log10(0.25), 1e-9);
}

TEST(NoteVelocity, FollowsThePlugInsMapping)
{
    // The expectations put -30 dB, midway between -54 and -6 dB, at 64, and clamp values beyond
    // either end to 1 or 127.
    EXPECT_EQ(rizu::cli::velocityFor(-54.0), 1);
    EXPECT_EQ(rizu::cli::velocityFor(-6.0), 127);
    EXPECT_EQ(rizu::cli::velocityFor(-30.0), 64);
    EXPECT_EQ(rizu::cli::velocityFor(-200.0), 1);
    EXPECT_EQ(rizu::cli::velocityFor(10.0), 127);
}

} // namespace
