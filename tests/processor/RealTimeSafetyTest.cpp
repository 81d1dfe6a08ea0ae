#include "support/AllocationTrap.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace rizu
{
namespace
{

TEST(AllocationTrapSelfCheck, SeesOperatorNewAndMalloc)
{
    test::AllocationTrap trap;
    auto p = std::make_unique<int>(3);
    void* volatile q = std::malloc(16); // volatile: the pair must not be optimised away
    std::free(q);
    EXPECT_GE(trap.count(), 2u);
    EXPECT_EQ(*p, 3);
}

// Seconds of audio with parameter changes, MIDI and bypass toggles between
// blocks; processBlock itself must never touch the heap.
TEST(RealTimeSafety, ProcessBlockNeverAllocates)
{
    for (int channels : { 1, 2 })
    {
        test::ProcessorHarness h(channels, 48000.0, 256);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
        size_t allocations = 0;
        const int blocks = 5 * 48000 / 256;
        for (int b = 0; b < blocks; ++b)
        {
            if (b % 40 == 0)
                h.set("speed", (float) (b % 400));
            if (b % 55 == 0)
                h.set("voice", (float) ((b / 55) % 3));
            if (b % 70 == 0)
                h.set("key", (float) ((b / 70) % 12));
            if (b % 90 == 0)
                h.set("bypass", (b / 90) % 2 == 0 ? 1.0f : 0.0f);
            if (b % 33 == 0)
                h.midi.addEvent(juce::MidiMessage::noteOn(1, 60 + b % 12, (juce::uint8) 100), b % 256);
            if (b % 33 == 20)
                h.midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
            h.processor.editorOpen = (b / 200) % 2 == 1;

            const int n = b % 17 == 0 ? 1 + b % 255 : 256; // odd block sizes too
            h.buffer.setSize(channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    h.buffer.setSample(c, i, test::sine(180.0 + b, 48000.0, h.position + i) + noise(random));
            h.position += n;

            test::AllocationTrap trap;
            if (b % 120 < 10)
                h.processor.processBlockBypassed(h.buffer, h.midi);
            else
                h.processor.processBlock(h.buffer, h.midi);
            allocations += trap.count();
        }
        EXPECT_EQ(allocations, 0u) << channels << " channel(s)";
    }
}

// The Standalone's player hands the processor a MIDI buffer it never sized.
// After the first block, neither the events the player puts into it nor the
// notes the processor sends back may allocate.
TEST(RealTimeSafety, AHostMidiBufferWithoutRoomGetsRoomAfterTheFirstBlock)
{
    LiveProcessor processor;
    processor.setRateAndBufferSizeDetails(48000.0, 256);
    processor.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer playerMidi; // as the player keeps it: no room reserved
    long position = 0;
    const auto fill = [&]
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample(c, i, test::sine(220.0, 48000.0, position + i, 0.3));
        position += 256;
    };
    fill();
    processor.processBlock(buffer, playerMidi);

    size_t allocations = 0;
    int notesSent = 0;
    for (int b = 0; b < 200; ++b)
    {
        fill();
        test::AllocationTrap trap;
        playerMidi.clear();
        for (int k = 0; k < 8; ++k) // the player's share of a keyboard's events
            playerMidi.addEvent(juce::MidiMessage::noteOn(1, 60 + k, (juce::uint8) 90), k);
        processor.processBlock(buffer, playerMidi);
        allocations += trap.count();
        notesSent += playerMidi.getNumEvents();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(notesSent, 0); // the processor's own notes went into the same buffer
}

} // namespace
} // namespace rizu
