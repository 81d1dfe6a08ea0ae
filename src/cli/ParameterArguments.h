#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rizu::cli {

/** One command-line option per processor parameter, named by its ID
    (--key, --speed, ...), so a parameter added to the processor is
    reachable from the tool without touching this code. Values are checked
    against the parameter itself: choice names (any case; a note choice in
    either spelling, Db or C#) or indices, on/off
    for switches, and numbers inside the range and on the step grid. */
class ParameterArguments
{
public:
    /** Adds the options to the command; the processor must outlive this object. */
    void addOptions(CLI::App& command, juce::AudioProcessor& processor);

    /** Checks every value given on the command line; throws a usage CliError
        naming the option on the first bad one. */
    void validate();

    /** Sets each given value as a host would, with a change gesture, on the
        processor the options were made from or on another of its kind. */
    void applyGiven(juce::AudioProcessor& target) const;

    /** True when the option for this parameter ID was given. */
    bool wasGiven(const juce::String& parameterID) const;

    /** The text a user would write for a parameter value, for error messages. */
    static std::string describeAccepted(const juce::RangedAudioParameter& parameter);

private:
    struct Entry
    {
        juce::RangedAudioParameter* parameter = nullptr;
        std::string text;
        CLI::Option* option = nullptr;
        float plainValue = 0.0f;
    };

    std::vector<Entry> entries;
};

/** The plain (unnormalised) value of a parameter from a user's text; throws a
    usage CliError naming `optionName` when the text is not a legal value. */
float parseParameterValue(const juce::RangedAudioParameter& parameter, const std::string& text,
                          const std::string& optionName);

/** The pitch class (0 = C) of a note name: a letter in any case and an
    optional '#' or 'b', so C# and Db, or E# and F, are the same note. */
std::optional<int> pitchClassOfName(const juce::String& name);

/** Moves a parameter to a plain value the way a host's automation does. */
void setAsHost(juce::RangedAudioParameter& parameter, float plainValue);

/** Each parameter's ID and its value as the processor itself displays it. */
std::vector<std::pair<std::string, std::string>> currentSettings(juce::AudioProcessor& processor);

/** The parameter with this ID, or null. */
juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& parameterID);

/** Sets a parameter by its ID from text, for the tool's own presets (the demo). */
void setFromText(juce::AudioProcessor& processor, const juce::String& parameterID, const std::string& text);

} // namespace rizu::cli
