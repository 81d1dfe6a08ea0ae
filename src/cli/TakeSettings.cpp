#include "TakeSettings.h"

#include "CliError.h"

#include "presets/FactoryPresets.h"

namespace rizu::cli {

namespace {

std::string factoryNames()
{
    juce::StringArray names;
    for (const auto& preset : factoryPresets())
        names.add(preset.name);
    return names.joinIntoString(", ").toStdString();
}

std::optional<int> pitchClassOf(const juce::String& name)
{
    static const char* const letters = "C D EF G A B";
    if (name.isEmpty() || name.length() > 2)
        return std::nullopt;
    const auto letter = juce::CharacterFunctions::toUpperCase(name[0]);
    int pitchClass = -1;
    for (int i = 0; i < 12; ++i)
        if (letters[i] == (char) letter && letter != ' ')
            pitchClass = i;
    if (pitchClass < 0)
        return std::nullopt;
    if (name.length() == 2)
    {
        if (name[1] == '#')
            ++pitchClass;
        else if (name[1] == 'b')
            --pitchClass;
        else
            return std::nullopt;
    }
    return (pitchClass + 12) % 12;
}

} // namespace

int parseNoteSet(const std::string& text, const std::string& optionName)
{
    const auto names = juce::StringArray::fromTokens(juce::String(text), ",", "");
    int mask = 0;
    for (const auto& raw : names)
    {
        const auto name = raw.trim();
        const auto pitchClass = pitchClassOf(name);
        if (!pitchClass)
            throw usageError(optionName + " takes note names such as C,E,G or F#,Bb (got '" + name.toStdString() +
                             "' in '" + text + "')");
        mask |= 1 << *pitchClass;
    }
    if (mask == 0)
        throw usageError(optionName + " needs at least one note, such as C,E,G");
    return mask;
}

void TakeSettings::addOptions(CLI::App& command, LiveProcessor& reference, bool withNoteSet)
{
    presets = &reference;
    presetOption = command
                       .add_option("--preset", presetText,
                                   "Start from a factory preset (" + factoryNames() +
                                       ") or one of your saved presets, by name in any case; the options below "
                                       "change it further")
                       ->type_name("NAME");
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

    if (presetOption->count() > 0)
    {
        const auto wanted = juce::String(presetText).trim();
        const auto& factory = factoryPresets();
        for (size_t i = 0; i < factory.size() && !factoryProgram; ++i)
            if (factory[i].name.equalsIgnoreCase(wanted))
                factoryProgram = (int) i;
        if (!factoryProgram)
            for (const auto& preset : presets->listUserPresets())
                if (!userPreset && preset.name.equalsIgnoreCase(wanted))
                    userPreset = preset;
        if (!factoryProgram && !userPreset)
            throw usageError("--preset: no preset called '" + presetText + "'; the factory presets are " +
                             factoryNames() + ", and yours are in " +
                             presets->userPresetFolder().getFolder().getFullPathName().toStdString());
    }

    if (notesOption != nullptr && notesOption->count() > 0)
        noteSet = parseNoteSet(notesText, "--notes");
}

void TakeSettings::apply(LiveProcessor& target) const
{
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
