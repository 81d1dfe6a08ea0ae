// The processor's programs, user presets and saved state: thin glue over
// the preset folder's code, holding the selection under its lock.

#include "presets/FactoryPresets.h"
#include "presets/PluginState.h"
#include "processor/LiveProcessor.h"

namespace rizu
{

int LiveProcessor::getNumPrograms()
{
    return (int) factoryPresets().size();
}

int LiveProcessor::getCurrentProgram()
{
    const juce::ScopedLock lock(presetLock);
    return selection.currentProgram;
}

void LiveProcessor::setCurrentProgram(int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;
    {
        const juce::ScopedLock lock(presetLock);
        selection = { index, {}, {} };
    }
    presetParameters.apply(factoryPresets()[(size_t) index].values);
    updateHostDisplay(ChangeDetails().withProgramChanged(true).withNonParameterStateChanged(true));
}

const juce::String LiveProcessor::getProgramName(int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};
    return factoryPresets()[(size_t) index].name;
}

void LiveProcessor::changeProgramName(int, const juce::String&) {}

PresetSelection LiveProcessor::presetSelection() const
{
    const juce::ScopedLock lock(presetLock);
    return selection;
}

juce::String LiveProcessor::currentPresetName() const
{
    const auto s = presetSelection();
    return s.userPresetName.isNotEmpty() ? s.userPresetName : factoryPresets()[(size_t) s.currentProgram].name;
}

bool LiveProcessor::presetMatches() const
{
    const auto s = presetSelection();
    const auto& wanted = s.userPresetName.isNotEmpty() ? s.userPresetValues
                                                       : factoryPresets()[(size_t) s.currentProgram].values;
    return presetValuesMatch(presetParameters.current(), wanted);
}

std::vector<UserPreset> LiveProcessor::listUserPresets() const
{
    return userPresets.list(presetParameters);
}

bool LiveProcessor::saveUserPreset(const juce::String& name)
{
    // Bounded, so that the name always fits the state the host saves.
    const auto trimmed = boundedPresetName(name.trim());
    const auto values = presetParameters.current();
    if (trimmed.isEmpty() || ! userPresets.save(trimmed, values))
        return false;
    {
        const juce::ScopedLock lock(presetLock);
        selection.userPresetName = trimmed;
        selection.userPresetValues = values;
    }
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
    return true;
}

void LiveProcessor::loadUserPreset(const UserPreset& preset)
{
    if (preset.name.isEmpty())
        return;
    // The selection keeps what the parameters really took (clamped, snapped
    // to their steps), so the preset matches right after loading.
    const auto applied = presetParameters.apply(preset.values);
    {
        const juce::ScopedLock lock(presetLock);
        selection.userPresetName = preset.name;
        selection.userPresetValues = applied;
    }
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

bool LiveProcessor::deleteUserPreset(const juce::String& name)
{
    // A file that could not be moved stays, and so does its selection.
    if (userPresets.remove(name) == UserPresetFolder::Removal::kept)
        return false;
    const juce::ScopedLock lock(presetLock);
    if (selection.userPresetName.isNotEmpty() && selection.userPresetName == name)
    {
        selection.userPresetName.clear();
        selection.userPresetValues = {};
    }
    return true;
}

void LiveProcessor::showPresetFolder()
{
    userPresets.reveal();
}

void LiveProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    writePluginState(parameters.copyState(), customNoteMask.load(), presetSelection(), destination);
}

void LiveProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    restoreState(data, sizeInBytes);
}

bool LiveProcessor::restoreState(const void* data, int sizeInBytes)
{
    // Everything is read and checked before anything changes: a blob that is
    // refused leaves the plug-in exactly as it was.
    auto restored = readPluginState(data, sizeInBytes, parameters.state.getType(), *this, getNumPrograms());
    if (! restored)
        return false;

    {
        const juce::ScopedLock lock(presetLock);
        selection = { restored->program, {}, {} };
    }
    // Takes the value-tree state's lock; the parameters follow the new tree.
    parameters.replaceState(restored->parameters);

    // Looked up after the parameters are restored, so that values a preset
    // file lacks are the project's, as they would be when loading it now.
    if (restored->userPresetName.isNotEmpty())
    {
        for (const auto& preset : listUserPresets())
        {
            if (preset.name != restored->userPresetName)
                continue;
            const juce::ScopedLock lock(presetLock);
            selection.userPresetName = preset.name;
            selection.userPresetValues = preset.values;
        }
    }
    // Last: restoring "key" and "scale" has just cleared the keyboard's set.
    customNoteMask.store(restored->customNoteMask);
    return true;
}

} // namespace rizu
