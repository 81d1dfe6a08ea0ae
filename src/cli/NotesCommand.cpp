/*
 * Implements `rizu notes`: the constructor registers the options, and run() checks the paths,
 * renders the take through a LiveProcessor whose TakeLog records the tracker's frames and the
 * follower's MIDI, then builds the notes. By default, NoteTranscriber transcribes the whole pitch
 * track, with frame levels measured in a second pass over the file; with --live, the logged MIDI
 * is kept as it is. Both outputs are staged before the render and committed together only after
 * each is written, and transpose is read from the processor once the settings are applied.
 */
#include "NotesCommand.h"

#include "AudioFiles.h"
#include "NoteTranscriber.h"
#include "ParameterArguments.h"
#include "SideFiles.h"
#include "TakeLog.h"
#include "TakeRender.h"
#include "TakeSource.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace rizu::cli {

namespace {

/** The level of every analysis frame of the take, read through a source of
    its own at the rate the take is tracked at. */
std::vector<double> frameLevelsOf(juce::AudioFormatReader& reader, double sampleRate, int frameLength)
{
    // A source of its own, at the rate the log was tracked at, so each meter frame lines up with a
    // logged frame of the same index.
    TakeSource source(reader, sampleRate);
    FrameLevelMeter meter(frameLength);
    constexpr int blockLength = 8192;
    // At least one channel, so the buffer exists even when the source reports none.
    juce::AudioBuffer<float> block(std::max(1, source.numChannels()), blockLength);
    for (juce::int64 position = 0; position < source.lengthSamples(); position += blockLength)
    {
        // The last block holds what remains: 20000 samples are read as 8192, 8192 and 3616.
        const int count = (int) std::min<juce::int64>(blockLength, source.lengthSamples() - position);
        source.read(block, position, count);
        meter.add(block.getArrayOfReadPointers(), source.numChannels(), count);
    }
    return meter.levelsDb();
}

double transposeCentsOf(LiveProcessor& processor)
{
    const auto* transpose = findParameter(processor, "transpose");
    // The normalised value is mapped back to the parameter's own range, and each unit of it is
    // counted as 100 cents: a value of 2 gives 200 cents.
    return 100.0 * (double) transpose->convertFrom0to1(transpose->getValue());
}

/** The notes of a take's pitch track, moved by the transpose it was given. */
std::vector<TranscribedNote> transcribedNotes(const TakeLog& log, const std::vector<double>& levels,
                                              double transposeCents)
{
    std::vector<PitchFrame> frames(log.frames().size());
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // Negative tracker values become 0, which the transcriber reads as no pitch heard.
        frames[i].pitchCents = std::max(0.0, (double) log.frames()[i].inputCents);
        // A logged frame past the last measured level counts as silent at −200 dB.
        frames[i].levelDb = i < levels.size() ? levels[i] : -200.0;
    }
    auto notes = NoteTranscriber(log.frameSeconds()).transcribe(frames);
    for (auto& note : notes)
    {
        // The transposed pitch is split again into note and cents: note 60 sung 30 cents sharp,
        // moved by 230 cents, gives 6260 cents, so note 63 with centsOff −40.
        const double sung = 100.0 * note.midiNote + note.centsOff + transposeCents;
        // The bounds are long literals to match lround's result type; out-of-range notes are
        // pinned to MIDI 0..127.
        note.midiNote = (int) std::clamp(std::lround(sung / 100.0), 0L, 127L);
        note.centsOff = sung - 100.0 * note.midiNote;
    }
    return notes;
}

/** The follower's notes as onset and offset, each with the median of the
    pitch sung under it (transposed) against its note. */
