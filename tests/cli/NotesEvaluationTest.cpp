// rizu notes against synthetic sung melodies whose notes are known: the
// built tool run on each melody as a WAV file, both as a transcription and
// with --live (the plug-in's own MIDI follower), scored note by note and
// printed as a table.
//
// A found note matches a sung one when it has the same MIDI note and its
// onset lies within 50 ms; each sung note matches at most one found note.

#include "support/SungMelody.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using rizu::test::KnownNote;
using rizu::test::Melody;

const juce::File rizuBinary{RIZU_CLI_BINARY};

// The window either side of a sung onset inside which a found onset still counts. scoreOf compares
// the absolute difference with <=, so a note exactly 50 ms early or late still matches.
constexpr double onsetToleranceSeconds = 0.05;

// One note as rizu reported it, from the --notes-csv table or from the MIDI file. readMidiNotes
// always leaves centsOff at 0 and gives an offset of -1 to a note-on that has no note-off.
struct FoundNote
{
    double onsetSeconds = 0.0;
    double offsetSeconds = 0.0;
    int midiNote = 0;
    double centsOff = 0.0;
};

// The tally for one run on one melody, or, summed through add, for every melody. Precision, recall
// and F-measure are worked out from the three counts when asked, so they always agree with them.
struct Score
{
    // sung and found count every note on each side; matched counts accepted pairs, so it can never
    // exceed either count.
    int sung = 0;
    int found = 0;
    int matched = 0;
    // Each error vector holds absolute differences, one entry per matched pair, in the order
    // scoreOf accepted the pairs (closest onset first).
    std::vector<double> onsetErrors; // seconds, of the matched notes
    std::vector<double> offsetErrors;
    std::vector<double> centsErrors;    // of the matched notes' centres
    // add does not carry these lines over, so the summed total has none; the unmatched lines
    // printed are those of each row.
    std::vector<std::string> unmatched; // what was missed and what was found besides

    // With nothing found, precision is 1 only when nothing was sung, so an empty answer to an
    // empty melody scores full marks. For example, sung 8 and found 0 gives 0.
    double precision() const { return found > 0 ? (double) matched / found : (sung == 0 ? 1.0 : 0.0); }
    // With nothing sung, every sung note was found, so recall is 1.
    double recall() const { return sung > 0 ? (double) matched / sung : 1.0; }
    // The harmonic mean of the two. For example, p = 1.0 and r = 0.5 give 2 * 0.5 / 1.5, about
    // 0.667. When both are 0 the result is 0 instead of a division by zero.
    double fMeasure() const
    {
        const double p = precision(), r = recall();
        return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
    }

    // Sums the counts and joins the error lists. The medians over the total are then medians over
    // every matched note of every melody, not a median of the per-melody medians.
    void add(const Score& other)
    {
        sung += other.sung;
        found += other.found;
        matched += other.matched;
        onsetErrors.insert(onsetErrors.end(), other.onsetErrors.begin(), other.onsetErrors.end());
        offsetErrors.insert(offsetErrors.end(), other.offsetErrors.begin(), other.offsetErrors.end());
        centsErrors.insert(centsErrors.end(), other.centsErrors.begin(), other.centsErrors.end());
    }
};

// Takes the vector by value, so sorting leaves the caller's copy as it was. An even count averages
// the two middle values: {1, 4, 2, 3} sorts to 1, 2, 3, 4 and gives 2.5. An empty list gives 0.
double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/** Pairs each sung note with the found note of its pitch whose onset lies
    nearest, within the tolerance, closest pairs first. */
