#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's four typefaces, embedded in the binary. Each is parsed once per
// process, on first use from any thread, and shared by every editor; a call
// only wraps the shared typeface in a font of height `h` pixels.
namespace fonts
{
juce::Font regular(float h);  // DM Sans Regular (400)
juce::Font medium(float h);   // DM Sans Medium (500)
juce::Font semiBold(float h); // DM Sans SemiBold (600)
juce::Font mono(float h);     // Geist Mono Regular (400)

// The DM Sans Medium typeface itself, for the look and feel's replacement of
// the default sans-serif.
juce::Typeface::Ptr mediumTypeface();
} // namespace fonts
