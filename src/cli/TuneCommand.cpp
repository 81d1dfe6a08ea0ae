/*
 * Runs the "tune" subcommand. The constructor declares its options; run validates them, plans each
 * input's result files, checks the block size against each take's rate, then tunes the takes one
 * at a time or on worker threads. Processors are made and destroyed on the main thread while
 * workers tune, and each take's collected report is printed in the order the takes were given.
 * tuneTake handles one take: it stages every output, may run the key finder on a processor of its
 * own, renders with a TakeLog when a side result or the summary needs one, and commits all outputs
 * together. --demo instead tunes a built-in phrase and prints each note's offset before and after.
 */
#include "TuneCommand.h"

#include "AudioFiles.h"
#include "CliError.h"
#include "DemoPhrase.h"
#include "MainThread.h"
#include "OfflineRender.h"
#include "PitchMeasure.h"
#include "RollPicture.h"
#include "SideFiles.h"
#include "TakeLog.h"
#include "TakeRender.h"
#include "TakeSource.h"

#include <atomic>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

namespace rizu::cli {

namespace {

// The range --rate accepts, in Hz.
constexpr double lowestRateHz = 8000.0;
constexpr double highestRateHz = 384000.0;
const char* const demoDryName = "rizu-demo-dry.wav";
const char* const demoTunedName = "rizu-demo-tuned.wav";

// Looks the ID up among the processor's current settings as text; "?" when no setting carries it.
std::string settingOf(juce::AudioProcessor& processor, const std::string& parameterID)
{
    for (const auto& [id, text] : currentSettings(processor))
        if (id == parameterID)
            return text;
    return "?";
}

bool isFolder(const std::string& path)
{
    // An empty path is never a folder, so an option left unset does not resolve to the current
    // directory.
    return !path.empty() && resolved(path).isDirectory();
}

/** A path written with a trailing slash names a folder, which must exist:
    otherwise the slash would quietly be dropped and a file written there. */
void requireFolderIfSlashed(const std::string& path)
{
    // "out/" passes when out is a folder; when out is a file or does not exist, the take is
    // refused before anything is written.
    if (path.empty() || path.back() != '/' || isFolder(path))
        return;
    if (resolved(path).exists())
        throw fileError("cannot write into " + path + ": it is not a folder");
    throw fileError("cannot write into " + path + ": folder " + shown(resolved(path)) + " does not exist");
}

int defaultJobs()
{
    // hardware_concurrency gives 0 when the count is unknown; the max keeps the default at one job
    // at least.
    return (int) std::max(1u, std::thread::hardware_concurrency());
}

/** Processors are made and destroyed on the main thread (see MainThread.h). */
struct DeleteOnMainThread
{
    // The deletion is handed to the main thread, so a ProcessorPtr can be released on a worker
    // thread.
    void operator()(LiveProcessor* processor) const
    {
        runOnMainThread([processor] { delete processor; });
    }
};
using ProcessorPtr = std::unique_ptr<LiveProcessor, DeleteOnMainThread>;

// setUp runs in the same main-thread call as the constructor, so the processor leaves here already
// set up.
ProcessorPtr makeProcessor(const std::function<void(LiveProcessor&)>& setUp)
{
    ProcessorPtr made;
    runOnMainThread([&] {
        made.reset(new LiveProcessor());
        setUp(*made);
    });
    return made;
}

/** An input's sample rate from its header alone, for checks made before
    anything is tuned; nothing when it cannot be read (the take reports that
    itself when its turn comes). */
std::optional<double> headerRate(const juce::File& input)
{
    // A file that fails the input check gives nothing here instead of throwing; the take reports
    // that failure when it runs.
    try
    {
        requireRegularInput(input, "an audio file");
    }
    catch (const CliError&)
    {
        return std::nullopt;
    }
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(input));
    // A rate that is not positive, NaN included, counts as unreadable.
    if (reader == nullptr || !(reader->sampleRate > 0.0))
        return std::nullopt;
    return reader->sampleRate;
}

/** A result's file for an input: inside the folder given, named after the
    input with the result's extension, or the file given itself. */
juce::File resultFile(const std::string& path, const juce::File& input, const char* extension)
{
    // An unset option gives an empty juce::File, which the callers treat as a result not wanted.
    if (path.empty())
        return {};
    // With "--pitch-csv csv/" and input verse.wav the result is csv/verse.csv.
    if (isFolder(path))
        return resolved(path).getChildFile(input.getFileNameWithoutExtension() + extension);
    return resolved(path);
}

std::string centsText(double cents)
{
    std::ostringstream cell;
    cell << std::fixed << std::setprecision(0) << cents << " ct";
    return cell.str();
}

std::string millisecondsCell(double ms)
{
    std::ostringstream cell;
    cell << std::fixed << std::setprecision(1) << ms << " ms";
    return cell.str();
}

std::string summaryRow(const std::string& take, size_t nameWidth, const TakeSummary& s)
{
    // Without a sung frame there is no distance to tell.
    const auto centsCell = [&s](double cents) { return s.voicedFrames > 0 ? centsText(cents) : std::string("-"); };
    std::ostringstream row;
    row << std::left << std::setw((int) nameWidth) << take << std::right << std::setw(7) << s.notesFound
        << std::setw(15) << centsCell(s.medianBeforeCents) << std::setw(12) << centsCell(s.worstBeforeCents)
        << std::setw(14) << centsCell(s.medianAfterCents) << std::setw(11) << centsCell(s.worstAfterCents)
        << std::setw(13) << millisecondsCell(s.medianLatencyMs) << '\n';
    return row.str();
}

std::string summaryHeader(size_t nameWidth)
{
    std::ostringstream header;
    header << std::left << std::setw((int) nameWidth) << "take" << std::right << std::setw(7) << "notes"
           << std::setw(15) << "before median" << std::setw(12) << "before 95%" << std::setw(14) << "after median"
           << std::setw(11) << "after 95%" << std::setw(13) << "latency" << '\n';
    return header.str();
}

void printSettings(juce::AudioProcessor& processor, std::ostream& out)
{
    for (const auto& [id, text] : currentSettings(processor))
        out << id << " = " << text << '\n';
}

/** "E4 +32 ct": the nearest note and the distance from it, in whole cents. */
std::string offsetCell(const std::optional<double>& midiPitch)
{
    if (!midiPitch)
        return "no pitch";
    // The cents are counted from the nearest note, so they run from -50 to +50: 63.7 rounds to 64
    // and gives -30; showpos writes an exact pitch as +0.
    const int nearest = (int) std::lround(*midiPitch);
    const int cents = (int) std::lround((*midiPitch - nearest) * 100.0);
    std::ostringstream cell;
    cell << std::left << std::setw(4) << noteName(nearest) << ' ' << std::right << std::setw(3) << std::showpos << cents
         << " ct";
    return cell.str();
}

} // namespace

