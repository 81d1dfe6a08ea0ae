#include "presets/Trash.h"

#include "presets/SafeFiles.h"

#include <sys/stat.h>

namespace rizu
{

namespace
{

bool makeFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    // The trash holds what the user threw away: theirs alone to read.
    return folder.createDirectory().wasOk() && ::chmod(folder.getFullPathName().toRawUTF8(), 0700) == 0;
}

} // namespace

juce::String percentEncodedPath(const juce::String& path)
{
    juce::String out;
    const char* p = path.toRawUTF8();
    for (; *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/'
                           || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain)
            out << (char) c;
        else
            out << "%" << juce::String::toHexString((int) c).paddedLeft('0', 2).toUpperCase();
    }
    return out;
}

bool moveToTrashFolder(const juce::File& file, const juce::File& trashFolder)
{
    if (! file.existsAsFile() || trashFolder == juce::File())
        return false;
    const auto files = trashFolder.getChildFile("files");
    const auto info = trashFolder.getChildFile("info");
    if (! makeFolder(trashFolder) || ! makeFolder(files) || ! makeFolder(info))
        return false;

    const auto record = "[Trash Info]\nPath=" + percentEncodedPath(file.getFullPathName()) + "\nDeletionDate="
                        + juce::Time::getCurrentTime().formatted("%Y-%m-%dT%H:%M:%S") + "\n";
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();

    for (int n = 1; n < 1000; ++n)
    {
        const auto tail = (n == 1 ? juce::String() : " " + juce::String(n)) + extension;
        // The record's name adds ".trashinfo" to the trashed name; both must fit.
        const auto name = fitFileName(stem, tail + ".trashinfo") + tail;
        const auto infoFile = info.getChildFile(name + ".trashinfo");
        const auto trashed = files.getChildFile(name);
        if (trashed.exists() || infoFile.exists())
            continue;
        // The record is made first and exclusively: it claims the name against
        // anyone else trashing a file of the same name at the same moment.
        if (! createNewFile(infoFile, record.toRawUTF8(), record.getNumBytesAsUTF8(), 0600))
        {
            if (infoFile.exists())
                continue;
            return false;
        }
        if (trashed.exists())
        {
            infoFile.deleteFile();
            continue;
        }
        if (file.moveFileTo(trashed))
            return true;
        infoFile.deleteFile();
        return false;
    }
    return false;
}

} // namespace rizu
