/*
 * Turns the --preset and --notes options into a factory program index, a user preset and a
 * pitch-class mask, and puts them on a processor. addOptions must come first, since it records the
 * processor whose presets are searched and the CLI11 options whose counts validate reads. validate
 * runs after CLI11 has parsed, resolving the preset name and parsing the notes, and apply runs
 * after it, once for each fresh processor.
 */
#include "TakeSettings.h"

#include "CliError.h"

#include "presets/FactoryPresets.h"

#include <cstring>

namespace rizu::cli {

namespace {

const char* const factoryPrefix = "factory:";
const char* const userPrefix = "user:";

// One comma-separated list of the factory names, shared by the --preset help text and its error
// messages.
std::string factoryNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets())
        names.add(preset.name);
    return names.joinIntoString(", ").toStdString();
}

} // namespace

// Builds a mask with one bit per pitch class named; a name given twice sets the same bit again, so
// "C,E,C" gives the same mask as "C,E".
int parseNoteSet(const std::string& text, const std::string& optionName)
{
    const auto names = juce::StringArray::fromTokens(juce::String(text), ",", "");
    int mask = 0;
    for (const auto& raw : names)
    {
        const auto name = raw.trim();
        const auto pitchClass = pitchClassOfName(name);
        // Stops at the first name that is not a note, quoting it trimmed together with the whole
        // option text.
        if (!pitchClass)
            throw usageError(optionName + " takes note names such as C,E,G or F#,Bb (got '" + name.toStdString() +
                             "' in '" + text + "')");
        mask |= 1 << *pitchClass;
    }
    // Reached when no token set a bit, so an empty list is refused rather than pulling to no note
    // at all.
    if (mask == 0)
        throw usageError(optionName + " needs at least one note, such as C,E,G");
    return mask;
}

void TakeSettings::addOptions(CLI::App& command, LiveProcessor& reference, bool withNoteSet)
{
    // Kept for validate, which lists the user presets and their folder through this processor.
    presets = &reference;
    presetOption = command
                       .add_option("--preset", presetText,
                                   "Start from a factory preset (" + factoryNames() +
                                       ") or one of your saved presets, by name in any case; the options below "
                                       "change it further. A name that both carry means the factory preset; "
                                       "write user:NAME for yours, factory:NAME to be explicit")
                       ->type_name("NAME");
    // Without the note set the option pointer stays null, which validate checks before reading its
    // count.
    if (withNoteSet)
        notesOption = command
                          .add_option("--notes", notesText,
                                      "Pull only to these notes, like picking them on the plug-in's keyboard: "
                                      "names such as C,E,G or F#,Bb (replaces --key and --scale)")
                          ->type_name("NOTES");
    parameterArguments.addOptions(command, reference);
}

void TakeSettings::validate()
{
    parameterArguments.validate();

    // count() above zero means --preset was on the command line; otherwise no preset is looked up
    // and both optionals stay empty.
    if (presetOption->count() > 0)
    {
        // "factory:" or "user:" before the name says which kind is meant,
        // for a name that both a factory preset and one of the user's carry.
        auto wanted = juce::String(presetText).trim();
        bool lookInFactory = true;
        bool lookInUsers = true;
        // The prefix matches in any case and the rest is trimmed: "User: My Lead" searches only
        // the user presets for "My Lead".
        if (wanted.startsWithIgnoreCase(factoryPrefix))
        {
            wanted = wanted.substring((int) std::strlen(factoryPrefix)).trim();
            lookInUsers = false;
        }
        else if (wanted.startsWithIgnoreCase(userPrefix))
        {
            wanted = wanted.substring((int) std::strlen(userPrefix)).trim();
            lookInFactory = false;
        }

        const auto& factory = factoryPresets();
        // The loop stops at the first match, so of two factory names equal apart from case the
        // earlier one is used; the user search below also keeps the first match.
        for (size_t i = 0; lookInFactory && i < factory.size() && !factoryProgram; ++i)
            if (factory[i].name.equalsIgnoreCase(wanted))
                factoryProgram = (int) i;
        if (lookInUsers)
            for (const auto& preset : presets->listUserPresets())
                if (!userPreset && preset.name.equalsIgnoreCase(wanted))
                    userPreset = preset;

        // Computed before the checks because two of the three messages name the user preset
        // folder.
        const auto userFolder = presets->userPresetFolder().getFolder().getFullPathName().toStdString();
        if (!factoryProgram && !userPreset)
        {
            // Three messages, one per set of places searched: factory only, user only, or both
            // without a prefix.
            if (!lookInUsers)
                throw usageError("--preset: no factory preset called '" + wanted.toStdString() + "'; they are " +
                                 factoryNames());
            if (!lookInFactory)
                throw usageError("--preset: none of your presets is called '" + wanted.toStdString() +
                                 "'; yours are in " + userFolder);
            throw usageError("--preset: no preset called '" + presetText + "'; the factory presets are " +
                             factoryNames() + ", and yours are in " + userFolder);
        }
        // Both can match only when no prefix was given; dropping the user preset leaves apply
        // loading the factory one alone.
        if (factoryProgram && userPreset)
        {
            // The factory preset keeps the name, as the plug-in's programs do.
            reportWarning("--preset '" + wanted.toStdString() + "' is the factory preset; for your own preset of " +
                          "that name give --preset 'user:" + userPreset->name.toStdString() + "'");
            userPreset.reset();
        }
    }

    // The notes are parsed only here, so givesNoteSet stays false until validate has run.
    if (notesOption != nullptr && notesOption->count() > 0)
        noteSet = parseNoteSet(notesText, "--notes");
}

void TakeSettings::apply(LiveProcessor& target) const
{
    // The program, then the user preset, then the given parameters, then the note mask, so each
    // step overrides the ones before it.
    if (factoryProgram)
        target.setCurrentProgram(*factoryProgram);
    if (userPreset)
        target.loadUserPreset(*userPreset);
    parameterArguments.applyGiven(target);
    if (noteSet)
        target.customNoteMask.store(*noteSet);
}

bool TakeSettings::givesKeyOrScale() const
{
    return parameterArguments.wasGiven("key") || parameterArguments.wasGiven("scale");
}

} // namespace rizu::cli
