#pragma once

#include <juce_core/juce_core.h>

namespace rizu
{

/** "+2 st", "-1.5 st", "+0.3 st", "0 st": the text of "transpose" and "formant". */
juce::String signedSemitoneText(float value);

/** A value rounded to an integer with its unit: "40 ms", "15%". */
juce::String roundedText(float value, const char* unit);

} // namespace rizu
