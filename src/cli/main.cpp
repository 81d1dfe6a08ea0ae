// rizu: the command-line face of the pitch corrector. It renders files
// through the same processor the plug-in hosts load, driven the way a host
// drives it, so what it writes is what a bounce in a DAW would give.

#include "CliError.h"
#include "KeyCommand.h"
#include "NotesCommand.h"
#include "TuneCommand.h"

#include "processor/LiveProcessor.h"

#include <CLI/CLI.hpp>

#include <juce_events/juce_events.h>

#include <iostream>

namespace {

/** CLI11 lists leftover arguments last to first; name the first one instead. */
std::string extrasMessage(const CLI::App& app, const CLI::ExtrasError& error)
{
    auto leftover = app.remaining();
    for (const auto* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (leftover.empty())
            leftover = command->remaining();
    if (leftover.empty())
        return error.what();
    const auto& first = leftover.front();
    const bool isOption = first.size() > 1 && first[0] == '-';
    return (isOption ? "unknown option " : "unexpected argument ") + first + " (see rizu --help)";
}

int fail(int exitCode, const std::string& message)
{
    // The watcher may have ended the run with its own line already.
    if (rizu::cli::claimFinalMessage())
        rizu::cli::reportError(message);
    return exitCode;
}

int runTool(int argc, char** argv)
{
    using namespace rizu::cli;

    rizu::LiveProcessor processor;
    CLI::App app("Corvane Rizu: real-time pitch correction, from the command line.", "rizu");
    app.require_subcommand(0, 1);
    TuneCommand tune(app, processor);
    NotesCommand notes(app, processor);
    KeyCommand key(app);
    app.set_version_flag("--version", std::string("rizu ") + RIZU_VERSION, "Print the version and exit");
    app.footer("Run rizu COMMAND --help for a command's options.\n\n"
               "Inputs must be regular files (or links to them); outputs that exist must be regular files, not "
               "links, devices or FIFOs; a path ending in / names an existing folder. An input whose header declares "
               "more audio than the file holds is used as far as it goes, with a warning. Each output is written "
               "beside its target and moved into place only when complete, all of a take's outputs together.\n\n"
               "Exit status:\n"
               "  0    everything asked for was written\n"
               "  1    a file could not be read or written (with several inputs, the other takes are still tuned)\n"
               "  2    the command line is wrong\n"
               "  130  interrupted by SIGINT or SIGTERM; nothing of the takes under way is written");

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::Success& request) // --help: the help text is the output
    {
        return app.exit(request);
    }
    catch (const CLI::ExtrasError& error)
    {
        return fail(exitUsageError, extrasMessage(app, error));
    }
    catch (const CLI::ParseError& error)
    {
        return fail(exitUsageError, error.what());
    }

    if (!tune.wasChosen() && !notes.wasChosen() && !key.wasChosen())
    {
        std::cerr << app.help();
        return exitUsageError;
    }

    try
    {
        if (tune.wasChosen())
            return tune.run();
        if (notes.wasChosen())
            notes.run();
        else
            key.run();
    }
    catch (const CliError& error)
    {
        return fail(error.exitCode, error.what());
    }
    catch (const std::exception& error)
    {
        const auto input = lastInputOpened();
        return fail(exitFileError,
                    std::string("unexpected failure") + (input.empty() ? "" : " with " + input) + ": " + error.what());
    }
    return exitDone;
}

} // namespace

int main(int argc, char** argv)
{
    // First of all: the signals are blocked in every thread started later,
    // JUCE's included, and only the watcher takes them.
    rizu::cli::watchForInterrupt();
    // The processor's timer and parameter tree need a message manager; no
    // display is needed for that.
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    return runTool(argc, argv);
}
