#pragma once

#include "CliError.h"
#include "TakeSettings.h"

#include "processor/LiveProcessor.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace rizu::cli {

/** `rizu tune`: renders recordings through the processor as a host would,
    each with its own fresh processor, and writes on request the notes sent
    out, the pitch of every frame, the pitch roll and a summary beside the
    tuned audio; or, with --demo, renders a built-in sung phrase and reports
    how far each note sits from its pitch before and after. */
class TuneCommand
{
public:
    /** Registers the subcommand and its options; the processor must outlive
        this object and stands for every take's processor in the help text
        and in checks of the options. */
    TuneCommand(CLI::App& app, LiveProcessor& referenceProcessor);

    bool wasChosen() const { return command->parsed(); }

    /** Runs after a successful parse. A failure that stops everything
        throws CliError; a take that fails is reported on its own line and
        the others go on, and the exit code then tells of the failure.
        Takes are tuned up to --jobs at a time, each on a worker thread with
        its own processor, and reported in the order given. */
    ExitCode run();

private:
    /** Where one input's results go; empty files are not asked for. */
    struct TakePlan
    {
        juce::File input;
        juce::File audio;
        juce::File midiOut;
        juce::File pitchCsv;
        juce::File roll;
    };

    /** What a take leaves to print, kept until every earlier take has
        printed, so a parallel run reads like a serial one. */
    struct TakeReport
    {
        std::vector<std::string> messages; // warnings, before the output
        std::string out;                   // for stdout
        std::string summaryRow;            // empty without --summary
        std::optional<CliError> error;
    };

    void checkArguments();
    std::vector<TakePlan> plan() const;
    void checkBlockAgainstRates(const std::vector<TakePlan>& takes) const;
    TakeReport runTake(const TakePlan& take, const juce::MidiMessageSequence* midiIn) const;
    void tuneTake(const TakePlan& take, const juce::MidiMessageSequence* midiIn, TakeReport& report) const;
    void printReport(const TakeReport& report);
    void tuneDemo();
    bool wantsLog() const;

    CLI::App* command = nullptr;
    LiveProcessor& reference;
    TakeSettings settings;

    std::vector<std::string> inputPaths;
    std::string outputPath;
    std::string midiInPath;
    std::string midiOutPath;
    std::string pitchCsvPath;
    std::string rollPath;
    bool demo = false;
    bool verbose = false;
    bool force = false;
    bool findKeyFirst = false;
    bool summary = false;
    int blockSamples = 256;
    int jobs = 1;
    double rateHz = 0.0;
    bool summaryHeaderPrinted = false;
    size_t nameWidth = 4;
};

} // namespace rizu::cli