// The reference processor only supplies the option list and the preset lookup; every take tunes
// with processors of its own.
TuneCommand::TuneCommand(CLI::App& app, LiveProcessor& referenceProcessor) : reference(referenceProcessor)
{
    command = app.add_subcommand("tune", "Tune recordings through the pitch corrector, or hear it on a built-in "
                                         "phrase with --demo");
    command->add_option("IN", inputPaths, "Recordings to tune: WAV, AIFF or FLAC, mono or stereo")->type_name("FILE");
    command
        ->add_option("-o,--output", outputPath,
                     "Where to write: a .wav, .aif, .aiff or .flac file (24-bit, the input's channels), or a folder "
                     "that takes each input under its own name (needed for several inputs); with --demo, a folder "
                     "(default: the current one)")
        ->type_name("PATH");
    command->add_flag("-f,--force", force, "Replace outputs that already exist");
    command->add_flag("--demo", demo,
                      "Tune a built-in sung phrase instead of a file: writes rizu-demo-dry.wav and "
                      "rizu-demo-tuned.wav and prints each note's offset before and after (key C, scale Major "
                      "unless given)");
    addBlockOption(*command, blockSamples);
    // Set before parsing, so it stays the default unless -j is given.
    jobs = defaultJobs();
    command
        ->add_option("-j,--jobs", jobs,
                     "Tune up to N takes at once, each with a processor of its own; the results are the same as "
                     "one at a time (default: the number of cores, " +
                         std::to_string(defaultJobs()) + " here)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024).description(""));
    command
        ->add_option("--rate", rateHz,
                     "Tune at this sample rate in Hz, resampling the input, and write at it (default: each input's "
                     "own rate)")
        ->type_name("HZ")
        ->check(CLI::Range(lowestRateHz, highestRateHz).description(""));
    command
        ->add_option("--midi", midiInPath,
                     "A MIDI file played into the corrector with the take: while any of its notes is held, the "
                     "voice is pulled only to the held notes")
        ->type_name("FILE.mid");
    command->add_flag("--find-key", findKeyFirst,
                      "Listen to each take with the key finder first, print the key it settles on and tune to it "
                      "(instead of --key, --scale and --notes)");
    command
        ->add_option("--midi-out", midiOutPath,
                     "Also write the notes the corrector sends out as a MIDI file (a folder for several inputs)")
        ->type_name("FILE.mid")
        ->group("Results beside the audio");
    command
        ->add_option("--pitch-csv", pitchCsvPath,
                     "Also write the pitch of every analysis frame (150 a second) as CSV: time, sung, corrected "
                     "and target cents, voiced (a folder for several inputs)")
        ->type_name("FILE.csv")
        ->group("Results beside the audio");
    command
        ->add_option("--roll", rollPath,
                     "Also draw the whole take's pitch roll, as the plug-in's window shows it, into a PNG as wide as "
                     "the take needs: 150 pixels a second (a folder for several inputs)")
        ->type_name("FILE.png")
        ->group("Results beside the audio");
    command
        ->add_flag("--summary", summary,
                   "Print a table per take: notes found, and the median and 95th-percentile distance from the note "
                   "before and after tuning, and the corrector's delay")
        ->group("Results beside the audio");
    command->add_flag("-v,--verbose", verbose, "Print every setting as the processor reports it, and what was written");
    // Added last, with --notes, so the settings options follow the tune options.
    settings.addOptions(*command, reference, true);
    command->footer("Examples:\n"
                    "  rizu tune take3.wav -o take3-tuned.wav --key A --scale minor --speed 20\n"
                    "  rizu tune verse.wav chorus.wav -o tuned/ --preset \"Tight Pop\" --summary\n"
                    "  rizu tune takes/*.wav -o tuned/ -j 2 --preset \"user:My Lead\"\n"
                    "  rizu tune take3.wav -o tuned.wav --midi chords.mid --midi-out notes.mid\n"
                    "  rizu tune --demo");
}

ExitCode TuneCommand::run()
{
    // validate runs first because checkArguments asks givesNoteSet, which is only true once
    // validate has parsed --notes.
    settings.validate();
    checkArguments();
    if (demo)
    {
        tuneDemo();
        return exitDone;
    }

    // plan refuses clashing result names before the MIDI file is read or any take is tuned.
    const auto takes = plan();
    std::optional<juce::MidiMessageSequence> midiIn;
    if (!midiInPath.empty())
        midiIn = readMidiEvents(resolved(midiInPath));
    // Runs after plan because it needs each take's input to read its header rate.
    checkBlockAgainstRates(takes);

    // The name column is at least as wide as "take" and one wider than the longest input name
    // shown.
    nameWidth = 4;
    for (const auto& take : takes)
        nameWidth = std::max(nameWidth, shown(take.input).size() + 1);
    const auto* midi = midiIn ? &*midiIn : nullptr;

    // One bad take does not stop the others; the first failure sets the exit
    // code. Reports go out in the order the takes were given.
    std::vector<std::optional<TakeReport>> reports(takes.size());
    // ready[i] is set only after reports[i] is filled, so a report the main thread sees ready is
    // complete.
    std::vector<std::atomic<bool>> ready(takes.size());
    size_t printed = 0;
    std::optional<ExitCode> failure;
    std::vector<std::string> interrupted;
    // Prints the longest run of finished reports from the first unprinted one: if take 2 finishes
    // before take 1, it waits until take 1 is printed. Interrupted takes are only collected for
    // the final message.
    const auto printReady = [&] {
        for (; printed < takes.size() && ready[printed].load(); ++printed)
        {
            const auto& report = *reports[printed];
            if (report.error && report.error->exitCode == exitInterrupted)
            {
                interrupted.push_back(shown(takes[printed].input));
                continue;
            }
            printReport(report);
            if (report.error && !failure)
                failure = report.error->exitCode;
        }
    };

    // No more workers than takes: 8 jobs over 3 takes start 3 threads.
    const auto workers = (size_t) std::clamp<int>(jobs, 1, (int) takes.size());
    if (workers == 1)
    {
        // One take after another here, each report printed as soon as it is done; an interrupt
        // stops before the next take starts.
        for (size_t i = 0; i < takes.size() && !wasInterrupted(); ++i)
        {
            reports[i].emplace(runTake(takes[i], midi));
            ready[i] = true;
            printReady();
        }
    }
    else
    {
        std::atomic<size_t> next{0};
        std::atomic<size_t> running{workers};
        std::vector<std::thread> threads;
        for (size_t w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                // next++ hands each index to exactly one worker; a worker leaves when the indices
                // run out or the run is interrupted.
                for (auto i = next++; i < takes.size() && !wasInterrupted(); i = next++)
                {
                    reports[i].emplace(runTake(takes[i], midi));
                    ready[i] = true;
                    wakeMainThread();
                }
                // running counts the workers still at work; the wake after it lets the loop below
                // see it reach zero.
                --running;
                wakeMainThread();
            });
        // The main thread makes and destroys the workers' processors and
        // prints each take's report once those before it are out.
        while (running.load() > 0)
        {
            // Serves the workers' main-thread calls, such as making and deleting processors, until
            // all workers are done or the next report in order is ready.
            serveMainThreadUntil([&] { return running.load() == 0 || (printed < takes.size() && ready[printed]); });
            printReady();
        }
        for (auto& thread : threads)
            thread.join();
        // After the join, picks up reports that became ready after the loop's last pass.
        printReady();
    }

    if (wasInterrupted())
    {
        // Takes never started are not said to be interrupted, only those under way.
        std::string names;
        // Lists only takes whose report carried exitInterrupted, comma-separated.
        for (const auto& name : interrupted)
            names += (names.empty() ? "" : ", ") + name;
        throw CliError(exitInterrupted, interruptedMessage(names));
    }
    // The exit code of the first failed take in the given order, else exitDone.
    return failure.value_or(exitDone);
}

