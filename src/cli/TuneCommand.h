#pragma once

#include "ParameterArguments.h"

#include <CLI/CLI.hpp>

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace rizu::cli {

/** `rizu tune`: renders a file through the processor as a host would, or,
    with --demo, renders a built-in sung phrase and reports how far each
    note sits from its pitch before and after. */
class TuneCommand
{
public:
    /** Registers the subcommand and its options; the processor must outlive
        this object and is the one the command renders through. */
    TuneCommand(CLI::App& app, juce::AudioProcessor& processorToDrive);

    bool wasChosen() const { return command->parsed(); }

    /** Runs after a successful parse; throws CliError on failure. */
    void run();

private:
    void checkArguments();
    void tuneFile();
    void tuneDemo();

    CLI::App* command = nullptr;
    juce::AudioProcessor& processor;
    ParameterArguments parameterArguments;

    std::string inputPath;
    std::string outputPath;
    bool demo = false;
    bool verbose = false;
    int blockSamples = 256;
};

} // namespace rizu::cli
