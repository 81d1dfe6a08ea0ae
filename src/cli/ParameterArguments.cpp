/*
 * Turns processor parameters into command-line options, and a user's text into plain parameter
 * values. addOptions makes one Entry per ranged parameter and binds an option to each entry's
 * text. After the command line is parsed, validate runs parseParameterValue on each given option
 * and stores the plain value. applyGiven then finds each parameter by ID on a target processor and
 * moves it through setAsHost. The calls must come in that order, or applyGiven sets the initial
 * plainValue of 0. Choice parameters accept names, note spellings and indices, switches accept
 * on/off words, and all others accept a finite number inside the range and on the step grid.
 */
#include "ParameterArguments.h"

#include "CliError.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>

namespace rizu::cli {

namespace {

// Accepts only text that is wholly one finite number, so "2.5" and "+2" give values while "",
// "2x", "++2", "inf" and "nan" give none.
std::optional<double> parseNumber(const juce::String& text)
{
    auto s = text.toStdString();
    // from_chars takes no leading '+', but "+2" is how people write a transpose.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+')
        s.erase(0, 1);
    double value = 0.0;
    const auto* end = s.data() + s.size();
    const auto [stop, error] = std::from_chars(s.data(), end, value);
    // stop != end refuses trailing text such as "3 st", and isfinite refuses the infinities and
    // NaN that from_chars can read.
    if (s.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string numberText(double value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a dot whatever the global locale is.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::string withUnit(double value, const juce::String& label)
{
    if (label.isEmpty())
        return numberText(value);
    // A percent sign follows the number directly ("50%"); any other label gets a space before it.
    return numberText(value) + (label == "%" ? "" : " ") + label.toStdString();
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

/** True when every choice is a note name (the key's list). */
bool choicesAreNotes(const juce::AudioParameterChoice& choice)
{
    for (const auto& name : choice.choices)
        if (!pitchClassOfName(name))
            return false;
    // An empty list has no notes, so it yields false rather than the vacuous true the loop alone
    // would give.
    return !choice.choices.isEmpty();
}

bool isOneOf(const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.equalsIgnoreCase(word))
            return true;
    return false;
}

} // namespace

std::optional<int> pitchClassOfName(const juce::String& name)
{
    // Each letter's position in this string is its semitones above C; the spaces fill the black
    // keys, so the index is the pitch class.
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
        // Only a lowercase b is a flat, so "Bb" gives 11 - 1 = 10 while "BB" is refused.
        if (name[1] == '#')
            ++pitchClass;
        else if (name[1] == 'b')
            --pitchClass;
        else
            return std::nullopt;
    }
    // Adding 12 before the modulo wraps "Cb" (-1) to 11, and "B#" (12) to 0.
    return (pitchClass + 12) % 12;
}

// A linear search by ID that skips parameters which are not ranged.
juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& parameterID)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (ranged->getParameterID() == parameterID)
                return ranged;
    return nullptr;
}

float parseParameterValue(const juce::RangedAudioParameter& parameter, const std::string& text,
                          const std::string& optionName)
{
    // Trimming lets " C# " match, while error messages quote the untrimmed text.
    const auto trimmed = juce::String(text).trim();

    // The forms are tried in order: exact name, note of the same pitch class, then index, so a
    // choice literally named "1" wins over index 1.
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
    {
        const int count = choice->choices.size();
        for (int i = 0; i < count; ++i)
            if (choice->choices[i].equalsIgnoreCase(trimmed))
                return (float) i;
        // A note is the same note in either spelling: Db names the C# choice.
        if (const auto pitchClass = pitchClassOfName(trimmed); pitchClass && choicesAreNotes(*choice))
            for (int i = 0; i < count; ++i)
                if (pitchClassOfName(choice->choices[i]) == pitchClass)
                    return (float) i;
        // An index must be a whole number: "2.5" names no choice.
        if (const auto index = parseNumber(trimmed);
            index && *index == std::floor(*index) && *index >= 0.0 && *index < count)
            return (float) *index;
        throw usageError(optionName + " must be one of " + choice->choices.joinIntoString(", ").toStdString() +
                         " or an index 0-" + std::to_string(count - 1) + " (got " + quoted(text) + ")");
    }

    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
    {
        // The words are compared ignoring case, so "ON" and "Yes" are accepted.
        if (isOneOf(trimmed, {"on", "true", "yes", "1"}))
            return 1.0f;
        if (isOneOf(trimmed, {"off", "false", "no", "0"}))
            return 0.0f;
        throw usageError(optionName + " must be on or off (got " + quoted(text) + ")");
    }

    const auto number = parseNumber(trimmed);
    if (!number)
        throw usageError(optionName + " needs a number (got " + quoted(text) + ")");

    // A value outside the range is refused, not clamped: a typo such as
    // --speed 4000 would otherwise render quietly with 400 ms.
    const auto& range = parameter.getNormalisableRange();
    const double low = range.start;
    const double high = range.end;
    // The slack is a millionth of the span: for a 0-400 range, values up to 400.0004 still pass,
    // which covers an end value written with rounding.
    const double slack = 1.0e-6 * (high - low);
    const auto label = parameter.getLabel();
    if (*number < low - slack || *number > high + slack)
        throw usageError(optionName + " must be between " + withUnit(low, label) + " and " + withUnit(high, label) +
                         " (got " + quoted(text) + ")");

    // Off-grid values would be snapped by the parameter; say so instead.
    const double step = range.interval;
    if (step > 0.0)
    {
        // Example: low 0 and step 0.5 with "1.25" gives 2.5 steps, half a step off the grid, so it
        // is refused; "1.5" gives exactly 3 and passes.
        const double steps = (*number - low) / step;
        if (std::abs(steps - std::round(steps)) > 1.0e-4)
            throw usageError(optionName + " moves in steps of " + withUnit(step, label) + " (got " + quoted(text) +
                             ")");
    }
    return (float) *number;
}

void setAsHost(juce::RangedAudioParameter& parameter, float plainValue)
{
    // The gesture brackets the change as host automation does; the value is passed in normalised
    // form through the parameter's own range.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plainValue));
    parameter.endChangeGesture();
}

void setFromText(juce::AudioProcessor& processor, const juce::String& parameterID, const std::string& text)
{
    auto* parameter = findParameter(processor, parameterID);
    // An unknown ID is an error in the tool's own calls, not in the user's text, so it is a
    // logic_error rather than a usage error.
    if (parameter == nullptr)
        throw std::logic_error("the processor has no parameter " + parameterID.toStdString());
    // Messages name the option as the user would type it: "--" followed by the ID.
    setAsHost(*parameter, parseParameterValue(*parameter, text, "--" + parameterID.toStdString()));
}

std::vector<std::pair<std::string, std::string>> currentSettings(juce::AudioProcessor& processor)
{
    std::vector<std::pair<std::string, std::string>> settings;
    // Entries follow the processor's parameter order, and the values are the parameter's own
    // display text, including its units and choice names.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            settings.emplace_back(ranged->getParameterID().toStdString(),
                                  ranged->getCurrentValueAsText().toStdString());
    return settings;
}

