#pragma once

#include "CliError.h"
#include "TakeSettings.h"

#include "processor/LiveProcessor.h"

#include <CLI/CLI.hpp>

#include <string>

namespace rizu::cli {

/** `rizu notes`: a sung melody to a MIDI file of its notes. By default the
    whole take's pitch track, from the processor's own tracker, is
    transcribed as a musician would write it down; with --live the file
    holds what the plug-in's MIDI follower sends a host while the take plays.
    No audio is written. */
class NotesCommand
{
public:
    NotesCommand(CLI::App& app, LiveProcessor& referenceProcessor);

    bool wasChosen() const { return command->parsed(); }

    /** Throws CliError on failure. */
    void run();

private:
    CLI::App* command = nullptr;
    LiveProcessor& reference;
    TakeSettings settings;
    std::string inputPath;
    std::string outputPath;
    std::string notesCsvPath;
    bool live = false;
    bool force = false;
    int blockSamples = 256;
};

} // namespace rizu::cli
