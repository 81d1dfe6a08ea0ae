#pragma once

#include "CliError.h"

#include <CLI/CLI.hpp>

#include <string>

namespace rizu::cli {

/** `rizu key`: the processor's key finder alone over a recording; prints the
    key and scale it commits, or its best candidate when the recording holds
    too little singing for it to commit. */
class KeyCommand
{
public:
    explicit KeyCommand(CLI::App& app);

    bool wasChosen() const { return command->parsed(); }

    /** Throws CliError on failure. */
    void run();

private:
    CLI::App* command = nullptr;
    std::string inputPath;
    std::string voiceText;
    std::string transposeText;
    int blockSamples = 256;
};

} // namespace rizu::cli