TuneCommand::TakeReport TuneCommand::runTake(const TakePlan& take, const juce::MidiMessageSequence* midiIn) const
{
    TakeReport report;
    // Messages from this take go into its report rather than to the terminal, so takes tuned at
    // once do not interleave their lines.
    const ScopedMessageSink sink([&report](const std::string& line) { report.messages.push_back(line); });
    try
    {
        tuneTake(take, midiIn, report);
    }
    catch (const CliError& error)
    {
        report.error.emplace(error);
    }
    catch (const std::exception& error)
    {
        // Any other exception becomes a file error naming the take, so one take's failure leaves
        // the others to run.
        report.error.emplace(exitFileError,
                             "unexpected failure while tuning " + shown(take.input) + ": " + error.what());
    }
    catch (...)
    {
        report.error.emplace(exitFileError, "unexpected failure while tuning " + shown(take.input));
    }

    return report;
}

// The messages come first, then the take's output; the table header goes once, before the first
// summary row printed, whichever take gives it.
void TuneCommand::printReport(const TakeReport& report)
{
    for (const auto& line : report.messages)
        ProgressBar::printAbove(line);
    auto out = report.out;
    if (!report.summaryRow.empty())
    {
        if (!summaryHeaderPrinted)
            out += summaryHeader(nameWidth);
        summaryHeaderPrinted = true;
        out += report.summaryRow;
    }
    if (!out.empty())
        ProgressBar::printAbove(out, true);
    if (report.error)
        reportError(report.error->what());
}

