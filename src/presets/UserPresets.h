#pragma once

#include "presets/PresetValues.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace rizu
{

/** A preset the user saved: a file in the presets folder. */
struct UserPreset
{
    juce::String name;
    PresetValues values;
};

inline constexpr const char* presetRootTag = "CorvaneLivePreset";
inline constexpr const char* presetFileExtension = ".clpreset";
/** Presets are a few hundred bytes; anything far larger is not one of ours. */
inline constexpr size_t maxPresetFileBytes = 64 * 1024;

/** The longest preset name kept, in characters. The selected preset's name
    travels in the host's project, whose state the plug-in reads back only up
    to 64 KiB; a name this long stays near 10 KB even with every character escaped. */
inline constexpr int maxPresetNameLength = 1024;

/** A preset name as the plug-in keeps it: longer names are cut to
    maxPresetNameLength characters, without the spaces the cut leaves at the end. */
juce::String boundedPresetName(const juce::String& name);

/** What a preset file holds, before missing values are filled in. */
struct PresetFileContent
{
    /** The "name" attribute; empty when it is absent or blank. */
    juce::String name;
    /** The values present as finite decimal numbers, in preset order. */
    std::array<std::optional<float>, PresetValues::size> values {};
};

/** Reads the bytes of a preset file; nothing when they are not a preset. */
std::optional<PresetFileContent> parsePresetFile(const void* data, size_t numBytes);

/** The preset a file describes: its name (else fallbackName), its values made
    legal for their parameters, and the parameters' current values where the
    file has none, so that loading it leaves those where they are. */
UserPreset resolvePreset(const PresetFileContent& content, const juce::String& fallbackName,
                         const PresetParameters& parameters);

/** The file name, without extension, a preset of this name is saved under:
    the framework's legal file name, without control characters, with a
    leading '~' or '.' made '_' (a path from home, or a hidden file),
    short enough for the extension to fit into 255 bytes, never empty. */
juce::String presetFileStem(const juce::String& name);

/** The text of a preset file: the XML declaration, then one element with the
    name and the seven values, CR LF line ends. */
juce::String presetDocument(const juce::String& name, const PresetValues& values);

/** The folder of user preset files and the operations on it. The folder and
    the trash can be pointed elsewhere (tests do); set them before use. */
class UserPresetFolder
{
public:
    UserPresetFolder();

    /** Where presets live by default: under Library/Audio/Presets on macOS,
        under the XDG data folder on Linux. */
    static juce::File defaultFolder();
    /** The freedesktop trash on Linux; elsewhere an invalid File, meaning the
        system's own trash. */
    static juce::File defaultTrash();

    void setFolder(const juce::File& newFolder) { folder = newFolder; }
    const juce::File& getFolder() const { return folder; }
    void setTrash(const juce::File& newTrash) { trash = newTrash; }
    const juce::File& getTrash() const { return trash; }
    /** What reveals the folder to the user; the file browser by default. */
    void setRevealer(std::function<void(const juce::File&)> newRevealer) { revealer = std::move(newRevealer); }

    /** The presets in the folder, in natural order of their names ignoring case.
        Files that are not presets are left out; nothing is created. */
    std::vector<UserPreset> list(const PresetParameters& parameters) const;

    /** Writes a preset of this (trimmed, non-empty) name. A file of the same
        file name that holds another preset is never replaced: the preset goes
        to a numbered file name instead. False when nothing was written. */
    bool save(const juce::String& name, const PresetValues& values) const;

    enum class Removal
    {
        trashed, ///< the preset's file is in the trash
        missing, ///< no preset of that name was there
        kept     ///< the file is there but could not be moved
    };
    /** Moves the first preset file holding this name to the trash. */
    Removal remove(const juce::String& name) const;

    /** Creates the folder when missing and shows it in the file browser. */
    bool reveal() const;

private:
    struct Entry
    {
        juce::File file;
        PresetFileContent content;
    };
    /** The preset files directly in the folder, in file-name order. */
    std::vector<Entry> scan() const;
    bool holdsPresetNamed(const juce::File& file, const juce::String& name) const;
    bool moveToTrash(const juce::File& file) const;

    juce::File folder;
    juce::File trash;
    std::function<void(const juce::File&)> revealer;
};

} // namespace rizu