std::string ParameterArguments::describeAccepted(const juce::RangedAudioParameter& parameter)
{
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&parameter))
        return choice->choices.joinIntoString(", ").toStdString() +
               (choicesAreNotes(*choice) ? " (name, with # or b as you like, or index)" : " (name or index)");
    if (dynamic_cast<const juce::AudioParameterBool*>(&parameter) != nullptr)
        return "on or off";
    const auto& range = parameter.getNormalisableRange();
    // The unit is written once, after the upper end, as in "0 to 100%".
    auto text = withUnit(range.start, {}) + " to " + withUnit(range.end, parameter.getLabel());
    // Continuous ranges (interval 0) and whole steps of 1 are not mentioned; any other step, such
    // as 0.5, is appended as ", steps of 0.5".
    if (range.interval > 0.0f && range.interval != 1.0f)
        text += ", steps of " + numberText(range.interval);
    return text;
}

void ParameterArguments::addOptions(CLI::App& command, juce::AudioProcessor& processor)
{
    entries.clear();
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            entries.push_back({ranged, {}, nullptr, 0.0f});

    // The options hold pointers into the entries, so they are added only
    // once the vector has stopped growing.
    for (auto& entry : entries)
    {
        const auto& parameter = *entry.parameter;
        const auto description = parameter.getName(64).toStdString() + ": " + describeAccepted(parameter) +
                                 " (default " + parameter.getText(parameter.getDefaultValue(), 64).toStdString() + ")";
        // Each option only stores its raw text in entry.text, so a bad value is reported by
        // validate, not during parsing.
        entry.option = command.add_option("--" + parameter.getParameterID().toStdString(), entry.text, description)
                           ->type_name("VALUE")
                           ->group("Processor parameters");
    }
}

void ParameterArguments::validate()
{
    // Only options that were given are parsed, and the first bad value throws. Options not given
    // keep plainValue 0 and are skipped again by the same count check in applyGiven.
    for (auto& entry : entries)
        if (entry.option->count() > 0)
            entry.plainValue = parseParameterValue(*entry.parameter, entry.text, entry.option->get_name());
}

void ParameterArguments::applyGiven(juce::AudioProcessor& target) const
{
    // Parameters are looked up by ID on the target, so another instance of the same processor
    // works; an ID the target lacks is passed over silently.
    for (const auto& entry : entries)
        if (entry.option->count() > 0)
            if (auto* parameter = findParameter(target, entry.parameter->getParameterID()))
                setAsHost(*parameter, entry.plainValue);
}

bool ParameterArguments::wasGiven(const juce::String& parameterID) const
{
    // An unknown ID gives false, the same as an option that was not given.
    for (const auto& entry : entries)
        if (entry.parameter->getParameterID() == parameterID)
            return entry.option->count() > 0;
    return false;
}

} // namespace rizu::cli
