#pragma once

#include "ParameterArguments.h"

#include "processor/LiveProcessor.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace rizu::cli {

/** Everything a take is tuned with, as the user gave it: a preset, each
    parameter by its ID, and a note set of its own. Applied to a fresh
    processor for every take, in the order a user would set them in the
    plug-in: the preset first, the parameters over it, the note set last
    (setting the key or the scale clears a chosen note set). */
class TakeSettings
{
public:
    /** Adds --preset, the parameter options and, when wanted, --notes. The
        processor must outlive this object; its presets are the ones named. */
    void addOptions(CLI::App& command, LiveProcessor& reference, bool withNoteSet);

    /** Checks every value given; throws a usage CliError on the first bad one. */
    void validate();

    void apply(LiveProcessor& target) const;

    bool givesKeyOrScale() const;
    bool givesNoteSet() const { return noteSet.has_value(); }

private:
    LiveProcessor* presets = nullptr;
    ParameterArguments parameterArguments;
    std::string presetText;
    CLI::Option* presetOption = nullptr;
    std::string notesText;
    CLI::Option* notesOption = nullptr;

    std::optional<int> factoryProgram;
    std::optional<UserPreset> userPreset;
    std::optional<int> noteSet;
};

/** The pitch classes of a list such as "C,E,G" or "F#, Bb": note names with
    an optional '#' or 'b', any case, separated by commas. Throws a usage
    CliError naming the option for anything else. */
int parseNoteSet(const std::string& text, const std::string& optionName);

} // namespace rizu::cli
