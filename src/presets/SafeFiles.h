#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace rizu
{

/** The contents of a file, read only when it is a regular file of at most
    maxBytes. A folder, a device such as /dev/zero or a named pipe (which
    would block the reader) is refused without being read. */
std::optional<juce::MemoryBlock> readSmallRegularFile(const juce::File& file, size_t maxBytes);

/** Makes a new file holding the bytes, flushed to the disk. Fails, leaving
    nothing behind, when the file already exists or cannot be written whole.
    mode is the POSIX permission the file is created with before the umask. */
bool createNewFile(const juce::File& file, const void* data, size_t numBytes, int mode = 0666);

/** Writes the bytes to a temporary file beside target and, only once that is
    complete and flushed, renames it over target in one step. On any failure
    target is left as it was and the temporary file is removed. */
bool replaceFileContents(const juce::File& target, const void* data, size_t numBytes);

/** The longest start of text that, followed by suffix, fits into maxBytes of
    UTF-8 (file systems limit a name to 255 bytes), cut between characters. */
juce::String fitFileName(const juce::String& text, const juce::String& suffix, int maxBytes = 255);

} // namespace rizu
