// The plug-in's three threads at once, as a host runs them: processing on an
// audio thread, the host's automation on a third thread, and on the message
// thread the editor's timer and painting, the key finder's 2 Hz step, program
// and user preset changes, note-set edits and state saved and restored. The
// audio thread moves through sample rates, block sizes and channel layouts as
// it goes, the way a host does when the user changes its settings, some with a
// prepare and some only by the rate the processor reads. Run
// under the thread sanitiser (scripts/sanitize.sh), any data race between
// them stops the program; in every build the output must stay finite and
// within full scale.
//
// The editor is whatever createEditorIfNeeded() returns. Its timers, and the
// processor's, run from the message queue pumped here; an editor that is a
// public juce::Timer is also ticked directly, as often as a 60 Hz timer.

#include "support/PresetFolders.h"

#include "processor/LiveProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace juce
{
// JUCE's own message pump, as its modal loops use it (they are off here).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace rizu
{
namespace
{

using Clock = std::chrono::steady_clock;

double runSeconds()
{
    if (const char* text = std::getenv("RIZU_CONCURRENCY_SECONDS"))
        return std::max(0.5, std::atof(text));
    return 6.0;
}

/** A sung phrase: a note that steps through a major scale every 300 ms, with
    vibrato, so the tracker, the targeting and the key finder all work. */
struct Singer
{
    void fill(juce::AudioBuffer<float>& buffer, double rate)
    {
        static constexpr int steps[] = { 0, 2, 4, 5, 7, 9, 11, 12 };
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++t)
        {
            const double seconds = (double) t / rate;
            const int note = 57 + steps[(int) (seconds / 0.3) % 8];
            const double hz = 440.0 * std::pow(2.0, (note - 69 + 0.3 * std::sin(2.0 * M_PI * 5.5 * seconds) - 0.2) / 12.0);
            phase += 2.0 * M_PI * hz / rate;
            const auto s = (float) (0.3 * std::sin(phase) + 0.12 * std::sin(2.0 * phase) + 0.06 * std::sin(3.0 * phase));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample(c, i, s);
        }
    }

    long t = 0;
    double phase = 0.0;
};

void pumpMessages(Clock::time_point until)
{
    while (Clock::now() < until)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

/** What the host's audio settings move through while the editor is open. */
struct AudioSettings
{
    double rate;
    int blockSize;
    int channels;
    bool prepare; // false: the host only changes the rate the processor reads
};

constexpr AudioSettings audioSettings[] = {
    { 48000.0, 256, 2, true }, { 44100.0, 64, 1, true }, { 96000.0, 1000, 2, false },
    { 22050.0, 512, 1, true }, { 192000.0, 37, 2, true }, { 8000.0, 128, 2, false },
};

TEST(Concurrency, AudioHostAndMessageThreadsShareTheProcessorSafely)
{
    test::ScratchFolder scratch;
    LiveProcessor processor;
    test::usePresetFolders(processor, scratch.root);
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, badSamples { 0 }, hostChanges { 0 }, settingsChanges { 0 };

    // The host's audio callback, at about real time.
    std::thread audio([&]
    {
        Singer singer;
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize(1024);
        AudioSettings now = audioSettings[0];
        while (! stop.load())
        {
            if (blocks % 50 == 49)
            {
                const auto& next = audioSettings[(size_t) (settingsChanges + 1) % std::size(audioSettings)];
                if (next.channels != now.channels)
                {
                    // A layout changes only while the processor rests.
                    processor.releaseResources();
                    const auto set = next.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                    juce::AudioProcessor::BusesLayout layout;
                    layout.inputBuses.add(set);
                    layout.outputBuses.add(set);
                    processor.setBusesLayout(layout);
                }
                processor.setRateAndBufferSizeDetails(next.rate, next.blockSize);
                if (next.prepare || next.channels != now.channels)
                    processor.prepareToPlay(next.rate, next.blockSize);
                buffer.setSize(next.channels, next.blockSize, false, false, true);
                now = next;
                ++settingsChanges;
            }
            singer.fill(buffer, now.rate);
            if (blocks % 200 == 100)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 0);
            if (blocks % 200 == 150)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
            if (blocks % 97 == 0)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);
            midi.clear();
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite(buffer.getSample(c, i)) || std::abs(buffer.getSample(c, i)) > 1.0f)
                        ++badSamples;
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
    });

    // The host's automation, from a thread of its own, as a gesture or bare.
    std::thread host([&]
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        auto& parameters = processor.getParameters();
        while (! stop.load())
        {
            auto* parameter = parameters[(int) (unit(random) * 9.999f)];
            if (unit(random) < 0.5f)
            {
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost(unit(random));
                parameter->endChangeGesture();
            }
            else
            {
                parameter->setValue(unit(random));
            }
            ++hostChanges;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    // The message thread: the editor comes and goes while the timers run,
    // and everything the editor and the host do there is done in between.
    std::mt19937 random(9);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto end = Clock::now() + std::chrono::milliseconds((long) (runSeconds() * 1000.0));
    long ticks = 0, paints = 0, editors = 0;
    juce::Image canvas;
    while (Clock::now() < end)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        ++editors;
        canvas = juce::Image(juce::Image::ARGB, std::max(1, editor->getWidth()), std::max(1, editor->getHeight()), true);
        const auto editorEnd = std::min(end, Clock::now() + std::chrono::milliseconds(1500));
        while (Clock::now() < editorEnd)
        {
            pumpMessages(Clock::now() + std::chrono::milliseconds(16));
            if (auto* timer = dynamic_cast<juce::Timer*>(editor.get()))
            {
                timer->timerCallback();
                ++ticks;
            }
            juce::Graphics g(canvas);
            editor->paintEntireComponent(g, true);
            ++paints;

            processor.keyFinderStep();
            const float action = unit(random);
            if (action < 0.05f)
                processor.startKeyFinder();
            else if (action < 0.15f)
                processor.setCurrentProgram((int) (unit(random) * 10.99f));
            else if (action < 0.25f)
                processor.toggleNoteInSet((int) (unit(random) * 11.99f));
            else if (action < 0.35f)
            {
                juce::MemoryBlock state;
                processor.getStateInformation(state);
                processor.setStateInformation(state.getData(), (int) state.getSize());
            }
            else if (action < 0.40f)
            {
                if (processor.saveUserPreset("Take " + juce::String((int) (unit(random) * 3))))
                    for (const auto& preset : processor.listUserPresets())
                        if (unit(random) < 0.5f)
                            processor.loadUserPreset(preset);
            }
            (void) processor.currentPresetName();
            (void) processor.presetMatches();
            (void) processor.currentNoteMask();
        }
        editor.reset();
        pumpMessages(Clock::now() + std::chrono::milliseconds(20));
    }

    stop = true;
    audio.join();
    host.join();

    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(hostChanges.load(), 100);
    EXPECT_GT(paints, 10); // the whole window, at the sanitiser's pace too
    EXPECT_GE(editors, 2);
    EXPECT_GE(settingsChanges.load(), 1); // the host's settings moved while the editor ran
    std::cout << "concurrency: " << blocks.load() << " blocks, " << settingsChanges.load() << " audio settings, "
              << hostChanges.load() << " host changes, " << editors
              << " editors, " << paints << " paints, " << ticks << " direct timer ticks" << std::endl;
}

} // namespace
} // namespace rizu