Score scoreOf(const std::vector<KnownNote>& sung, const std::vector<FoundNote>& found)
{
    // A candidate pairing, with its onset distance in seconds and indices into the sung and found
    // lists.
    struct Pair
    {
        double distance;
        size_t sungIndex, foundIndex;
    };
    std::vector<Pair> pairs;
    // Every sung-found combination with the same MIDI note and an onset within tolerance becomes a
    // candidate. This is quadratic in the note counts, which is fine for melodies of a few dozen
    // notes.
    for (size_t s = 0; s < sung.size(); ++s)
        for (size_t f = 0; f < found.size(); ++f)
        {
            const double distance = std::abs(found[f].onsetSeconds - sung[s].onsetSeconds);
            if (found[f].midiNote == sung[s].midiNote && distance <= onsetToleranceSeconds)
                pairs.push_back({distance, s, f});
        }
    // Accepting candidates greedily in order of distance pairs the closest notes first. For
    // example, with sung onsets at 1.00 s and 1.04 s and one found onset at 1.03 s, the pairs are
    // 0.01 (second note) and 0.03 (first note): the second note wins and the first is reported
    // missed. std::sort is not stable, so equal distances come in no set order.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<bool> sungUsed(sung.size()), foundUsed(found.size());
    Score score;
    score.sung = (int) sung.size();
    score.found = (int) found.size();
    for (const auto& pair : pairs)
    {
        // A candidate whose sung or found note is already taken is skipped, which keeps the
        // matching one-to-one.
        if (sungUsed[pair.sungIndex] || foundUsed[pair.foundIndex])
            continue;
        sungUsed[pair.sungIndex] = foundUsed[pair.foundIndex] = true;
        ++score.matched;
        // distance is already the absolute onset error, so it goes straight into the list.
        score.onsetErrors.push_back(pair.distance);
        score.offsetErrors.push_back(
            std::abs(found[pair.foundIndex].offsetSeconds - sung[pair.sungIndex].offsetSeconds));
        score.centsErrors.push_back(std::abs(found[pair.foundIndex].centsOff - sung[pair.sungIndex].centsOff));
    }
    // A fixed 160-byte buffer; snprintf cuts a longer line short rather than writing past the end.
    char line[160];
    // Missed sung notes are listed first, then found notes left over as extras.
    for (size_t s = 0; s < sung.size(); ++s)
        if (!sungUsed[s])
        {
            std::snprintf(line, sizeof line, "missed %d at %.3f-%.3f s", sung[s].midiNote, sung[s].onsetSeconds,
                          sung[s].offsetSeconds);
            score.unmatched.push_back(line);
        }
    for (size_t f = 0; f < found.size(); ++f)
        if (!foundUsed[f])
        {
            std::snprintf(line, sizeof line, "extra %d (%+.0f cents) at %.3f-%.3f s", found[f].midiNote,
                          found[f].centsOff, found[f].onsetSeconds, found[f].offsetSeconds);
            score.unmatched.push_back(line);
        }
    return score;
}

// Writes a mono 24-bit WAV at the melody's rate. The old file is deleted first so that the JUCE
// stream starts a fresh file rather than writing after an existing one's bytes.
void writeWav(const juce::File& file, const std::vector<float>& signal, double sampleRate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), sampleRate, 1, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    // Once createWriterFor succeeds, the writer owns the stream, so the unique_ptr lets go of it.
    // If the writer is null, the ASSERT returns first and the unique_ptr still frees the stream.
    stream.release();
    const float* channels[] = {signal.data()};
    // The writer finishes the file when it is destroyed at the end of this scope.
    ASSERT_TRUE(writer->writeFromFloatArrays(channels, 1, (int) signal.size()));
}

// Parses rizu's --notes-csv table. A wrong header is a nonfatal failure and parsing goes on. Blank
// lines are skipped, and a row with other than four cells is flagged and dropped.
std::vector<FoundNote> readNotesCsv(const juce::File& file)
{
    std::vector<FoundNote> notes;
    juce::StringArray lines;
    lines.addLines(file.loadFileAsString());
    EXPECT_TRUE(!lines.isEmpty() && lines[0] == "onset_s,offset_s,note,cents_off") << file.getFullPathName();
    for (int i = 1; i < lines.size(); ++i)
    {
        if (lines[i].isEmpty())
            continue;
        // No quote characters are given, so a row splits at every comma.
        const auto cells = juce::StringArray::fromTokens(lines[i], ",", "");
        EXPECT_EQ(cells.size(), 4) << lines[i];
        if (cells.size() != 4)
            continue;
        notes.push_back(
            {cells[0].getDoubleValue(), cells[1].getDoubleValue(), cells[2].getIntValue(), cells[3].getDoubleValue()});
    }
    return notes;
}

/** Runs rizu; fails the test with its error output when it fails. */
bool runRizu(const juce::StringArray& args)
{
    // The argument list goes to the child as it stands, with no shell, so paths with spaces arrive
    // intact.
    juce::StringArray command{rizuBinary.getFullPathName()};
    command.addArray(args);
    juce::ChildProcess process;
    if (!process.start(command))
    {
        ADD_FAILURE() << "cannot start " << rizuBinary.getFullPathName();
        return false;
    }
    // The output is read to its end before waiting, so a child that fills its pipe cannot stall on
    // it; it is also what a failure report shows.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    const auto exitCode = process.getExitCode();
    // A failed run becomes a test failure naming the arguments and showing rizu's output. The
    // caller only sees false and skips scoring.
    if (exitCode != 0)
        ADD_FAILURE() << "rizu " << args.joinIntoString(" ") << " failed (" << (int) exitCode << "): " << output;
    return exitCode == 0;
}

/** The notes of a MIDI file as onset, offset and note, in time order;
    a note-on without its note-off ends at -1. */
