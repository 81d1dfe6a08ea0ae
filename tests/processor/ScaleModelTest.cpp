/*
 * Tests how LiveProcessor names pitch classes and notes and which 12-bit note mask it uses,
 * through ProcessorHarness. The harness sets "key" and "scale" as parameters, while customNoteMask
 * and toggleNoteInSet edit a user set. MIDI notes fed through a processed block form a held chord.
 * The mask used for tuning is read from voiceEngine().settings.noteMask, and currentNoteMask()
 * reports the set shown for editing, so a chord can change the first and leave the second as it
 * was.
 */
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace rizu
{
namespace
{

using test::ProcessorHarness;

TEST(ScaleModel, NamesFollowTheKeySignature)
{
    struct Case
    {
        int key, scale, pitchClass;
        const char* name;
    };
    // Each case gives key, scale, pitch class and expected name; scale 0 is chromatic, where the
    // names do not depend on the key.
    const Case cases[] = {
        { 3, 1, 3, "Eb" }, { 3, 1, 10, "Bb" }, // E-flat major
        { 0, 1, 1, "C#" },                     // C major
        { 0, 2, 8, "Ab" },                     // C minor, relative E-flat
        { 9, 2, 10, "A#" },                    // A minor, relative C
        { 5, 1, 6, "Gb" },                     // F major
        { 0, 0, 10, "Bb" }, { 7, 0, 1, "C#" }, // chromatic: the shared names
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.set("key", (float) c.key);
        h.set("scale", (float) c.scale);
        EXPECT_EQ(h.processor.pitchClassName(c.pitchClass), c.name) << c.key << "/" << c.scale << "/" << c.pitchClass;
    }
}

TEST(ScaleModel, ACustomSetUsesTheSharedNamesAndNotesCarryOctaves)
{
    ProcessorHarness h;
    h.set("key", 3.0f);
    h.set("scale", 1.0f);
    EXPECT_EQ(h.processor.noteName(63), "Eb4");
    // With a custom set in force (here bits 0 and 3), names take the shared spelling rather than
    // the key's, so pitch class 6 reads F# although E-flat major is selected.
    h.processor.customNoteMask = 0x9;
    EXPECT_EQ(h.processor.pitchClassName(10), "Bb");
    EXPECT_EQ(h.processor.pitchClassName(6), "F#");
    EXPECT_EQ(h.processor.noteName(60), "C4");
    EXPECT_EQ(h.processor.noteName(69), "A4");
    // Note 60 is octave 4, so the octave is note / 12 - 1: note 0 gives -1, and 127 gives 10 - 1 =
    // 9.
    EXPECT_EQ(h.processor.noteName(0), "C-1");
    EXPECT_EQ(h.processor.noteName(11), "B-1");
    EXPECT_EQ(h.processor.noteName(127), "G9");
}

TEST(ScaleModel, EditingTheSetStartsFromWhatIsShownAndKeepsTheLastNote)
{
    ProcessorHarness h;
    h.set("key", 0.0f);
    h.set("scale", 1.0f);
    // Bits 0, 2, 4, 5, 7, 9 and 11 give 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741; E is bit 4,
    // worth 16.
    EXPECT_EQ(h.processor.currentNoteMask(), 2741);
    h.processor.toggleNoteInSet(4); // E out of C major
    EXPECT_EQ(h.processor.customNoteMask.load(), 2741 - 16);
    EXPECT_EQ(h.processor.currentNoteMask(), 2741 - 16);
    h.processor.toggleNoteInSet(4 + 24); // any octave: E back in
    EXPECT_EQ(h.processor.customNoteMask.load(), 2741);

    h.processor.customNoteMask = 1 << 9;
    h.processor.toggleNoteInSet(9); // the only note: stays
    EXPECT_EQ(h.processor.customNoteMask.load(), 1 << 9);
    h.processor.toggleNoteInSet(2);
    EXPECT_EQ(h.processor.customNoteMask.load(), (1 << 9) | (1 << 2));

    h.set("scale", 2.0f); // a key or scale change drops the custom set
    EXPECT_EQ(h.processor.currentNoteMask(), scaleMask(0, 2));
}

TEST(ScaleModel, AHeldChordOverridesTheCustomSetAndKeyWithoutChangingThem)
{
    ProcessorHarness h;
    h.set("key", 2.0f);
    h.set("scale", 1.0f);
    h.processor.toggleNoteInSet(0); // D major plus C
    const int custom = h.processor.customNoteMask.load();
    h.midiIn.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8) 90), 0);
    h.midiIn.addEvent(juce::MidiMessage::noteOn(1, 67, (juce::uint8) 90), 0);
    h.block([](int, long) { return 0.0f; });
    // After a block of silence the tuning mask holds just the chord's E and G, bits 4 and 7.
    EXPECT_EQ(h.processor.voiceEngine().settings.noteMask, (1 << 4) | (1 << 7));
    EXPECT_EQ(h.processor.customNoteMask.load(), custom);
    EXPECT_EQ(h.processor.currentNoteMask(), custom);
    EXPECT_EQ(h.processor.parameters.getParameter("key")->getCurrentValueAsText(), "D");
    h.midiIn.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    h.block([](int, long) { return 0.0f; });
    EXPECT_EQ(h.processor.voiceEngine().settings.noteMask, custom);
}

} // namespace
} // namespace rizu
