// Which notes the voice is pulled to, how the keyboard edits them, and how
// notes are named for display.

#include "processor/LiveProcessor.h"

namespace rizu
{

namespace
{
const char* const noteNames[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
const char* const sharpNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const char* const flatNames[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

int wrap12(int n)
{
    return ((n % 12) + 12) % 12;
}
} // namespace

ScaleMask LiveProcessor::currentNoteMask() const
{
    const int custom = customNoteMask.load();
    if (custom >= 0)
        return (ScaleMask) custom;
    return scaleMask((int) raw.key->load(), (int) raw.scale->load());
}

void LiveProcessor::toggleNoteInSet(int pitchClass)
{
    const int bit = 1 << wrap12(pitchClass);
    const int shown = currentNoteMask();
    if (shown == bit)
        return; // the last note stays
    customNoteMask.store(shown ^ bit);
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

juce::String LiveProcessor::pitchClassName(int pitchClass) const
{
    const int pc = wrap12(pitchClass);
    const int scale = (int) raw.scale->load();
    if (scale != 0 && customNoteMask.load() < 0)
    {
        // Spell as the key signature of the relative major does.
        const int key = (int) raw.key->load();
        const int major = scale == 1 ? key : wrap12(key + 3);
        const bool flats = major == 1 || major == 3 || major == 5 || major == 8 || major == 10;
        return flats ? flatNames[pc] : sharpNames[pc];
    }
    return noteNames[pc];
}

juce::String LiveProcessor::noteName(int note) const
{
    // Integer division toward zero, as MIDI octave numbering expects for 0..127.
    return pitchClassName(note) + juce::String(note / 12 - 1);
}

} // namespace rizu
