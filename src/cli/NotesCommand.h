#pragma once

#include "CliError.h"
#include "TakeSettings.h"

#include "processor/LiveProcessor.h"

#include <CLI/CLI.hpp>

#include <string>

namespace rizu::cli {

/** `rizu notes`: a sung melody to a MIDI file, by the processor's own pitch
    tracker and MIDI note follower, as the plug-in sends the notes sung to a
    host's MIDI track. No audio is written. */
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
    bool force = false;
    int blockSamples = 256;
};

} // namespace rizu::cli
