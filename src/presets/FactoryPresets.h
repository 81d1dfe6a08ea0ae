#pragma once

#include "presets/PresetValues.h"

#include <vector>

namespace rizu
{

/** One of the presets the plug-in ships, offered to the host as a program. */
struct FactoryPreset
{
    juce::String category;
    juce::String name;
    PresetValues values;
};

/** The factory presets in program order; rows of one category are contiguous.
    Built once, on first use, from any thread. */
const std::vector<FactoryPreset>& factoryPresets();

} // namespace rizu