std::vector<FoundNote> readMidiNotes(const juce::File& file)
{
    // An unreadable or non-MIDI file gives no notes. TheMidiFileHoldsTheNotesOfTheTable then
    // reports this as a count mismatch against the table.
    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (stream.failedToOpen() || !midiFile.readFrom(stream))
        return {};
    // Turns tick timestamps into seconds through the file's tempo, so they compare directly with
    // the table's seconds.
    midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence all;
    // Merges every track at offset 0 into one sequence, which is then sorted by time.
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        all.addSequence(*midiFile.getTrack(t), 0.0);
    all.sort();
    // Links each note-on to its note-off; noteOffObject below reads that link, and stays null for
    // an unmatched note-on.
    all.updateMatchedPairs();
    std::vector<FoundNote> notes;
    for (int i = 0; i < all.getNumEvents(); ++i)
    {
        const auto* event = all.getEventPointer(i);
        // Only note-ons make a note; each note-off is reached through its partner, never on its
        // own.
        if (event->message.isNoteOn())
            notes.push_back({event->message.getTimeStamp(),
                             event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : -1.0,
                             event->message.getNoteNumber(), 0.0});
    }
    return notes;
}

// One melody's outcome. table and midiFile are kept for the transcription alone, so that
// TheMidiFileHoldsTheNotesOfTheTable can compare rizu's two outputs.
struct Row
{
    std::string melody;
    Score transcribed;
    Score live;
    std::vector<FoundNote> table;    // the transcription's --notes-csv
    std::vector<FoundNote> midiFile; // and its MIDI file
};

// Prints one half of a table row. Onset and offset medians are shown in ms (×1000), cents as they
// are, and the three rates as percentages. The widths line up under the headers printed in
// SetUpTestSuite.
void printScores(const char* label, const Score& score)
{
    std::printf(" %-5s %4d %4d %4d %6.1f%% %6.1f%% %6.1f%% %6.1f %6.1f %5.1f |", label, score.sung, score.found,
                score.matched, 100.0 * score.precision(), 100.0 * score.recall(), 100.0 * score.fMeasure(),
                1000.0 * medianOf(score.onsetErrors), 1000.0 * medianOf(score.offsetErrors),
                medianOf(score.centsErrors));
}

// All runs of rizu happen once, in SetUpTestSuite. Each TEST_F only reads the shared rows and
// total, so the tests can be read in any order.
class NotesEvaluation : public ::testing::Test
{
protected:
    // For each melody: synthesize it, write it as a WAV, run rizu as a transcription and again
    // with --live, and score both. A run that fails leaves its Score zeroed, which
    // EveryMelodyWasScored then catches through sung == 0.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(rizuBinary.existsAsFile()) << "missing " << rizuBinary.getFullPathName();
        // createTempFile gives an unused path; createDirectory turns it into the folder that holds
        // every take and result.
        const auto folder = juce::File::createTempFile("rizu-notes-evaluation");
        ASSERT_TRUE(folder.createDirectory().wasOk());
        for (const auto& melody : rizu::test::evaluationMelodies())
        {
            // sing returns both the voice signal and the notes that were put into it, which serve
            // as the known answer.
            const auto sung = rizu::test::sing(melody);
            const auto wav = folder.getChildFile(melody.name + ".wav");
            writeWav(wav, sung.voice.signal, melody.sampleRate);
            const auto voice = rizu::test::nameOf(melody.voice);
            const auto transcribedCsv = folder.getChildFile(melody.name + ".csv");
            const auto liveCsv = folder.getChildFile(melody.name + "-live.csv");
            // The row starts empty and keeps empty scores for any run that fails.
            Row row{melody.name, {}, {}, {}, {}};
            if (runRizu({"notes", wav.getFullPathName(), "-o",
                         folder.getChildFile(melody.name + ".mid").getFullPathName(), "--voice", voice, "--notes-csv",
                         transcribedCsv.getFullPathName()}))
            {
                row.table = readNotesCsv(transcribedCsv);
                // The MIDI file is read only after a successful run, from the same -o path passed
                // to rizu.
                row.midiFile = readMidiNotes(folder.getChildFile(melody.name + ".mid"));
                row.transcribed = scoreOf(sung.notes, row.table);
            }
            // The live follower is scored against the same sung notes, but its table is not kept.
            if (runRizu({"notes", wav.getFullPathName(), "-o",
                         folder.getChildFile(melody.name + "-live.mid").getFullPathName(), "--voice", voice, "--live",
                         "--notes-csv", liveCsv.getFullPathName()}))
                row.live = scoreOf(sung.notes, readNotesCsv(liveCsv));
            // A row is stored even when both runs failed, so the row count still matches the
            // melody count.
            rows.push_back(row);
        }
        // RIZU_KEEP_EVALUATION=1 keeps the takes and what rizu made of them, to listen to.
        if (std::getenv("RIZU_KEEP_EVALUATION") != nullptr)
            std::printf("\nthe takes and their notes are kept in %s\n", folder.getFullPathName().toRawUTF8());
        else
            folder.deleteRecursively();

