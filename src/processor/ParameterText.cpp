/*
 * Formats parameter values for display: semitones with a sign and one decimal only when the value
 * is off a whole step, and other values rounded to an integer with their unit.
 */
#include "processor/ParameterText.h"

#include <cmath>

namespace rizu
{

juce::String signedSemitoneText(float value)
{
    const double v = value;
    // Values near zero get no "+"; negatives take their "-" from the number.
    const juce::String sign = v > 0.05 ? "+" : "";
    const bool fractional = std::abs(v - std::round(v)) >= 0.05;
    // A value that rounds to zero reads "0", never "-0".
    const juce::String number = fractional ? juce::String(v, 1) : juce::String((int) std::round(v) + 0);
    return sign + number + " st";
}

juce::String roundedText(float value, const char* unit)
{
    return juce::String((int) std::round(value)) + unit;
}

} // namespace rizu
