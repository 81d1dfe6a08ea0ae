// Feeds arbitrary blobs to the state restore, as a damaged or foreign
// project would, and checks what the plug-in promises about them.

#include "fuzz/FuzzWorld.h"

#include <cstdint>
#include <vector>

using namespace rizu;
using namespace rizu::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    auto& world = FuzzWorld::get();
    auto& p = *world.processor;

    // One user preset on disk, so that a restored selection can find it.
    static const bool seeded = p.saveUserPreset("Stage");
    require(seeded, "the seed preset could not be saved");

    juce::MemoryBlock before;
    p.getStateInformation(before);
    const auto selectionBefore = p.presetSelection();

    const bool accepted = p.restoreState(data, (int) std::min(size, (size_t) 1 << 30));

    juce::MemoryBlock after;
    p.getStateInformation(after);
    if (! accepted)
    {
        require(after == before, "a refused state changed the plug-in");
        require(p.presetSelection().userPresetName == selectionBefore.userPresetName, "a refused state changed the selection");
    }

    requireSaneParameters(p);
    const int custom = p.customNoteMask.load();
    require(custom == -1 || (custom >= 1 && custom <= 4095), "a custom note set out of range");
    const auto selection = p.presetSelection();
    require(selection.currentProgram >= 0 && selection.currentProgram < p.getNumPrograms(), "a program out of range");
    require(selection.userPresetName.isEmpty() || selection.userPresetName == "Stage", "a user preset without a file");

    // Whatever was restored, the plug-in reads back what it writes.
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back(parameter->getValue());
    require(p.restoreState(after.getData(), (int) after.getSize()), "a written state was refused");
    for (size_t i = 0; i < values.size(); ++i)
        require(p.getParameters()[(int) i]->getValue() == values[i], "a parameter did not survive a round trip");
    require(p.customNoteMask.load() == custom, "the note set did not survive a round trip");
    const auto reread = p.presetSelection();
    require(reread.currentProgram == selection.currentProgram && reread.userPresetName == selection.userPresetName,
            "the selection did not survive a round trip");
    return 0;
}
