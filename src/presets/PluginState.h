#pragma once

#include "presets/PresetValues.h"

#include <optional>

namespace rizu
{

/** A plug-in state read back from a host's project, checked whole before
    any of it is applied. */
struct RestoredState
{
    /** The parameter tree: exactly one PARAM for each of the processor's
        parameters, its value a finite number (the default when the blob has
        none), and nothing else. */
    juce::ValueTree parameters;
    /** The keyboard's note set: 1 … 4095, else -1 for none. */
    int customNoteMask = -1;
    /** The factory program, clamped to the table. */
    int program = 0;
    /** The selected user preset's name, empty for none. */
    juce::String userPresetName;
};

/** Writes the parameter tree (a copy) with "custom", "program" and "user", in
    this order, into the framework's binary XML envelope. */
void writePluginState(juce::ValueTree tree, int customNoteMask, const PresetSelection& selection,
                      juce::MemoryBlock& destination);

/** Reads a state blob: the framework's envelope (magic number, length, UTF-8
    XML) whose root is rootType, for the processor's parameters. Nothing for
    a short, foreign or damaged blob. */
std::optional<RestoredState> readPluginState(const void* data, int sizeInBytes, const juce::Identifier& rootType,
                                             const juce::AudioProcessor& processor, int numPrograms);

} // namespace rizu
