/*
 * Reads, writes and removes the user's preset files in one folder. Bytes from disk go through
 * parsePresetFile, which keeps the name and whichever values parse as finite numbers;
 * resolvePreset then fills the gaps from the parameters' current values and makes each value
 * legal. scan reads each file with the preset extension directly in the folder and drops those
 * that fail to parse or have no display name; list and remove both work from its result. save
 * picks the file name from presetFileStem and numbers it when that file holds another preset. The
 * folder and trash members are read on every call, so setting them redirects each operation.
 */
#include "presets/UserPresets.h"

#include "presets/SafeFiles.h"
#include "presets/SafeXml.h"
#include "presets/Trash.h"

#include <algorithm>
#include <charconv>

namespace rizu
{

namespace
{

/** Tags in a preset document: the declaration and the element, with room for
    comments someone added by hand. */
constexpr int maxPresetTags = 64;

// scan, holdsPresetNamed and remove all use this rule, which is the same one list applies through
// resolvePreset's fallback, so a preset is found under the name it is listed by.
juce::String displayName(const PresetFileContent& content, const juce::File& file)
{
    return boundedPresetName(content.name.isNotEmpty() ? content.name : file.getFileNameWithoutExtension());
}

/** The shortest text that reads back as the same float. */
juce::String numberText(float value)
{
    char buffer[32] {};
    // Without a format, std::to_chars writes the shortest text that round-trips, so 0.1f becomes
    // "0.1" rather than "0.100000001".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value + 0.0f); // no "-0"
    return error == std::errc() ? juce::String(buffer, (size_t) (end - buffer)) : juce::String("0");
}

#if JUCE_LINUX || JUCE_BSD
juce::File dataHome()
{
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    const auto configured = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    if (configured.startsWithChar('/'))
        return juce::File(configured);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share");
}
#endif

} // namespace

std::optional<PresetFileContent> parsePresetFile(const void* data, size_t numBytes)
{
    // Checked before parsing, so no oversized input reaches the XML parser even when the caller
    // did not cap its read.
    if (numBytes > maxPresetFileBytes)
        return std::nullopt;
    const auto xml = parseUntrustedXml(static_cast<const char*>(data), numBytes, maxPresetTags);
    if (xml == nullptr || ! xml->hasTagName(presetRootTag))
        return std::nullopt;

    PresetFileContent content;
    // The blank test trims, but the stored name is untrimmed, so " Lead" keeps its leading space.
    if (xml->getStringAttribute("name").trim().isNotEmpty())
        content.name = xml->getStringAttribute("name");
    // A value that is missing or not a finite decimal stays empty, so resolvePreset keeps that
    // parameter's current value.
    for (size_t i = 0; i < content.values.size(); ++i)
    {
        if (! xml->hasAttribute(presetParameterIds[i]))
            continue;
        // Far outside every range, yet still a float: clamping to the
        // parameter's range happens when the preset is resolved.
        if (const auto v = parseDecimal(xml->getStringAttribute(presetParameterIds[i])))
            content.values[i] = (float) juce::jlimit(-1.0e9, 1.0e9, *v);
    }
    return content;
}

UserPreset resolvePreset(const PresetFileContent& content, const juce::String& fallbackName,
                         const PresetParameters& parameters)
{
    UserPreset preset { boundedPresetName(content.name.isNotEmpty() ? content.name : fallbackName),
                        parameters.current() };
    for (int i = 0; i < PresetValues::size; ++i)
        if (const auto& v = content.values[(size_t) i])
            preset.values[i] = parameters.legalise(i, *v);
    return preset;
}

juce::String boundedPresetName(const juce::String& name)
{
    return name.length() <= maxPresetNameLength ? name : name.substring(0, maxPresetNameLength).trimEnd();
}

juce::String presetFileStem(const juce::String& name)
{
    static const juce::String controlCharacters = []
    {
        juce::String s;
        // Covers codes 1 to 0x1F, plus 0x7F added below; the set is built once, on the first call.
        for (juce::juce_wchar c = 1; c < 0x20; ++c)
            s += c;
        return s + juce::String::charToString(0x7f);
    }();
    auto stem = juce::File::createLegalFileName(name.removeCharacters(controlCharacters));
    // On Linux a name starting with '~' would be taken as a path from the home
    // folder; one starting with '.' would be hidden.
    if (stem.startsWithChar('~') || stem.startsWithChar('.'))
        stem = "_" + stem.substring(1);
    stem = fitFileName(stem, presetFileExtension);
    // The stem is empty when the name held only control characters; "_" keeps the file name from
    // being the bare extension, which would be a hidden file.
    return stem.isEmpty() ? juce::String("_") : stem;
}

juce::String presetDocument(const juce::String& name, const PresetValues& values)
{
    juce::XmlElement element(presetRootTag);
    element.setAttribute("name", name);
    for (int i = 0; i < PresetValues::size; ++i)
        element.setAttribute(presetParameterIds[(size_t) i], numberText(values[i]));
    return element.toString();
}

UserPresetFolder::UserPresetFolder()
    : folder(defaultFolder()),
      trash(defaultTrash()),
      revealer([](const juce::File& f) { f.revealToUser(); })
{
}

juce::File UserPresetFolder::defaultFolder()
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
#if JUCE_MAC
    return home.getChildFile("Library/Audio/Presets/Corvane/Corvane Rizu");
#elif JUCE_LINUX || JUCE_BSD
    juce::ignoreUnused(home);
    return dataHome().getChildFile("Corvane/Corvane Rizu/Presets");
#else
    juce::ignoreUnused(home);
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Corvane/Corvane Rizu/Presets");
#endif
}

