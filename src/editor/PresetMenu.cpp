/*
 * Builds a popup menu from the processor's preset selection and its user preset list, read once at
 * construction, and later turns the chosen item ID back into an action on the processor. choose
 * works from the stored list and selection, so each ID still means what it showed. Factory item i
 * gets ID i + 1 and user preset j gets firstUserItem + j. The caller shows items() and then passes
 * the result to choose.
 */
#include "editor/PresetMenu.h"

#include "presets/FactoryPresets.h"

namespace rizu
{

namespace
{
juce::String quoted(const juce::String& name)
{
    // Surrounds the name with the two marks given by the UTF-8 escape sequences.
    return juce::String(juce::CharPointer_UTF8("\xe2\x80\x9c")) + name + juce::String(juce::CharPointer_UTF8("\xe2\x80\x9d"));
}
} // namespace

PresetMenu::PresetMenu(LiveProcessor& owner) : processor(owner)
{
    const auto selection = processor.presetSelection();
    selectedUserPreset = selection.userPresetName;
    // A non-empty user preset name means a user preset is selected, so no factory item is ticked.
    const bool userSelected = selectedUserPreset.isNotEmpty();

    const auto& factory = factoryPresets();
    for (size_t i = 0; i < factory.size(); ++i)
    {
        // A header is added at each change of category, so presets of one category must be
        // adjacent or that category is headed twice.
        if (i == 0 || factory[i].category != factory[i - 1].category)
            menu.addSectionHeader(factory[i].category);
        // IDs start at 1 because 0 is a dismissed menu; for example, program 0 gets ID 1.
        menu.addItem((int) i + 1, factory[i].name, true, ! userSelected && (int) i == selection.currentProgram);
    }

    // Kept so that choose indexes the same list the menu was built from.
    userPresets = processor.listUserPresets();
    if (! userPresets.empty())
    {
        menu.addSectionHeader("Your presets");
        for (size_t j = 0; j < userPresets.size(); ++j)
            menu.addItem(firstUserItem + (int) j, userPresets[j].name, true,
                         userSelected && userPresets[j].name == selectedUserPreset);
    }

    menu.addSeparator();
    menu.addItem(saveAsNewItem, juce::String(juce::CharPointer_UTF8("Save as a new preset\xe2\x80\xa6")));
    if (userSelected)
    {
        // Saving over is offered only when there is something new to save.
        menu.addItem(saveOverItem, "Save over " + quoted(selectedUserPreset), ! processor.presetMatches());
        menu.addItem(deleteItem, "Delete " + quoted(selectedUserPreset));
    }
    menu.addItem(showFolderItem, "Show the presets folder");
}

void PresetMenu::choose(int result, const std::function<void(const juce::String&)>& startNaming) const
{
    const int programs = processor.getNumPrograms();
    // IDs 1..programs map back to programs 0..programs-1; a result of 0 matches no branch and does
    // nothing.
    if (result >= 1 && result <= programs)
    {
        processor.setCurrentProgram(result - 1);
    }
    else if (result >= firstUserItem)
    {
        // For example, result 1002 gives j = 2; a stale index past the list is ignored.
        const auto j = (size_t) (result - firstUserItem);
        if (j < userPresets.size())
            processor.loadUserPreset(userPresets[j]);
    }
    else if (result == saveAsNewItem)
    {
        // For example, "Verse" suggests "Verse 2", and a factory preset "Bright" suggests "Bright
        // (mine)".
        const auto suggestion = selectedUserPreset.isNotEmpty() ? selectedUserPreset + " 2"
                                                                : processor.currentPresetName() + " (mine)";
        if (startNaming)
            startNaming(suggestion);
    }
    else if (result == saveOverItem)
    {
        if (selectedUserPreset.isNotEmpty())
            processor.saveUserPreset(selectedUserPreset);
    }
    else if (result == deleteItem)
    {
        if (selectedUserPreset.isNotEmpty())
            processor.deleteUserPreset(selectedUserPreset);
    }
    else if (result == showFolderItem)
    {
        processor.showPresetFolder();
    }
}

} // namespace rizu
