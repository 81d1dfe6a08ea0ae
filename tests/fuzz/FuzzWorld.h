#pragma once

#include "processor/LiveProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace rizu::fuzz
{

/** One processor for the whole run, with its presets and trash in a scratch
    folder of its own (under $TMPDIR), and the framework started for it. */
struct FuzzWorld
{
    FuzzWorld()
    {
        root.createDirectory();
        processor = std::make_unique<LiveProcessor>();
        auto& folder = processor->userPresetFolder();
        folder.setFolder(root.getChildFile("Presets"));
        folder.setTrash(root.getChildFile("Trash"));
        folder.setRevealer([](const juce::File&) {});
    }

    ~FuzzWorld()
    {
        processor.reset();
        root.deleteRecursively();
    }

    static FuzzWorld& get()
    {
        static FuzzWorld world;
        return world;
    }

    juce::File presets() const { return root.getChildFile("Presets"); }

    juce::ScopedJuceInitialiser_GUI framework;
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("rizu-fuzz-", "", false);
    std::unique_ptr<LiveProcessor> processor;
};

/** Stops the run with a message when a property the plug-in promises fails. */
inline void require(bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf(stderr, "rizu fuzz: %s\n", what);
        std::abort();
    }
}

/** Every parameter holds a finite value inside its range. */
inline void requireSaneParameters(LiveProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        require(ranged != nullptr, "a parameter without a range");
        const auto& range = ranged->getNormalisableRange();
        const float value = p.parameters.getRawParameterValue(ranged->getParameterID())->load();
        require(std::isfinite(value) && value >= range.start && value <= range.end, "a parameter out of range");
    }
}

} // namespace rizu::fuzz
