#include "SideFiles.h"

#include "AudioFiles.h"
#include "CliError.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace rizu::cli {

namespace {

// 960 ticks to the quarter at 120 bpm: 1920 ticks a second, finer than a
// sample at 2 kHz and than any note the follower can send.
constexpr int ticksPerQuarter = 960;
constexpr int microsecondsPerQuarter = 500000;
constexpr double ticksPerSecond = ticksPerQuarter * 1.0e6 / microsecondsPerQuarter;

} // namespace

void checkOutputTarget(const juce::File& target, bool force)
{
    const auto folder = target.getParentDirectory();
    if (!folder.exists())
        throw fileError("cannot write " + shown(target) + ": folder " + shown(folder) + " does not exist");
    if (!folder.isDirectory())
        throw fileError("cannot write " + shown(target) + ": " + shown(folder) + " is not a folder");
    // Replacing works by renaming a new file over the old name: over a
    // device or a FIFO that would put a file where the system expects
    // something else, and over a link it would cut the link instead of
    // writing where it points. Neither is what the user asked for.
    const auto kind = specialFileKind(target, false);
    if (kind == "a symbolic link")
        throw fileError("cannot write " + shown(target) +
                        ": it is a symbolic link; only regular files are "
                        "replaced (give the path it points to)");
    if (!kind.empty())
        throw fileError("cannot write " + shown(target) + ": it is " + kind + "; only regular files are replaced");
    if (target.isDirectory())
        throw fileError("cannot write " + shown(target) + ": it is a folder");
    if (target.exists() && !force)
        throw fileError(shown(target) + " already exists; add --force to replace it");
}

juce::MidiMessageSequence readMidiEvents(const juce::File& file)
{
    requireRegularInput(file, "a MIDI file");
    juce::FileInputStream stream(file);
    if (stream.failedToOpen())
        throw fileError("cannot read " + shown(file) + ": " + stream.getStatus().getErrorMessage().toStdString());
    juce::MidiFile midiFile;
    if (!midiFile.readFrom(stream) || midiFile.getTimeFormat() == 0)
        throw fileError("cannot read " + shown(file) + " as a standard MIDI file");
    midiFile.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence events;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto& track = *midiFile.getTrack(t);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& message = track.getEventPointer(i)->message;
            if (!message.isMetaEvent() && !message.isSysEx())
                events.addEvent(message);
        }
    }
    events.sort();
    return events;
}

juce::MemoryBlock midiFileOf(const juce::MidiMessageSequence& notes, double sampleRate)
{
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::tempoMetaEvent(microsecondsPerQuarter), 0.0);
    for (int i = 0; i < notes.getNumEvents(); ++i)
    {
        auto message = notes.getEventPointer(i)->message;
        message.setTimeStamp(std::round(message.getTimeStamp() / sampleRate * ticksPerSecond));
        track.addEvent(message);
    }
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(track);
    juce::MemoryOutputStream out;
    file.writeTo(out, 1);
    return out.getMemoryBlock();
}

juce::MemoryBlock pitchCsvOf(const TakeLog& log)
{
    std::ostringstream csv;
    csv.imbue(std::locale::classic());
    csv << "time_s,input_cents,output_cents,target_cents,voiced\n";
    const auto& frames = log.frames();
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& frame = frames[i];
        csv << std::fixed << std::setprecision(4) << (double) (i + 1) * log.frameSeconds() << ',';
        if (frame.inputCents > 0.0f)
            csv << std::setprecision(1) << frame.inputCents << ',' << frame.outputCents << ',' << frame.noteCents
                << ",1\n";
        else
            csv << ",,,0\n";
    }
    const auto text = csv.str();
    return juce::MemoryBlock(text.data(), text.size());
}

} // namespace rizu::cli