void TuneCommand::checkBlockAgainstRates(const std::vector<TakePlan>& takes) const
{
    // The frame log reads the processor's roll after every block, and a
    // block longer than the roll holds at a low rate would lose frames:
    // refused before any take is tuned, not after the first.
    if (!wantsLog())
        return;
    for (const auto& take : takes)
    {
        // --rate, when given, stands for every take; a take whose header cannot be read is left
        // for tuneTake to check.
        const auto rate = rateHz > 0.0 ? std::optional<double>(rateHz) : headerRate(take.input);
        if (rate && blockSamples > TakeLog::longestBlock(*rate))
            throw usageError("--block " + std::to_string(blockSamples) + " is too long to follow every frame of " +
                             shown(take.input) + " at " + std::to_string((int) *rate) + " Hz; use at most " +
                             std::to_string(TakeLog::longestBlock(*rate)) +
                             " with --midi-out, --pitch-csv, --roll or --summary");
    }
}

void TuneCommand::checkArguments()
{
    // The demo's conflicts are checked before the checks on inputs and outputs.
    if (demo && !inputPaths.empty())
        throw usageError("--demo makes its own recording; drop the input file " + inputPaths.front());
    if (demo && (wantsLog() || !midiInPath.empty() || findKeyFirst))
        throw usageError("--demo takes only settings; --midi, --find-key and the results beside the audio are for "
                         "your own recordings");
    if (!demo && inputPaths.empty())
        throw usageError("tune needs a file to tune (rizu tune IN -o OUT) or --demo");
    if (!demo && outputPath.empty())
        throw usageError("tune needs an output file: -o OUT");
    if (findKeyFirst && (settings.givesKeyOrScale() || settings.givesNoteSet()))
        throw usageError("--find-key sets the key and scale itself; drop --key, --scale and --notes");
    if (demo && rateHz > 0.0)
        throw usageError("--demo sings at its own rate; --rate is for your own recordings");
    // Applied in demo mode too, where -o names the folder for the two demo files.
    for (const auto* path : {&outputPath, &midiOutPath, &pitchCsvPath, &rollPath})
        requireFolderIfSlashed(*path);
    if (demo)
        return;

    const bool several = inputPaths.size() > 1;
    // Several inputs cannot share one output file, so -o must already be a folder.
    if (several && !isFolder(outputPath))
    {
        juce::StringArray names;
        for (const auto& path : inputPaths)
            names.add(path);
        throw usageError("several inputs (" + names.joinIntoString(", ").toStdString() + ") go into a folder, and " +
                         outputPath + " is not one");
    }
    // A single output's extension must name a format that can be written.
    if (!isFolder(outputPath) && outputFormatFor(resolved(outputPath)) == nullptr)
        throw usageError("cannot write " + outputPath + ": the output must end in .wav, .aif, .aiff or .flac");
    // Side results follow the same rule as -o: one file per input, so several inputs need a
    // folder.
    for (const auto& [option, path] :
         {std::pair{"--midi-out", midiOutPath}, std::pair{"--pitch-csv", pitchCsvPath}, std::pair{"--roll", rollPath}})
        if (several && !path.empty() && !isFolder(path))
            throw usageError(std::string(option) + " " + path + " must be a folder when tuning several inputs");
}