std::vector<TranscribedNote> liveNotes(const TakeLog& log, double transposeCents)
{
    std::vector<TranscribedNote> notes;
    const auto& events = log.notes();
    for (int i = 0; i < events.getNumEvents(); ++i)
    {
        const auto* event = events.getEventPointer(i);
        if (!event->message.isNoteOn())
            continue;
        TranscribedNote note;
        note.midiNote = event->message.getNoteNumber();
        // Event time stamps are in samples, so dividing by the log's rate gives seconds.
        note.onsetSeconds = event->message.getTimeStamp() / log.sampleRate();
        note.offsetSeconds = event->noteOffObject != nullptr
                                 ? event->noteOffObject->message.getTimeStamp() / log.sampleRate()
                                 : note.onsetSeconds;
        std::vector<double> sung;
        const auto first = (size_t) std::max(0.0, note.onsetSeconds / log.frameSeconds());
        // Frames [first, end) lie under the note: with 0.01 s frames, a note from 0.5 s to 0.8 s
        // covers frames 50 to 79.
        const auto end = std::min(log.frames().size(), (size_t) (note.offsetSeconds / log.frameSeconds()));
        for (size_t f = first; f < end; ++f)
            if (log.frames()[f].inputCents > 0.0f)
                sung.push_back(log.frames()[f].inputCents + transposeCents);
        if (!sung.empty())
        {
            // For an even count this takes the upper of the two middle values: of four pitches,
            // the one at index 2 after partial sorting.
            std::nth_element(sung.begin(), sung.begin() + (std::ptrdiff_t) (sung.size() / 2), sung.end());
            note.centsOff = sung[sung.size() / 2] - 100.0 * note.midiNote;
        }
        notes.push_back(note);
    }
    return notes;
}

/** Note-ons and note-offs at sample positions, with each note's velocity
    from its loudest frame. */
juce::MidiMessageSequence sequenceOf(const std::vector<TranscribedNote>& notes, double sampleRate)
{
    juce::MidiMessageSequence sequence;
    for (const auto& note : notes)
    {
        // Velocity comes from the note's loudest frame, on MIDI channel 1.
        auto on = juce::MidiMessage::noteOn(1, note.midiNote, (juce::uint8) velocityFor(note.peakDb));
        on.setTimeStamp(std::round(note.onsetSeconds * sampleRate));
        auto off = juce::MidiMessage::noteOff(1, note.midiNote);
        off.setTimeStamp(std::round(note.offsetSeconds * sampleRate));
        sequence.addEvent(on);
        sequence.addEvent(off);
    }
    // Pairs are added note by note, so the sequence is sorted by time before each note-on is
    // linked to its note-off.
    sequence.sort();
    sequence.updateMatchedPairs();
    return sequence;
}

juce::MemoryBlock notesCsvOf(const std::vector<TranscribedNote>& notes)
{
    std::ostringstream csv;
    // The classic locale keeps the decimal point a '.' whatever the user's locale.
    csv.imbue(std::locale::classic());
    csv << "onset_s,offset_s,note,cents_off\n";
    for (const auto& note : notes)
        csv << std::fixed << std::setprecision(4) << note.onsetSeconds << ',' << note.offsetSeconds << ','
            << note.midiNote << ',' << std::setprecision(1) << note.centsOff << '\n';
    const auto text = csv.str();
    return juce::MemoryBlock(text.data(), text.size());
}

} // namespace

// The reference processor is handed to the settings when they add their options.
NotesCommand::NotesCommand(CLI::App& app, LiveProcessor& referenceProcessor) : reference(referenceProcessor)
{
    command = app.add_subcommand("notes", "Turn a sung melody into a MIDI file of its notes");
    command->add_option("IN", inputPath, "Recording of the melody: WAV, AIFF or FLAC, mono or stereo")
        ->type_name("FILE")
        ->required();
    command->add_option("-o,--output", outputPath, "The MIDI file to write")->type_name("FILE.mid")->required();
    command->add_option("--notes-csv", notesCsvPath,
                        "Also write the notes as a table: onset and offset in seconds, MIDI note, and cents "
                        "off the note (the sung centre against the equal-tempered note)")
        ->type_name("FILE.csv");
    command->add_flag("--live", live,
                      "Write what the plug-in's MIDI follower sends while the take plays, deciding as it goes "
                      "without hearing ahead (as tune --midi-out does), instead of a transcription of the whole "
                      "take");
    command->add_flag("-f,--force", force, "Replace the MIDI file and the table if they already exist");
    addBlockOption(*command, blockSamples);
    settings.addOptions(*command, reference, false);
    command->footer("The whole take is heard before any note is written, as a musician transcribing by ear "
                    "would: one note per sung note, with a scoop into it, its vibrato and a fall at its end "
                    "belonging to it; a glide between two notes gives those two notes; a note sung again after "
                    "a gap or a fresh attack gives two. A note's pitch is the centre of its steady part, even "
                    "sung up to a quarter-tone off; it starts at its attack and ends at its release. The pitch "
                    "is the plug-in's own tracker's (set its range with --voice); --transpose moves the notes. "
                    "With --live the notes are those the plug-in sends: the corrected pitch, once it has held "
                    "steady for a few frames, so they depend on every tuning setting.\n\n"
                    "Examples:\n"
                    "  rizu notes hum.wav -o hum.mid\n"
                    "  rizu notes bass-line.wav -o bass.mid --voice low --notes-csv bass.csv\n"
                    "  rizu notes lead.wav -o lead-live.mid --live --key G --scale major");
}

