// POSIX file access (Linux and macOS): the checks below need descriptors,
// which JUCE's streams do not expose.

#include "presets/SafeFiles.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rizu
{

namespace
{

/** Creates the file exclusively and writes it whole; returns 0 or the errno of the failure. */
int writeNewFile(const juce::File& file, const void* data, size_t numBytes, int mode)
{
    const auto path = file.getFullPathName();
    const int fd = ::open(path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, (mode_t) mode);
    if (fd < 0)
        return errno != 0 ? errno : EIO;

    int failure = 0;
    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < numBytes)
    {
        const auto n = ::write(fd, bytes + written, numBytes - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            failure = n < 0 ? errno : EIO;
            break;
        }
        written += (size_t) n;
    }
    // Flushed before anyone can rename it into place, so a crash cannot leave
    // an empty preset where a complete one used to be.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        ::unlink(path.toRawUTF8());
    return failure;
}

} // namespace

std::optional<juce::MemoryBlock> readSmallRegularFile(const juce::File& file, size_t maxBytes)
{
    // Non-blocking, so that opening a named pipe cannot hang; the type is
    // checked on the open descriptor, so the file cannot be swapped in between.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;

    std::optional<juce::MemoryBlock> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 && (size_t) info.st_size <= maxBytes)
    {
        // One byte more than allowed tells a file that grew since fstat.
        juce::MemoryBlock block(maxBytes + 1);
        size_t total = 0;
        bool failed = false;
        while (total <= maxBytes)
        {
            const auto n = ::read(fd, static_cast<char*>(block.getData()) + total, maxBytes + 1 - total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failed = true;
            if (n <= 0)
                break;
            total += (size_t) n;
        }
        if (! failed && total <= maxBytes)
        {
            block.setSize(total);
            result = std::move(block);
        }
    }
    ::close(fd);
    return result;
}

juce::String fitFileName(const juce::String& text, const juce::String& suffix, int maxBytes)
{
    const int room = maxBytes - (int) suffix.getNumBytesAsUTF8();
    // Every character takes at least one byte, so no more than room of them can fit.
    auto fitted = text.substring(0, juce::jmax(0, room));
    while (fitted.isNotEmpty() && (int) fitted.getNumBytesAsUTF8() > room)
        fitted = fitted.dropLastCharacters(1);
    return fitted;
}

bool createNewFile(const juce::File& file, const void* data, size_t numBytes, int mode)
{
    return writeNewFile(file, data, numBytes, mode) == 0;
}

bool replaceFileContents(const juce::File& target, const void* data, size_t numBytes)
{
    const auto folder = target.getParentDirectory();
    juce::Random random;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // A hidden name with its own extension: a temporary file left by a
        // crash is never listed as a preset, and its name stays short.
        const auto temporary = folder.getChildFile(".rizu-" + juce::String::toHexString(random.nextInt64()) + ".tmp");
        const int failure = writeNewFile(temporary, data, numBytes, 0666);
        if (failure == EEXIST)
            continue;
        if (failure != 0)
            return false;
        if (std::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
        ::unlink(temporary.getFullPathName().toRawUTF8());
        return false;
    }
    return false;
}

} // namespace rizu