// Two inputs with the same name from different folders, a/take.wav and b/take.wav, would both go
// to tuned/take.wav; the written set refuses that before anything is tuned.
std::vector<TuneCommand::TakePlan> TuneCommand::plan() const
{
    std::vector<TakePlan> takes;
    std::set<juce::String> written;
    for (const auto& path : inputPaths)
    {
        TakePlan take;
        take.input = resolved(path);
        if (isFolder(outputPath))
        {
            auto name = take.input.getFileName();
            // An input in a format that is read but not written comes out as WAV.
            if (outputFormatFor(take.input) == nullptr)
                name = take.input.getFileNameWithoutExtension() + ".wav";
            // The input's full name is kept when its format can be written, so verse.flac goes to
            // tuned/verse.flac.
            take.audio = resolved(outputPath).getChildFile(name);
        }
        else
        {
            take.audio = resolved(outputPath);
        }
        take.midiOut = resultFile(midiOutPath, take.input, ".mid");
        take.pitchCsv = resultFile(pitchCsvPath, take.input, ".csv");
        take.roll = resultFile(rollPath, take.input, ".png");
        for (const auto& file : {take.audio, take.midiOut, take.pitchCsv, take.roll})
            if (file != juce::File() && !written.insert(file.getFullPathName()).second)
                throw usageError("two results would both be written to " + shown(file) +
                                 "; give the inputs different names");
        takes.push_back(take);
    }

    // No result may land on a file that is read: an input, even one tuned
    // later in the run, or the MIDI played in.
    std::vector<juce::File> read;
    for (const auto& take : takes)
        read.push_back(take.input);
    if (!midiInPath.empty())
        read.push_back(resolved(midiInPath));
    // Every result of every take is checked against every file read, so tuning a.wav into a folder
    // holding the input b.wav is refused before a.wav is tuned.
    for (const auto& take : takes)
        for (const auto& file : {take.audio, take.midiOut, take.pitchCsv, take.roll})
            for (const auto& input : read)
                if (file != juce::File() && sameFile(input, file))
                    throw usageError("the output " + shown(file) + " is the input file " + shown(input) +
                                     "; choose another name");
    return takes;
}

bool TuneCommand::wantsLog() const
{
    // Any side result or the summary needs the per-frame log; without one, the render skips the
    // log and its block-size limit.
    return !midiOutPath.empty() || !pitchCsvPath.empty() || !rollPath.empty() || summary;
}