        std::printf("\nrizu notes on synthetic sung melodies: match = same MIDI note, onset within 50 ms\n");
        std::printf("%-22s|       sung found match  prec.  recall  F-meas.  onset offset cents |"
                    "       sung found match  prec.  recall  F-meas.  onset offset cents |\n",
                    "melody");
        std::printf("%-22s| (transcription)                        median: ms     ms   err. |"
                    " (--live follower)                      median: ms     ms   err. |\n",
                    "");
        // total is summed here, while the table is printed, so its scores exist only after this
        // loop has run once.
        for (const auto& row : rows)
        {
            std::printf("%-22s|", row.melody.c_str());
            printScores("notes", row.transcribed);
            printScores("live", row.live);
            std::printf("\n");
            total.transcribed.add(row.transcribed);
            total.live.add(row.live);
        }
        std::printf("%-22s|", "all");
        printScores("notes", total.transcribed);
        printScores("live", total.live);
        std::printf("\n");
        // Only the transcription's misses and extras are listed, one line each under the melody's
        // name.
        for (const auto& row : rows)
            for (const auto& line : row.transcribed.unmatched)
                std::printf("%s: %s\n", row.melody.c_str(), line.c_str());
        std::printf("\n");
        // Flushing puts the table out before gtest prints its own results.
        std::fflush(stdout);
    }

    // Static, so every test in the suite sees the rows filled once by SetUpTestSuite.
    static std::vector<Row> rows;
    static Row total;
};

std::vector<Row> NotesEvaluation::rows;
// total is labelled "all"; its scores start empty and are summed in SetUpTestSuite.
Row NotesEvaluation::total{"all", {}, {}, {}, {}};

TEST_F(NotesEvaluation, EveryMelodyWasScored)
{
    // Every melody must have a row, and each transcription must have scored at least one sung
    // note.
    EXPECT_EQ(rows.size(), rizu::test::evaluationMelodies().size());
    for (const auto& row : rows)
        EXPECT_GT(row.transcribed.sung, 0) << row.melody;
}

TEST_F(NotesEvaluation, TheMidiFileHoldsTheNotesOfTheTable)
{
    // Every note with its note-off, a note sung again included, at the
    // times the table gives (to the MIDI file's tick).
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.melody);
        // ASSERT_EQ ends the whole test on a count mismatch, so rows after it go unchecked.
        ASSERT_EQ(row.midiFile.size(), row.table.size());
        for (size_t i = 0; i < row.table.size(); ++i)
        {
            EXPECT_EQ(row.midiFile[i].midiNote, row.table[i].midiNote);
            // Times must agree within 2 ms, as the MIDI file can only place a note at a whole
            // tick.
            EXPECT_NEAR(row.midiFile[i].onsetSeconds, row.table[i].onsetSeconds, 0.002);
            EXPECT_NEAR(row.midiFile[i].offsetSeconds, row.table[i].offsetSeconds, 0.002);
        }
    }
}

TEST_F(NotesEvaluation, TheTranscriptionFindsTheSungNotes)
{
    // The whole set must reach 95 % on both counts; each melody on its own is held to a looser 90
    // %.
    EXPECT_GE(total.transcribed.precision(), 0.95);
    EXPECT_GE(total.transcribed.recall(), 0.95);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.melody);
        EXPECT_GE(row.transcribed.precision(), 0.9);
        EXPECT_GE(row.transcribed.recall(), 0.9);
    }
}

TEST_F(NotesEvaluation, TheTranscriptionTimesTheNotes)
{
    // Medians in seconds over every matched note: onsets within 20 ms, offsets within 50 ms.
    EXPECT_LE(medianOf(total.transcribed.onsetErrors), 0.020);
    EXPECT_LE(medianOf(total.transcribed.offsetErrors), 0.050);
}

TEST_F(NotesEvaluation, TheTranscriptionFindsEachNotesCentre)
{
    // The centre of the steady part, against the centre it was sung at;
    // the tracker itself reads a steady voice within a few cents.
    EXPECT_LE(medianOf(total.transcribed.centsErrors), 5.0);
}

TEST_F(NotesEvaluation, TheTranscriptionDoesBetterThanTheLiveFollower)
{
    // The follower decides without hearing ahead; on these melodies it
    // breaks notes into pieces, which a transcription must not.
    EXPECT_GT(total.transcribed.fMeasure(), total.live.fMeasure());
}

} // namespace