void NotesCommand::run()
{
    settings.validate();
    // A trailing slash names a folder; resolving the path would drop it and
    // write a file of that name.
    for (const auto* path : {&outputPath, &notesCsvPath})
        if (!path->empty() && path->back() == '/')
            throw usageError("notes writes a file, and " + *path + " names a folder; give the file's name");
    const auto input = resolved(inputPath);
    const auto output = resolved(outputPath);
    // Writing over the recording would destroy the take before it is read.
    if (sameFile(input, output))
        throw usageError("the output " + shown(output) + " is the input file; choose another name");
    std::optional<juce::File> notesCsv;
    if (!notesCsvPath.empty())
    {
        notesCsv = resolved(notesCsvPath);
        if (sameFile(*notesCsv, input))
            throw usageError("--notes-csv " + shown(*notesCsv) + " is the input file; choose another name");
        if (sameFile(*notesCsv, output))
            throw usageError("--notes-csv " + shown(*notesCsv) + " is also the MIDI file; choose another name");
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = openInput(formats, input);
    // With force unset, an existing output is refused here, before any rendering.
    checkOutputTarget(output, force);
    if (notesCsv)
        checkOutputTarget(*notesCsv, force);
    // A block longer than TakeLog::longestBlock at the file's rate would skip frames the log must
    // see.
    if (blockSamples > TakeLog::longestBlock(reader->sampleRate))
        throw usageError("--block " + std::to_string(blockSamples) + " is too long to follow every frame at " +
                         std::to_string((int) reader->sampleRate) + " Hz; use at most " +
                         std::to_string(TakeLog::longestBlock(reader->sampleRate)));

    // Each output gets its temporary file beside its target before any work,
    // so a folder that will not take a file fails now, not after the render.
    TakeOutputs outputs;
    auto& stagedMidi = outputs.stage(output);
    StagedFile* stagedCsv = notesCsv ? &outputs.stage(*notesCsv) : nullptr;

    LiveProcessor processor;
    settings.apply(processor);
    // A bypassed processor with no editor open skips its tracker; the
    // transcription hears the voice whatever the bypass.
    if (!live)
        setAsHost(*findParameter(processor, "bypass"), 0.0f);
    // The take is rendered at the file's own sample rate.
    TakeSource source(*reader, reader->sampleRate);
    TakeLog log(processor, source.sampleRate());
    ProgressBar progress("finding the notes of " + shown(input), (double) source.lengthSamples() / source.sampleRate());
    TakeRender render;
    render.blockSamples = blockSamples;
    render.log = &log;
    render.progress = &progress;
    renderTake(processor, source, render);

    // Read after the render from the processor the settings were applied to, so both the
    // transcribed and the live notes are shifted by the same amount.
    const double transposeCents = transposeCentsOf(processor);
    std::vector<TranscribedNote> notes;
    juce::MidiMessageSequence sequence;
    if (live)
    {
        // The file holds exactly what the follower sent; the table of notes is built only when one
        // is asked for.
        sequence = log.notes();
        if (notesCsv)
            notes = liveNotes(log, transposeCents);
    }
    else
    {
        // The frame length in samples: 0.01 s frames at 48000 Hz give 480.
        const auto frameLength = (int) std::lround(log.frameSeconds() * log.sampleRate());
        // Levels come from a second read of the file, while the pitch comes from the log, so a
        // frame's level is measured only over the input it tracked.
        notes = transcribedNotes(log, frameLevelsOf(*reader, source.sampleRate(), frameLength), transposeCents);
        // The MIDI time stamps are in samples at the source's rate, the same rate midiFileOf is
        // given.
        sequence = sequenceOf(notes, source.sampleRate());
    }

    // Both files are written in full before either replaces anything.
    outputs.write(stagedMidi, midiFileOf(sequence, source.sampleRate()));
    if (stagedCsv)
        outputs.write(*stagedCsv, notesCsvOf(notes));
    // Nothing at a target is replaced until both staged files have been written without error.
    outputs.commitAll();
}

} // namespace rizu::cli