void TuneCommand::tuneTake(const TakePlan& take, const juce::MidiMessageSequence* midiIn, TakeReport& report) const
{
    const WorkingOn working(shown(take.input));
    const std::vector<juce::File> results{take.audio, take.midiOut, take.pitchCsv, take.roll};
    for (const auto& file : results)
        if (file != juce::File() && sameFile(take.input, file))
            throw usageError("the output " + shown(file) + " is the input file; choose another name");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The input is opened before the outputs are checked, so a missing input is reported first.
    const auto reader = openInput(formats, take.input, "tuning what is there");
    for (const auto& file : results)
        if (file != juce::File())
            checkOutputTarget(file, force);

    // --rate, when given, is the rate the take is tuned and written at; otherwise the file's own.
    const double rate = rateHz > 0.0 ? rateHz : reader->sampleRate;
    // Covers inputs whose header could not be read in checkBlockAgainstRates, now that the reader
    // gives their rate.
    if (wantsLog() && blockSamples > TakeLog::longestBlock(rate))
        throw usageError("--block " + std::to_string(blockSamples) + " is too long to follow every frame of " +
                         shown(take.input) + " at " + std::to_string((int) rate) + " Hz; use at most " +
                         std::to_string(TakeLog::longestBlock(rate)));
    // Measured at the file's own rate, so the progress bar spans the take's real length whatever
    // rate it is tuned at.
    const double takeSeconds = (double) reader->lengthInSamples / reader->sampleRate;

    // Every output is opened before any work: a folder that will not take
    // one of them fails the take here, with nothing rendered or replaced.
    TakeOutputs outputs;
    // Staged files land only at commitAll, so a failure part way through replaces none of the
    // existing files.
    auto& audioFile = outputs.stage(take.audio);
    auto* midiOutFile = take.midiOut != juce::File() ? &outputs.stage(take.midiOut) : nullptr;
    auto* pitchCsvFile = take.pitchCsv != juce::File() ? &outputs.stage(take.pitchCsv) : nullptr;
    auto* rollFile = take.roll != juce::File() ? &outputs.stage(take.roll) : nullptr;

    std::ostringstream out;
    std::optional<FoundKey> key;
    if (findKeyFirst)
    {
        // The key finder listens on a processor of its own, with the same settings, so nothing it
        // leaves in that processor reaches the tuning pass.
        const auto listener = makeProcessor([this](LiveProcessor& made) { settings.apply(made); });
        // A fresh TakeSource for each pass, since a source is read in order from its start.
        TakeSource source(*reader, rate);
        ProgressBar progress("finding the key of " + shown(take.input), takeSeconds);
        key = requireJudgedKey(findKey(*listener, source, blockSamples, &progress), shown(take.input));
        out << shown(take.input) << ": key " << keyName(*listener, *key)
            << (key->committed ? "" : " (best guess: too little singing to be sure)") << '\n';
    }

    // The found key goes on after the settings, overriding any key or scale a preset brought.
    const auto processor = makeProcessor([this, &key](LiveProcessor& made) {
        settings.apply(made);
        if (key)
            applyKey(made, *key);
    });
    if (verbose)
        printSettings(*processor, out);

    TakeSource source(*reader, rate);
    AtomicAudioWriter writer(audioFile, rate, source.numChannels());
    // The frame log only when something reads it.
    std::optional<TakeLog> log;
    // Made before the render starts, so it logs only this take's frames.
    if (wantsLog())
        log.emplace(*processor, rate);
    ProgressBar progress("tuning " + shown(take.input), takeSeconds);
    TakeRender render;
    render.blockSamples = blockSamples;
    render.midiIn = midiIn;
    render.writer = &writer;
    render.log = log ? &*log : nullptr;
    render.progress = &progress;
    renderTake(*processor, source, render);

    writer.finish();
    if (midiOutFile != nullptr)
        outputs.write(*midiOutFile, midiFileOf(log->notes(), rate));
    if (pitchCsvFile != nullptr)
        outputs.write(*pitchCsvFile, pitchCsvOf(*log));
    if (rollFile != nullptr)
    {
        juce::MemoryBlock picture;
        // The picture is drawn on the main thread, from the log and the processor.
        runOnMainThread([&] { picture = rollPictureOf(*log, *processor); });
        outputs.write(*rollFile, picture);
    }
    // All outputs are committed together, after every one of them has been written.
    outputs.commitAll();

    if (summary)
    {
        // The transpose value times 100 gives cents: a transpose of 2 gives 200 cents, which moves
        // the notes but not the sung pitch.
        const auto transpose = findParameter(*processor, "transpose");
        report.summaryRow = summaryRow(shown(take.input), nameWidth,
                                       log->summary(100.0 * transpose->convertFrom0to1(transpose->getValue())));
    }
    if (verbose)
        out << "wrote " << shown(take.audio) << ": " << source.lengthSamples() << " samples, " << rate << " Hz, "
            << source.numChannels() << " channel(s), " << AtomicAudioWriter::bitsPerSample << "-bit\n";
    report.out = out.str();
}

