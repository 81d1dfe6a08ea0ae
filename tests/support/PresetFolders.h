#pragma once

#include "processor/LiveProcessor.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace rizu::test
{

/** A fresh folder of its own under the system's temporary folder, made in
    one step (tests run in parallel processes), removed with everything in it
    when the object goes. */
inline juce::File makeScratchFolder(const char* prefix)
{
    auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile(juce::String(prefix) + "XXXXXX")
                       .getFullPathName()
                       .toStdString();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return juce::File(pattern);
}

struct ScratchFolder
{
    ScratchFolder() : root(makeScratchFolder("rizu-presets-")) {}
    ~ScratchFolder() { root.deleteRecursively(); }

    juce::File root;
};

/** Points a processor's presets, trash and folder display at a scratch
    folder, so that a test never touches the user's own. */
inline void usePresetFolders(LiveProcessor& p, const juce::File& root, std::vector<juce::File>* revealed = nullptr)
{
    auto& folder = p.userPresetFolder();
    folder.setFolder(root.getChildFile("Presets"));
    folder.setTrash(root.getChildFile("Trash"));
    folder.setRevealer([revealed](const juce::File& f)
                       {
                           if (revealed != nullptr)
                               revealed->push_back(f);
                       });
}

/** A parameter's value in its own units. */
inline float valueOf(LiveProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter(id);
    return parameter->convertFrom0to1(parameter->getValue());
}

/** Sets a parameter in its own units, as a host gesture. */
inline void setValue(LiveProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    parameter->endChangeGesture();
}

} // namespace rizu::test
