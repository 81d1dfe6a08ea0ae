#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rizu::test
{

/** Stands in for a component's cached image to hear which areas it marks
    for repainting, without a window to repaint. The component owns it once
    it is set with setCachedComponentImage. */
struct RepaintedAreas : juce::CachedComponentImage
{
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.add(area);
        return false;
    }
    void releaseResources() override {}

    juce::RectangleList<int> areas;
    bool whole = false;
};

} // namespace rizu::test
