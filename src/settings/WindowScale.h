#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace rizu::windowscale
{

/** The window sizes the settings sheet offers, in percent of 940 x 644. */
constexpr std::array<int, 5> offeredPercents { 75, 100, 125, 150, 200 };

/** The smallest and largest size the window's corner drags it to. */
constexpr float smallest = 0.5f;
constexpr float largest = 3.0f;

/** A size brought into the range the window can take; 1 for a value that is not a number. */
float limited(float scale);

/** The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
    path, else ~/.config. */
juce::File configFolder();

/** The file the window's size is kept in, per user, across projects and hosts. */
juce::File storeFile();

/** The size the user last chose, as a factor of 940 x 644; 1 when nothing is
    stored or the file is damaged, unreadable or holds a size out of range. */
float load();

/** Remembers a size for every new window: written to a temporary file that
    replaces the stored one only once it is complete. False when it could not
    be written; the stored size is then left as it was. */
bool save(float scale);

} // namespace rizu::windowscale
