#pragma once

#include "processor/LiveProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rizu
{

/** The preset menu as it was when the preset button was clicked: the factory
    presets by category, the user's presets, and the save, delete and folder
    entries. Its result acts on the user presets and the selection it was
    built from, so a file that appears or goes while the menu is open cannot
    change what an entry does. */
class PresetMenu
{
public:
    // Item IDs: the factory programs are 1..11 (program + 1), the user presets
    // firstUserItem + their index in the list.
    static constexpr int saveAsNewItem = 900;
    static constexpr int saveOverItem = 901;
    static constexpr int deleteItem = 902;
    static constexpr int showFolderItem = 903;
    static constexpr int firstUserItem = 1000;

    /** Reads the selection and the presets folder now and builds the items. */
    explicit PresetMenu(LiveProcessor& owner);

    const juce::PopupMenu& items() const { return menu; }

    /** Carries out a result of the menu (0 for a dismissed menu); the
        save-as-new entry hands its suggested name to startNaming. */
    void choose(int result, const std::function<void(const juce::String&)>& startNaming) const;

private:
    LiveProcessor& processor;
    std::vector<UserPreset> userPresets;
    juce::String selectedUserPreset; // empty while a factory preset is the selection
    juce::PopupMenu menu;
};

} // namespace rizu