juce::File UserPresetFolder::defaultTrash()
{
#if JUCE_LINUX || JUCE_BSD
    return dataHome().getChildFile("Trash");
#else
    return {};
#endif
}

std::vector<UserPresetFolder::Entry> UserPresetFolder::scan() const
{
    std::vector<Entry> entries;
    if (! folder.isDirectory())
        return entries;
    auto files = folder.findChildFiles(juce::File::findFiles, false, juce::String("*") + presetFileExtension);
    // Sorting by path gives file-name order, so remove trashes the first match by file name, not
    // by listed order.
    files.sort();
    for (const auto& file : files)
    {
        const auto bytes = readSmallRegularFile(file, maxPresetFileBytes);
        if (! bytes)
            continue;
        if (auto content = parsePresetFile(bytes->getData(), bytes->getSize()))
            if (displayName(*content, file).isNotEmpty())
                entries.push_back({ file, std::move(*content) });
    }
    return entries;
}

std::vector<UserPreset> UserPresetFolder::list(const PresetParameters& parameters) const
{
    std::vector<UserPreset> presets;
    for (const auto& entry : scan())
        presets.push_back(resolvePreset(entry.content, entry.file.getFileNameWithoutExtension(), parameters));
    // A stable sort keeps file-name order among names that compare equal ignoring case, such as
    // "Lead" and "lead".
    std::stable_sort(presets.begin(), presets.end(),
                     [](const UserPreset& a, const UserPreset& b) { return a.name.compareNatural(b.name, false) < 0; });
    return presets;
}

bool UserPresetFolder::holdsPresetNamed(const juce::File& file, const juce::String& name) const
{
    const auto bytes = readSmallRegularFile(file, maxPresetFileBytes);
    if (! bytes)
        return false;
    const auto content = parsePresetFile(bytes->getData(), bytes->getSize());
    // The comparison is exact, so a file whose name differs only in case or spacing does not count
    // as this preset and is not replaced.
    return content && displayName(*content, file) == name;
}

bool UserPresetFolder::save(const juce::String& name, const PresetValues& values) const
{
    // createDirectory also reports success when the folder already exists.
    if (name.trim().isEmpty() || ! folder.createDirectory().wasOk())
        return false;
    const auto document = presetDocument(name, values);
    // A preset we could not read back is not worth writing.
    if (document.getNumBytesAsUTF8() > maxPresetFileBytes)
        return false;

    const auto stem = presetFileStem(name);
    for (int n = 1; n < 1000; ++n)
    {
        const auto tail = (n == 1 ? juce::String() : " " + juce::String(n)) + presetFileExtension;
        // The stem is shortened so that stem plus tail fits: tries run "Lead.clpreset", then "Lead
        // 2.clpreset", up to "Lead 999.clpreset".
        const auto fileName = fitFileName(stem, tail) + tail;
        const auto target = folder.getChildFile(fileName);
        // Whatever the name, nothing is written anywhere but in the folder.
        if (target.getParentDirectory() != folder || target.getFileName() != fileName)
            return false;
        // Names that differ can share a file name ("Lead: soft", "Lead soft"):
        // only a file of this very preset, or none, may be replaced.
        if (target.existsAsFile() ? holdsPresetNamed(target, name) : ! target.exists())
            return replaceFileContents(target, document.toRawUTF8(), document.getNumBytesAsUTF8());
    }
    // Reached when every numbered name up to 999 is taken by another preset or a non-file.
    return false;
}

bool UserPresetFolder::moveToTrash(const juce::File& file) const
{
    // An invalid File here means the system's own trash.
    if (trash != juce::File())
        return moveToTrashFolder(file, trash);
    return file.moveToTrash();
}

UserPresetFolder::Removal UserPresetFolder::remove(const juce::String& name) const
{
    for (const auto& entry : scan())
    {
        if (displayName(entry.content, entry.file) != name)
            continue;
        // Only the first matching file is moved; another file showing the same name stays and is
        // still listed.
        if (moveToTrash(entry.file))
            return Removal::trashed;
        // Gone since it was read: removed all the same.
        return entry.file.exists() ? Removal::kept : Removal::missing;
    }
    return Removal::missing;
}

bool UserPresetFolder::reveal() const
{
    if (! folder.createDirectory().wasOk())
        return false;
    // After setRevealer is given an empty function, the folder is still created and true is
    // returned, but nothing is shown.
    if (revealer)
        revealer(folder);
    return true;
}

} // namespace rizu
