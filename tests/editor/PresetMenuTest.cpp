/*
 * Tests PresetMenu against a LiveProcessor whose preset folders live under a scratch folder,
 * checking both the menu it builds and what choose does with a returned item ID. Each test
 * flattens items() into Line records with linesOf, then looks entries up by ID with find. Factory
 * programs appear as IDs 1 to 11, one above their program index. User presets start at
 * firstUserItem, and fixed IDs cover save as new, save over, delete and show folder. choose takes
 * the ID plus a callback that receives a suggested preset name.
 */
#include "editor/PresetMenu.h"
#include "support/PresetFolders.h"

#include <gtest/gtest.h>

#include <vector>

namespace rizu
{
namespace
{
using test::setValue;
using test::valueOf;

/** One line of a menu as a person reads it. */
struct Line
{
    int id = 0;
    juce::String text;
    bool header = false;
    bool separator = false;
    bool enabled = true;
    bool ticked = false;
};

// Walks the menu's items in display order and copies the flags a person would see, so tests can
// index lines from either end.
std::vector<Line> linesOf(const juce::PopupMenu& menu)
{
    std::vector<Line> lines;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back({ item.itemID, item.text, item.isSectionHeader, item.isSeparator, item.isEnabled,
                          item.isTicked });
    }
    return lines;
}

// Headers and separators are skipped so a lookup by ID only matches selectable entries. The
// returned pointer lives inside lines, and nullptr is how a test proves an entry is absent.
const Line* find(const std::vector<Line>& lines, int id)
{
    for (const auto& line : lines)
        if (line.id == id && ! line.header && ! line.separator)
            return &line;
    return nullptr;
}

// Builds the expected label fragment by wrapping name in the same two fixed UTF-8 sequences the
// menu puts around a preset name in its save over and delete entries.
juce::String quoted(const char* name)
{
    return juce::String(juce::CharPointer_UTF8("\xe2\x80\x9c")) + name + juce::String(juce::CharPointer_UTF8("\xe2\x80\x9d"));
}

class PresetMenuTest : public ::testing::Test
{
protected:
    // Runs after all members are built, since processor is declared last. It points the
    // processor's preset folders at scratch.root and has reveal requests recorded in revealed.
    PresetMenuTest() { test::usePresetFolders(processor, scratch.root, &revealed); }