void TuneCommand::tuneDemo()
{
    // Without -o the two demo files go into the current directory.
    const auto folder = outputPath.empty() ? juce::File::getCurrentWorkingDirectory() : resolved(outputPath);
    requireFolder(folder);
    const auto dryFile = folder.getChildFile(demoDryName);
    const auto tunedFile = folder.getChildFile(demoTunedName);
    checkOutputTarget(dryFile, force);
    checkOutputTarget(tunedFile, force);

    const DemoPhrase phrase;
    // The dry phrase is rendered once and serves both as the processor's input and as the
    // reference it is measured against.
    const auto dry = phrase.render();
    const int length = dry.getNumSamples();
    juce::AudioBuffer<float> tuned(1, length);

    // Both files first: an unwritable folder fails before any rendering.
    const WorkingOn working("the demo phrase");
    TakeOutputs outputs;
    AtomicAudioWriter dryWriter(outputs.stage(dryFile), DemoPhrase::sampleRate, 1);
    AtomicAudioWriter tunedWriter(outputs.stage(tunedFile), DemoPhrase::sampleRate, 1);

    // The demo's key and scale fit its phrase; anything on the command line wins.
    LiveProcessor processor;
    setFromText(processor, "key", "C");
    setFromText(processor, "scale", "Major");
    settings.apply(processor);
    if (verbose)
        printSettings(processor, std::cout);

    int written = 0;
    RenderStreams streams;
    streams.sampleRate = DemoPhrase::sampleRate;
    streams.numChannels = 1;
    streams.lengthSamples = length;
    streams.read = [&](juce::AudioBuffer<float>& block, juce::int64 position, int numSamples) {
        block.copyFrom(0, 0, dry, 0, (int) position, numSamples);
    };
    // Blocks arrive in order, so written is both the next place in tuned and, at the end, the
    // count of samples received.
    streams.write = [&](const juce::AudioBuffer<float>& block, int startSample, int numSamples) {
        tuned.copyFrom(0, written, block, 0, startSample, numSamples);
        written += numSamples;
    };
    renderOffline(processor, streams, blockSamples);
    jassert(written == length);

    // Both files are written only after the render has filled tuned.
    dryWriter.write(dry, 0, length);
    tunedWriter.write(tuned, 0, length);
    dryWriter.finish();
    tunedWriter.finish();
    outputs.commitAll();

    std::cout << "Demo phrase, tuned in " << settingOf(processor, "key") << " " << settingOf(processor, "scale")
              << ": each note's distance from the nearest note,\n"
              << "measured over the middle half of the note.\n\n";
    const auto row = [](const std::string& note, const std::string& dryCell, const std::string& tunedCell) {
        std::cout << std::left << std::setw(6) << note << ' ' << std::setw(12) << dryCell << ' ' << tunedCell << '\n';
    };
    row("note", "dry", "tuned");
    for (const auto& note : phrase.notes())
    {
        // The middle half: away from the onset scoop and the release.
        const int first = (int) std::lround((note.startSeconds + 0.25 * note.lengthSeconds) * DemoPhrase::sampleRate);
        const int count = (int) std::lround(0.5 * note.lengthSeconds * DemoPhrase::sampleRate);
        const auto dryPitch = measurePitch(dry.getReadPointer(0, first), count, DemoPhrase::sampleRate);
        const auto tunedPitch = measurePitch(tuned.getReadPointer(0, first), count, DemoPhrase::sampleRate);
        row(noteName(note.midiNote), offsetCell(dryPitch), offsetCell(tunedPitch));
    }
    std::cout << "\nwrote " << shown(dryFile) << " and " << shown(tunedFile) << '\n';
}

} // namespace rizu::cli
