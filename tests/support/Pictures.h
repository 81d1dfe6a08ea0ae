#pragma once

// Pictures of components for tests: paint a component into an image, read its
// pixels, and save a PNG into the build tree so that a person can look at a
// control without a host. RIZU_PICTURES_DIR is set by the build.

#include <juce_gui_basics/juce_gui_basics.h>

namespace pictures
{
/** Paints the component and its children into a new ARGB image of its size,
    over a background colour (clear by default; the window's 0xff181818 shows
    a control as it looks in the editor). */
inline juce::Image paint(juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()), true);
    juce::Graphics g(image);
    if (! background.isTransparent())
        g.fillAll(background);
    component.paintEntireComponent(g, true);
    return image;
}

/** The folder the pictures go to; created on first use. */
inline juce::File folder()
{
    juce::File dir(RIZU_PICTURES_DIR);
    dir.createDirectory();
    return dir;
}

/** Saves the image as NAME.png in the pictures folder; returns whether it was written. */
inline bool save(const juce::Image& image, const juce::String& name)
{
    auto file = folder().getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

/** Paints the component and saves it as NAME.png; returns the painted image. */
inline juce::Image paintAndSave(juce::Component& component, const juce::String& name)
{
    auto image = paint(component);
    save(image, name);
    return image;
}

/** ARGB of a pixel, for exact colour checks. */
inline juce::uint32 argbAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
} // namespace pictures
