// Feeds arbitrary bytes to the preset files' reader, as a file copied into
// the presets folder, and arbitrary text to saving as a preset name.
// The first byte chooses which.

#include "fuzz/FuzzWorld.h"
#include "presets/SafeXml.h"

#include <cstdint>

using namespace rizu;
using namespace rizu::fuzz;

namespace
{

/** The scratch folder holds the presets folder and the trash, nothing else. */
void requireNothingOutsideTheFolders(const juce::File& root)
{
    // The listing is not recursive: any entry in the scratch root besides the two folders fails,
    // such as a file saved beside them instead of inside.
    for (const auto& f : root.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        require(f.getFileName() == "Presets" || f.getFileName() == "Trash", "a file written outside the folders");
}

/** What the plug-in writes into a host's project it reads back, preset selection and all. */
void requireStateRoundTrip(LiveProcessor& p)
{
    // The state and name are taken before restoring, so a restore that changes either one is
    // caught.
    juce::MemoryBlock state;
    p.getStateInformation(state);
    const auto name = p.currentPresetName();
    require(p.restoreState(state.getData(), (int) state.getSize()), "a written state was refused");
    require(p.currentPresetName() == name, "the selected preset did not survive a round trip");
}

void readFile(LiveProcessor& p, const juce::File& folder, const std::uint8_t* data, size_t size)
{
    // The world lives across inputs, so the folder is emptied first and the listing then sees only
    // this input's file.
    folder.deleteRecursively();
    folder.createDirectory();
    require(folder.getChildFile("fuzz.clpreset").replaceWithData(data, size), "the input could not be written");

    const auto content = parsePresetFile(data, size);
    const auto presets = p.listUserPresets();
    // The listing must hold one entry exactly when the parser accepts the bytes, and none
    // otherwise. This is why `content` is only dereferenced inside the loop.
    require(presets.size() == (content ? 1u : 0u), "the listing and the parser disagree");
    for (const auto& preset : presets)
    {
        require(preset.name.isNotEmpty(), "a preset without a name");
        require(preset.name == boundedPresetName(content->name.isNotEmpty() ? content->name : juce::String("fuzz")),
                "a wrong name");
        p.loadUserPreset(preset);
        requireSaneParameters(p);
        require(p.presetMatches(), "a loaded preset does not match");
        require(p.currentPresetName() == preset.name, "a loaded preset is not selected");
        requireStateRoundTrip(p);
    }
}

void saveName(LiveProcessor& p, const juce::File& root, const juce::File& folder, const std::uint8_t* data,
              size_t size)
{
    // Bytes that are not clean UTF-8 are dropped, so only names that are real text reach saving.
    if (! isCleanUtf8(reinterpret_cast<const char*>(data), size))
        return;
    const auto name = juce::String::fromUTF8(reinterpret_cast<const char*>(data), (int) size);
    // The folder is removed so that the listing afterwards holds only what this save wrote.
    folder.deleteRecursively();

    const bool saved = p.saveUserPreset(name);
    requireNothingOutsideTheFolders(root);
    // Only a name too long for a preset file may be refused.
    require(saved || name.trim().isEmpty() || size > maxPresetFileBytes / 2, "a name could not be saved");
    if (! saved)
        return;
    const auto files = folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*");
    // The saved file must be a single file within the common 255-byte name limit, with the preset
    // extension and no leading dot that would hide it.
    require(files.size() == 1 && files[0].getFileName().getNumBytesAsUTF8() <= 255
                && files[0].getFileName().endsWith(".clpreset") && ! files[0].getFileName().startsWithChar('.'),
            "a saved preset's file is not one plain file in the folder");

    const auto presets = p.listUserPresets();
    // The expected name is trimmed and then bounded, the same form the listing reports.
    const auto kept = boundedPresetName(name.trim());
    require(presets.size() == 1 && presets[0].name == kept, "a saved name did not come back");
    require(p.presetMatches(), "a saved preset does not match");
    requireStateRoundTrip(p);
    // The trash is emptied afterwards, so it doesn't grow across inputs.
    require(p.deleteUserPreset(kept), "a saved preset could not be deleted");
    require(p.listUserPresets().empty(), "a deleted preset is still listed");
    require(p.presetSelection().userPresetName.isEmpty(), "a deleted preset is still selected");
    root.getChildFile("Trash").deleteRecursively();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    auto& world = FuzzWorld::get();
    if (size == 0)
        return 0;
    // The parity of the first byte picks the mode, and the rest is the payload; empty input has no
    // selector and returns early.
    if (data[0] % 2 == 0)
        readFile(*world.processor, world.presets(), data + 1, size - 1);
    else
        saveName(*world.processor, world.root, world.presets(), data + 1, size - 1);
    return 0;
}
