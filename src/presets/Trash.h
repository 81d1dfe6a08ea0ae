#pragma once

#include <juce_core/juce_core.h>

namespace rizu
{

/** Moves file into a freedesktop trash folder (its files/ and info/ folders are
    created when missing) with the .trashinfo record that lets a file manager
    restore it. A name already in the trash gets a number. False, with the file
    where it was, when anything fails. */
bool moveToTrashFolder(const juce::File& file, const juce::File& trashFolder);

/** An absolute path written the way .trashinfo records want it: every byte
    of its UTF-8 form other than letters, digits, '/' and "-_.~" as %XX. */
juce::String percentEncodedPath(const juce::String& path);

} // namespace rizu