    // Root of the preset folders used here; deleted presets end up in its Trash child.
    test::ScratchFolder scratch;
    std::vector<juce::File> revealed;
    LiveProcessor processor;
};

TEST_F(PresetMenuTest, ListsTheFactoryPresetsByCategoryAndTicksTheSelectedOne)
{
    // Program index 4 is shown as ID 5, which the loop below expects to be the only ticked factory
    // entry.
    processor.setCurrentProgram(4);
    const auto lines = linesOf(PresetMenu(processor).items());

    std::vector<juce::String> headers;
    for (const auto& line : lines)
        if (line.header)
            headers.push_back(line.text);
    const std::vector<juce::String> expected { "Tuning", "Effect", "Voice", "Creative" };
    EXPECT_EQ(headers, expected); // no "Your presets" while the folder is empty

    for (int id = 1; id <= 11; ++id)
    {
        const auto* item = find(lines, id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->text, processor.getProgramName(id - 1));
        EXPECT_EQ(item->ticked, id == 5) << id;
    }
    EXPECT_EQ(lines[1].text, "Natural Lead");

    // The tail: a separator, save as new, and the folder; nothing to save over or delete.
    ASSERT_GE(lines.size(), 3u);
    // The size check above keeps size() - 3 from wrapping around on a short menu.
    EXPECT_TRUE(lines[lines.size() - 3].separator);
    EXPECT_EQ(lines[lines.size() - 2].id, PresetMenu::saveAsNewItem);
    EXPECT_EQ(lines[lines.size() - 2].text, juce::String(juce::CharPointer_UTF8("Save as a new preset\xe2\x80\xa6")));
    EXPECT_EQ(lines.back().id, PresetMenu::showFolderItem);
    EXPECT_EQ(lines.back().text, "Show the presets folder");
    EXPECT_EQ(find(lines, PresetMenu::saveOverItem), nullptr);
    EXPECT_EQ(find(lines, PresetMenu::deleteItem), nullptr);
}

TEST_F(PresetMenuTest, ListsTheUserPresetsAndOffersSavingOverOnlyWhenTheValuesDiffer)
{
    setValue(processor, "speed", 25.0f);
    // The expected order puts take 2 before Take 10, which is neither plain byte order nor
    // case-insensitive character order.
    ASSERT_TRUE(processor.saveUserPreset("Take 10"));
    ASSERT_TRUE(processor.saveUserPreset("take 2"));

    auto lines = linesOf(PresetMenu(processor).items());
    const auto* first = find(lines, PresetMenu::firstUserItem);
    const auto* second = find(lines, PresetMenu::firstUserItem + 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text, "take 2");
    EXPECT_EQ(second->text, "Take 10");
    EXPECT_TRUE(first->ticked); // the last saved is the selection
    EXPECT_FALSE(second->ticked);
    for (int id = 1; id <= 11; ++id)
        EXPECT_FALSE(find(lines, id)->ticked) << id;

    // Starts at lines[0] rather than null, so a missing header fails the check below instead of
    // dereferencing null.
    const auto* header = &lines[0];
    for (const auto& line : lines)
        if (line.header && line.text == "Your presets")
            header = &line;
    EXPECT_EQ(header->text, "Your presets");

    const auto* saveOver = find(lines, PresetMenu::saveOverItem);
    const auto* remove = find(lines, PresetMenu::deleteItem);
    ASSERT_NE(saveOver, nullptr);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(saveOver->text, "Save over " + quoted("take 2"));
    EXPECT_EQ(remove->text, "Delete " + quoted("take 2"));
    EXPECT_FALSE(saveOver->enabled); // the values still match within 0.05

    // The new value differs from the saved 25 by 1, well beyond the tolerance, so save over
    // becomes enabled.
    setValue(processor, "speed", 26.0f);
    lines = linesOf(PresetMenu(processor).items());
    EXPECT_TRUE(find(lines, PresetMenu::saveOverItem)->enabled);
}

TEST_F(PresetMenuTest, ChoosingAFactoryPresetOrAUserPresetSelectsIt)
{
    setValue(processor, "formant", 2.0f);
    ASSERT_TRUE(processor.saveUserPreset("Bright Take"));
    processor.setCurrentProgram(0);

    // ID 10 maps to program index 9, whose formant value is -3.
    PresetMenu(processor).choose(10, {}); // "Deep"
    EXPECT_EQ(processor.getCurrentProgram(), 9);
    EXPECT_FLOAT_EQ(valueOf(processor, "formant"), -3.0f);

    PresetMenu(processor).choose(PresetMenu::firstUserItem, {});
    EXPECT_EQ(processor.currentPresetName(), "Bright Take");
    EXPECT_FLOAT_EQ(valueOf(processor, "formant"), 2.0f);

    // Neither ID 0 nor an ID past the last user preset changes the selection.
    PresetMenu(processor).choose(0, {}); // dismissed
    PresetMenu(processor).choose(PresetMenu::firstUserItem + 1, {}); // beyond the list
    EXPECT_EQ(processor.currentPresetName(), "Bright Take");
}

TEST_F(PresetMenuTest, SaveAsNewSuggestsANameFromTheSelection)
{
    std::vector<juce::String> suggested;
    const auto startNaming = [&](const juce::String& name) { suggested.push_back(name); };

    // The first suggestion builds on the selected factory preset's name. Once the saved Ballad is
    // selected, a number is appended instead.
    processor.setCurrentProgram(2);
    PresetMenu(processor).choose(PresetMenu::saveAsNewItem, startNaming);
    ASSERT_TRUE(processor.saveUserPreset("Ballad"));
    PresetMenu(processor).choose(PresetMenu::saveAsNewItem, startNaming);

    const std::vector<juce::String> expected { "Gentle Ballad (mine)", "Ballad 2" };
    EXPECT_EQ(suggested, expected);
    EXPECT_EQ(processor.listUserPresets().size(), 1u); // suggesting saves nothing
}

TEST_F(PresetMenuTest, TheResultActsOnThePresetsAsTheyWereWhenTheMenuWasBuilt)
{
    setValue(processor, "leeway", 10.0f);
    ASSERT_TRUE(processor.saveUserPreset("A"));
    setValue(processor, "leeway", 20.0f);
    ASSERT_TRUE(processor.saveUserPreset("C"));

    // The menu keeps the preset list and selection as they are now, and every choose call below
    // acts on that snapshot.
    const PresetMenu menu(processor); // lists A, C; C selected

    // While the menu is open a preset "B" appears in the folder and the
    // selection moves to a factory preset.
    setValue(processor, "leeway", 30.0f);
    ASSERT_TRUE(processor.saveUserPreset("B"));
    processor.setCurrentProgram(1);

    // In a freshly built menu this ID would now be B, since B sorts between A and C.
    menu.choose(PresetMenu::firstUserItem + 1, {}); // the second item as shown: C
    EXPECT_EQ(processor.currentPresetName(), "C");
    EXPECT_FLOAT_EQ(valueOf(processor, "leeway"), 20.0f);

    processor.setCurrentProgram(1);
    setValue(processor, "leeway", 40.0f);
    // The processor's selection is program 1, but save over still targets C, the preset selected
    // when the menu was built.
    menu.choose(PresetMenu::saveOverItem, {}); // rewrites C, which the menu had selected
    bool rewritten = false;
    for (const auto& preset : processor.listUserPresets())
        if (preset.name == "C")
            rewritten = std::abs(preset.values.leeway - 40.0f) < 1e-3f;
    EXPECT_TRUE(rewritten);

    // After this only A and B remain, in listing order.
    menu.choose(PresetMenu::deleteItem, {}); // deletes C, not the selection of now
    std::vector<juce::String> left;
    for (const auto& preset : processor.listUserPresets())
        left.push_back(preset.name);
    const std::vector<juce::String> expected { "A", "B" };
    EXPECT_EQ(left, expected);
}

TEST_F(PresetMenuTest, DeletingTheSelectedPresetClearsTheSelection)
{
    ASSERT_TRUE(processor.saveUserPreset("Gone Soon"));
    // The deleted preset's file is expected to reappear under Trash in the scratch root, not
    // simply vanish.
    PresetMenu(processor).choose(PresetMenu::deleteItem, {});
    EXPECT_TRUE(processor.listUserPresets().empty());
    EXPECT_TRUE(processor.presetSelection().userPresetName.isEmpty());
    EXPECT_TRUE(scratch.root.getChildFile("Trash").findChildFiles(juce::File::findFiles, true).size() > 0);
}

TEST_F(PresetMenuTest, ShowTheFolderCreatesAndRevealsIt)
{
    // The folder must exist as a directory afterwards and be passed exactly once to the reveal
    // hook.
    PresetMenu(processor).choose(PresetMenu::showFolderItem, {});
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_TRUE(processor.userPresetFolder().getFolder().isDirectory());
}

} // namespace
} // namespace rizu
