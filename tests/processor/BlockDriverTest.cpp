#include "processor/NoteFollower.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace rizu
{
namespace
{

using test::ProcessorHarness;
using test::sine;

float silence(int, long)
{
    return 0.0f;
}

TEST(BlockDriver, HeldMidiNotesOverrideTheCustomSetWhichOverridesKeyAndScale)
{
    ProcessorHarness h;
    h.set("key", 2.0f);   // D
    h.set("scale", 1.0f); // major
    h.block(silence);
    EXPECT_EQ(h.processor.voiceEngine().settings.noteMask, 2774);
    EXPECT_EQ(h.processor.midiNoteMask, -1);

    h.midiIn.addEvent(juce::MidiMessage::noteOn(3, 60, (juce::uint8) 100), 0); // C, any channel
    h.midiIn.addEvent(juce::MidiMessage::noteOn(1, 76, (juce::uint8) 90), 10); // E
    h.block(silence);
    EXPECT_EQ(h.processor.voiceEngine().settings.noteMask, 0x11);
    EXPECT_EQ(h.processor.midiNoteMask, 0x11);
    EXPECT_TRUE(h.midi.isEmpty()); // MIDI input is consumed

    h.processor.customNoteMask = 0x0A1;
    h.midiIn.addEvent(juce::MidiMessage::noteOff(3, 60), 0);
    h.midiIn.addEvent(juce::MidiMessage::noteOn(1, 76, (juce::uint8) 0), 5); // velocity 0 releases
    h.block(silence);
    EXPECT_EQ(h.processor.voiceEngine().settings.noteMask, 0x0A1);
    EXPECT_EQ(h.processor.midiNoteMask, -1);

    h.processor.customNoteMask = -1;
    h.block(silence);
    EXPECT_EQ(h.processor.voiceEngine().settings.noteMask, 2774);
}

TEST(BlockDriver, AllNotesOffAndAllSoundOffReleaseEveryHeldNote)
{
    for (int controller : { 123, 120 })
    {
        ProcessorHarness h;
        h.midiIn.addEvent(juce::MidiMessage::noteOn(1, 61, (juce::uint8) 100), 0);
        h.midiIn.addEvent(juce::MidiMessage::noteOn(2, 64, (juce::uint8) 100), 0);
        h.block(silence);
        EXPECT_EQ(h.processor.midiNoteMask, (1 << 1) | (1 << 4));
        h.midiIn.addEvent(juce::MidiMessage::controllerEvent(16, controller, 0), 3);
        h.block(silence);
        EXPECT_EQ(h.processor.midiNoteMask, -1) << "controller " << controller;
    }
}

TEST(BlockDriver, ParametersReachTheEngineSettings)
{
    ProcessorHarness h;
    h.set("speed", 120.0f);
    h.set("humanize", 50.0f);
    h.set("amount", 80.0f);
    h.set("transpose", -5.0f);
    h.set("leeway", 30.0f);
    h.set("formant", 1.5f);
    h.set("voice", 0.0f);
    h.block(silence);
    const auto& s = h.processor.voiceEngine().settings;
    EXPECT_DOUBLE_EQ(s.speedMs, 120.0);
    EXPECT_DOUBLE_EQ(s.humanize, 0.5);
    EXPECT_DOUBLE_EQ(s.amount, 0.8);
    EXPECT_DOUBLE_EQ(s.transposeCents, -500.0);
    EXPECT_NEAR(s.leeway, 0.3, 1e-9);
    EXPECT_NEAR(s.formantSemitones, 1.5, 1e-6);
    EXPECT_EQ(s.rangeLowHz, 110.0);
    EXPECT_EQ(s.rangeHighHz, 1300.0);
    h.set("voice", 2.0f);
    h.block(silence);
    EXPECT_EQ(s.rangeLowHz, 55.0);
    EXPECT_EQ(s.rangeHighHz, 600.0);
}

// A per-block copy that touched the rate or the channel count would prepare
// the engine again on every block (clearing its history each time).
TEST(BlockDriver, TheEngineIsPreparedOnceAt48kStereo)
{
    ProcessorHarness h(2, 48000.0, 256);
    for (int i = 0; i < 20; ++i)
        h.block([](int, long n) { return sine(220.0, 48000.0, n); });
    EXPECT_EQ(h.processor.voiceEngine().writeCount(), 20 * 256);
    EXPECT_EQ(h.processor.voiceEngine().settings.numChannels, 2);
    EXPECT_EQ(h.processor.voiceEngine().settings.sampleRate, 48000.0);
}

struct FrameCase
{
    double rate;
    int block;
    int blocks;
    long records;
};

class FrameClockTest : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(FrameClockTest, OneRecordPerAnalysisFrameWhateverTheBlockSize)
{
    const auto& c = GetParam();
    ProcessorHarness h(2, c.rate, c.block);
    std::vector<long> counts;
    for (int i = 0; i < c.blocks; ++i)
    {
        h.block(silence);
        counts.push_back((long) h.processor.rollWriteCount.load());
    }
    EXPECT_EQ(counts.back(), c.records);
    EXPECT_EQ(h.processor.rollWriteIndex.load(), (int) (c.records % LiveProcessor::rollLength));
    if (c.block == 64)
    {
        // 320-sample frames: a record on every fifth block.
        for (int i = 0; i < c.blocks; ++i)
            EXPECT_EQ(counts[(size_t) i], (i + 1) / 5) << "block " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, FrameClockTest,
                         ::testing::Values(FrameCase { 48000.0, 64, 20, 4 },       // 1280 / 320
                                           FrameCase { 48000.0, 2048, 1, 6 },      // 2048 / 320
                                           FrameCase { 48000.0, 2048, 2, 12 },     // the position carries
                                           FrameCase { 44100.0, 294, 3, 3 },       // frame = floor(44100 / 150)
                                           FrameCase { 44100.0, 1, 590, 2 },
                                           FrameCase { 22050.0, 4096, 2, 55 }));   // 147-sample frames

TEST(BlockDriver, FrameLengthStartsAtTheFloorOf44100Over150)
{
    LiveProcessor p;
    EXPECT_EQ(p.analysisFrameLength(), 294);
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.analysisFrameLength(), 320);
    p.prepareToPlay(96000.0, 512);
    EXPECT_EQ(p.analysisFrameLength(), 640);
    p.prepareToPlay(11025.0, 512);
    EXPECT_EQ(p.analysisFrameLength(), 73); // 73.5 floors
}

TEST(BlockDriver, FirstRangeAfterPrepareResetsLaterOnesOnlyRelimit)
{
    ProcessorHarness h(1, 44100.0, 256);
    h.block([](int, long n) { return sine(150.0, 44100.0, n); });
    EXPECT_EQ(h.processor.voiceEngine().writeCount(), 256);
    EXPECT_EQ(h.processor.voiceEngine().pitchTracker().maxLag(), 149); // Mid

    h.set("voice", 2.0f); // Low
    h.block([](int, long n) { return sine(150.0, 44100.0, n); });
    EXPECT_EQ(h.processor.voiceEngine().writeCount(), 512); // history kept
    EXPECT_EQ(h.processor.voiceEngine().pitchTracker().maxLag(), 203);

    // After a new prepare the first block starts the engine afresh.
    h.processor.prepareToPlay(44100.0, 256);
    h.block([](int, long n) { return sine(150.0, 44100.0, n); });
    EXPECT_EQ(h.processor.voiceEngine().writeCount(), 256);
}

TEST(BlockDriver, AHostThatSkipsPrepareOrChangesTheRateIsFollowed)
{
    LiveProcessor p;
    p.setRateAndBufferSizeDetails(96000.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_TRUE(p.voiceEngine().isPrepared());
    EXPECT_EQ(p.voiceEngine().settings.sampleRate, 96000.0);
    EXPECT_EQ(p.analysisFrameLength(), 640);

    p.setRateAndBufferSizeDetails(0.0, 128); // a rate of 0 keeps the last one
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.voiceEngine().settings.sampleRate, 96000.0);
    EXPECT_EQ(p.voiceEngine().writeCount(), 256);
}

// Hosts have prepared with a rate of 0, a negative one and NaN: the last
// good rate stands, and so do the frame, the latency and the filters.
TEST(BlockDriver, APrepareWithoutAUsableRateKeepsTheLastGoodOne)
{
    const double bad[] = { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity() };
    for (const double rate : bad)
    {
        ProcessorHarness h(2, 48000.0, 256);
        h.processor.setRateAndBufferSizeDetails(rate, 256);
        h.processor.prepareToPlay(rate, 256);
        EXPECT_EQ(h.processor.analysisFrameLength(), 320) << rate;
        EXPECT_EQ(h.processor.analysisSampleRate(), 48000.0) << rate;
        for (int b = 0; b < 40; ++b)
        {
            h.block([](int, long n) { return sine(220.0, 48000.0, n, 0.3); });
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE(std::isfinite(h.buffer.getSample(0, i))) << rate;
        }
        EXPECT_EQ(h.processor.voiceEngine().settings.sampleRate, 48000.0) << rate;
        EXPECT_TRUE(h.processor.voiceEngine().voiced()) << rate;
        const float latency = h.processor.latencyMs.load();
        EXPECT_TRUE(std::isfinite(latency) && latency > 0.0f && latency < 25.0f) << rate << ": " << latency;
    }
}

// One wild sample in a note, as a broken chain sends it: finite but huge,
// in one channel or in both (where a float sum of the pair overflows).
struct SpikeCase
{
    const char* name;
    int channels;
    float spike;
    double gain = 1.0; // of the note: 1 sings at about -13 dBFS
};

class SpikeTest : public ::testing::TestWithParam<SpikeCase>
{
};

TEST_P(SpikeTest, ACleanNoteIsVoicedAgainWithin300ms)
{
    const auto& c = GetParam();
    constexpr double rate = 44100.0;
    ProcessorHarness h(c.channels, rate, 64);
    const long spikeAt = (long) rate; // one second into the note
    const auto note = [&](int, long n)
    {
        if (n == spikeAt)
            return c.spike;
        const double t = (double) n / rate;
        return (float) (c.gain * (0.2 * std::sin(2.0 * M_PI * 220.0 * t) + 0.08 * std::sin(2.0 * M_PI * 440.0 * t)
                                  + 0.04 * std::sin(2.0 * M_PI * 660.0 * t)));
    };
    // The last block after the spike that ended unvoiced: from the next one
    // on the note is tracked to the end.
    long lastUnvoiced = spikeAt;
    bool voicedBefore = false;
    while (h.position < 3 * (long) rate)
    {
        h.block(note);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_TRUE(std::isfinite(h.buffer.getSample(ch, i)));
        const bool voiced = h.processor.voiceEngine().voiced();
        if (h.position <= spikeAt)
            voicedBefore = voiced;
        else if (! voiced)
            lastUnvoiced = h.position;
    }
    ASSERT_TRUE(voicedBefore);
    ASSERT_TRUE(h.processor.voiceEngine().voiced()) << c.name << ": never voiced again";
    const double ms = (double) (lastUnvoiced - spikeAt) * 1000.0 / rate;
    std::cout << c.name << ": voiced for good " << ms << " ms after the spike" << std::endl;
    EXPECT_LE(ms, 300.0) << c.name;
    EXPECT_NEAR(h.processor.voiceEngine().pitchCents(), 5700.0, 5.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Spikes, SpikeTest,
                         ::testing::Values(SpikeCase { "mono 1e4", 1, 1.0e4f }, SpikeCase { "mono -1e8", 1, -1.0e8f },
                                           SpikeCase { "mono 3e38", 1, 3.0e38f },
                                           SpikeCase { "stereo pair 2e38", 2, 2.0e38f },
                                           SpikeCase { "stereo pair 1.7e38", 2, 1.7e38f },
                                           SpikeCase { "mono 1e4, quiet note", 1, 1.0e4f, 0.05 },
                                           SpikeCase { "stereo pair 2e38, quiet note", 2, 2.0e38f, 0.05 }),
                         [](const auto& param)
                         {
                             return juce::String(param.param.name).replaceCharacters(" .-,", "____").toStdString();
                         });

TEST(BlockDriver, SoftLimiter)
{
    const float knee = 0.891f;
    const float limited = (float) (0.891 + 0.109 * std::tanh(5.587155963302752));
    const std::pair<float, float> cases[] = {
        { 1.5f, limited }, { -1.5f, -limited }, { 0.891f, 0.891f }, { -0.5f, -0.5f }, { 40.0f, 1.0f },
    };
    for (const auto& [in, out] : cases)
    {
        ProcessorHarness h(1, 48000.0, 512);
        h.block([in = in](int, long) { return in; });
        h.block([in = in](int, long) { return in; });
        // The engine's kernel passes a constant unchanged once it is past its delay.
        const float got = h.buffer.getSample(0, 400);
        EXPECT_NEAR(got, out, 2e-6) << in;
        // Above the knee the limiter bends toward full scale; below it nothing changes.
        if (std::abs(in) > knee)
        {
            EXPECT_GT(std::abs(got), knee) << in;
        }
        if (std::abs(in) < 2.0f)
        {
            EXPECT_LT(std::abs(got), 1.0f) << in;
        }
        for (int i = 0; i < 512; ++i)
            ASSERT_LE(std::abs(h.buffer.getSample(0, i)), 1.0f);
    }
}

TEST(BlockDriver, NonFiniteInputIsProcessedAsZero)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (int channel : { 0, 1 })
    {
        for (float value : bad)
        {
            const auto source = [&](bool poisoned)
            {
                return [=](int c, long n)
                {
                    if (poisoned && c == channel && (n % 97 == 5))
                        return value;
                    return (n % 97 == 5 && c == channel) ? 0.0f : sine(300.0, 48000.0, n);
                };
            };
            ProcessorHarness dirty, clean;
            for (int b = 0; b < 8; ++b)
            {
                dirty.block(source(true));
                clean.block(source(false));
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_EQ(dirty.buffer.getSample(c, i), clean.buffer.getSample(c, i));
            }
        }
    }
}

// Output of a run where bypass goes on at block 10 and off at block 30.
std::vector<float> bypassRun(bool byParameter, bool editorOpen, std::vector<long>* engineCounts = nullptr)
{
    ProcessorHarness h(1, 48000.0, 256);
    h.processor.editorOpen = editorOpen;
    std::vector<float> out;
    for (int b = 0; b < 40; ++b)
    {
        const bool on = b >= 10 && b < 30;
        if (byParameter)
            h.set("bypass", on ? 1.0f : 0.0f);
        h.block([](int, long n) { return sine(200.0, 48000.0, n); }, -1, on && ! byParameter);
        for (int i = 0; i < 256; ++i)
            out.push_back(h.buffer.getSample(0, i));
        if (engineCounts != nullptr)
            engineCounts->push_back((long) h.processor.voiceEngine().writeCount());
    }
    return out;
}

TEST(BlockDriver, BypassByParameterAndByTheHostFadeAlikeOverTenMs)
{
    const auto byParameter = bypassRun(true, false);
    const auto byHost = bypassRun(false, false);
    ASSERT_EQ(byParameter, byHost);

    // From block 10 the output moves to the dry input within 480 samples (10 ms).
    const long start = 10 * 256;
    for (long i = start + 480; i < 30 * 256; ++i)
        ASSERT_EQ(byParameter[(size_t) i], sine(200.0, 48000.0, i)) << i;
    // Midway through the fade it is neither dry nor processed alone.
    const long mid = start + 240;
    EXPECT_NE(byParameter[(size_t) mid], sine(200.0, 48000.0, mid));

    // A new instance fades in from dry over its first 10 ms, then is the engine's output.
    EXPECT_NEAR(byParameter[20], sine(200.0, 48000.0, 20), 0.05);
    EXPECT_GT(std::abs(byParameter[1000] - sine(200.0, 48000.0, 1000)), 0.05);
}

TEST(BlockDriver, TheEngineRestsWhileFullyBypassedAndResetsOnResume)
{
    std::vector<long> counts;
    bypassRun(true, false, &counts);
    // Bypass on at block 10: the fade (480 samples) needs the engine for two blocks.
    EXPECT_EQ(counts[11], 12 * 256);
    EXPECT_EQ(counts[12], counts[29]); // skipped while fully bypassed
    // Bypass off at block 30: the engine starts afresh, fading back from dry.
    EXPECT_EQ(counts[30], 256);

    // With the editor open the engine keeps running for the pitch roll.
    std::vector<long> open;
    bypassRun(true, true, &open);
    EXPECT_EQ(open[29], 30 * 256);
}

TEST(NoteFollowerTest, ASteadyA4StartsNote69AfterFourFramesAndStopsSixFramesAfterTheVoice)
{
    NoteFollower f;
    juce::MidiBuffer midi;
    const double rms = 0.1; // -20 dBFS
    for (int frame = 0; frame < 3; ++frame)
        f.frame(midi, 100 + frame, true, 6900.0f + (float) frame * 5.0f, rms);
    EXPECT_TRUE(midi.isEmpty());
    f.frame(midi, 319, true, 6895.0f, rms);
    ASSERT_EQ(midi.getNumEvents(), 1);
    const auto on = midi.begin().operator*();
    EXPECT_EQ(on.samplePosition, 319);
    EXPECT_TRUE(on.getMessage().isNoteOn());
    EXPECT_EQ(on.getMessage().getChannel(), 1);
    EXPECT_EQ(on.getMessage().getNoteNumber(), 69);
    // Velocity from -20 dBFS: 1 + 126 * 34 / 48 = 90.25.
    EXPECT_EQ(on.getMessage().getVelocity(), 90);

    midi.clear();
    for (int frame = 0; frame < 20; ++frame)
        f.frame(midi, 0, true, 6940.0f, rms); // within the 70-cent hysteresis
    EXPECT_TRUE(midi.isEmpty());

    for (int frame = 0; frame < 5; ++frame)
        f.frame(midi, 7, false, 0.0f, 0.0);
    EXPECT_TRUE(midi.isEmpty());
    f.frame(midi, 9, false, 0.0f, 0.0);
    ASSERT_EQ(midi.getNumEvents(), 1);
    const auto off = midi.begin().operator*();
    EXPECT_EQ(off.samplePosition, 9);
    EXPECT_EQ(off.getMessage().getRawData()[0], 0x80);
    EXPECT_EQ(off.getMessage().getRawData()[1], 69);
    EXPECT_EQ(off.getMessage().getRawData()[2], 0);
    EXPECT_EQ(f.sungNote(), -1);
}

TEST(NoteFollowerTest, ChangesSpreadQuietFramesAndVelocityLimits)
{
    NoteFollower f;
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
        f.frame(midi, 0, true, 6000.0f, 0.5); // -6 dBFS: velocity 127
    ASSERT_EQ(f.sungNote(), 60);
    EXPECT_EQ(midi.begin().operator*().getMessage().getVelocity(), 127);

    // A change needs six stable frames; the old note ends where the new one starts.
    midi.clear();
    for (int i = 0; i < 5; ++i)
        f.frame(midi, 0, true, 6200.0f, 0.5);
    EXPECT_EQ(f.sungNote(), 60);
    f.frame(midi, 55, true, 6200.0f, 0.5);
    EXPECT_EQ(f.sungNote(), 62);
    ASSERT_EQ(midi.getNumEvents(), 2);
    EXPECT_TRUE(midi.begin().operator*().getMessage().isNoteOff());

    // A window that spreads over more than 80 cents decides nothing.
    NoteFollower g;
    midi.clear();
    const float wobble[] = { 6000.0f, 6090.0f, 6000.0f, 6090.0f, 6000.0f, 6090.0f };
    for (float cents : wobble)
        g.frame(midi, 0, true, cents, 0.5);
    EXPECT_EQ(g.sungNote(), -1);

    // Below -45 dBFS counts as not sung; a quiet note gets velocity 1.
    NoteFollower q;
    for (int i = 0; i < 10; ++i)
        q.frame(midi, 0, true, 6000.0f, std::pow(10.0, -46.0 / 20.0));
    EXPECT_EQ(q.sungNote(), -1);
    midi.clear();
    for (int i = 0; i < 4; ++i)
        q.frame(midi, 0, true, 6000.0f, std::pow(10.0, -44.0 / 20.0));
    ASSERT_EQ(q.sungNote(), 60);
    EXPECT_EQ(midi.begin().operator*().getMessage().getVelocity(), 27); // 1 + 126 * 10 / 48
}

} // namespace
} // namespace rizu

namespace rizu
{
namespace
{

struct MidiEvent
{
    long frame;
    int position;
    int status, note, velocity;
};

// Sings a tone of hz(frame) at 48 kHz in 320-sample blocks (one frame per
// block) and collects the MIDI the plug-in sends.
struct SungPhrase
{
    ProcessorHarness h { 1, 48000.0, 320 };
    std::vector<MidiEvent> events;
    std::vector<bool> voicedFrames;
    double phase = 0.0;

    void sing(int frames, double hz, double gain = 0.5)
    {
        for (int f = 0; f < frames; ++f)
        {
            const long frame = (long) voicedFrames.size();
            h.block([&](int, long) {
                phase += 2.0 * M_PI * hz / 48000.0;
                // A few harmonics, as a voice has.
                return (float) (gain * (0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase)));
            });
            for (const auto m : h.midi)
                events.push_back({ frame, m.samplePosition, m.getMessage().getRawData()[0], m.getMessage().getRawData()[1],
                                   m.getMessage().getRawData()[2] });
            h.midi.clear();
            const auto& record = h.processor.rollHistory[(size_t) h.processor.rollWriteIndex.load()];
            voicedFrames.push_back(record.inputCents > 0.0f);
        }
    }
};

TEST(MidiFollower, ASteadyA4GivesNote69AfterFourSungFramesAndANoteOffSixFramesAfterTheVoice)
{
    SungPhrase s;
    s.sing(20, 0.0, 0.0);
    s.sing(60, 440.0);
    ASSERT_EQ(s.events.size(), 1u);
    long firstSung = -1;
    for (long f = 0; f < (long) s.voicedFrames.size() && firstSung < 0; ++f)
        if (s.voicedFrames[(size_t) f])
            firstSung = f;
    ASSERT_GE(firstSung, 20);
    EXPECT_LE(firstSung, 26); // the tracker finds the voice within a few frames
    const auto& on = s.events[0];
    EXPECT_EQ(on.frame, firstSung + 3);
    EXPECT_EQ(on.position, 319); // the frame's last sample
    EXPECT_EQ(on.status, 0x90);
    EXPECT_EQ(on.note, 69);
    EXPECT_GT(on.velocity, 80);

    // The voice stops with frame 80; frames 80 to 85 are the six unsung ones.
    s.sing(30, 0.0, 0.0);
    ASSERT_EQ(s.events.size(), 2u);
    const auto& off = s.events[1];
    EXPECT_EQ(off.status, 0x80);
    EXPECT_EQ(off.note, 69);
    EXPECT_EQ(off.velocity, 0);
    EXPECT_EQ(off.frame, 85);
    EXPECT_EQ(off.position, 319);
}

TEST(MidiFollower, AWholeToneStepChangesTheNote)
{
    SungPhrase s;
    s.sing(60, 440.0);
    s.sing(60, 493.88); // B4
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events[1].status, 0x80);
    EXPECT_EQ(s.events[1].note, 69);
    EXPECT_EQ(s.events[2].status, 0x90);
    EXPECT_EQ(s.events[2].note, 71);
    EXPECT_EQ(s.events[1].frame, s.events[2].frame);
    EXPECT_EQ(s.events[1].position, s.events[2].position);
    // Six stable frames are needed for a change; the tracker adds a few frames of its own.
    EXPECT_GE(s.events[2].frame, 60 + 5);
    EXPECT_LE(s.events[2].frame, 60 + 12);
}

TEST(MidiFollower, BypassEndsTheSoundingNoteAtSampleZeroAndSilencesTheFollower)
{
    for (const bool byHost : { false, true })
    {
        SungPhrase s;
        s.sing(40, 440.0);
        ASSERT_EQ(s.events.size(), 1u);
        if (byHost)
        {
            s.h.block([](int, long n) { return sine(440.0, 48000.0, n); }, -1, true);
            for (const auto m : s.h.midi)
                s.events.push_back({ 40, m.samplePosition, m.getMessage().getRawData()[0], m.getMessage().getRawData()[1], 0 });
            s.h.midi.clear();
        }
        else
        {
            s.h.set("bypass", 1.0f);
            s.sing(1, 440.0);
        }
        ASSERT_EQ(s.events.size(), 2u) << byHost;
        EXPECT_EQ(s.events[1].status, 0x80);
        EXPECT_EQ(s.events[1].note, 69);
        EXPECT_EQ(s.events[1].position, 0);
        if (! byHost)
        {
            s.sing(40, 440.0); // no MIDI while bypassed
            EXPECT_EQ(s.events.size(), 2u);
            s.h.set("bypass", 0.0f);
            s.sing(40, 440.0);
            EXPECT_EQ(s.events.size(), 3u); // the note comes back once bypass is off
        }
    }
}

} // namespace
} // namespace rizu

namespace rizu
{
namespace
{

// Odd rates, odd block sizes, extreme settings, loud and non-finite input:
// the output stays finite, and within full scale once the first 10 ms (a
// new instance fades in from the dry input, which is not limited) are past.
TEST(BlockDriverRobustness, OddRatesSettingsAndInputStayFiniteAndBounded)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const double rate : { 8000.0, 22050.0, 88200.0, 192000.0, 384000.0 })
    {
        test::ProcessorHarness h(2, rate, 512);
        const char* ids[] = { "key", "scale", "speed", "humanize", "amount", "voice", "transpose", "leeway", "formant" };
        for (int b = 0; b < 120; ++b)
        {
            if (b % 10 == 0)
                for (const char* id : ids)
                {
                    auto* p = h.processor.parameters.getParameter(id);
                    p->setValueNotifyingHost(unit(random));
                }
            const int n = 1 + (int) (unit(random) * 1500.0f);
            h.block([&](int c, long i)
            {
                const float r = unit(random);
                if (r < 0.001f)
                    return std::numeric_limits<float>::quiet_NaN();
                if (r < 0.002f)
                    return c == 0 ? std::numeric_limits<float>::infinity() : -4.0f;
                return (float) (0.9 * std::sin(2.0 * M_PI * 180.0 * (double) i / rate)) + 0.3f * (r - 0.5f);
            }, n);
            const long start = h.position - n;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float s = h.buffer.getSample(c, i);
                    ASSERT_TRUE(std::isfinite(s)) << rate << " block " << b;
                    if (start + i > (long) (0.01 * rate) + 1)
                    {
                        ASSERT_LE(std::abs(s), 1.0f) << rate << " block " << b;
                    }
                }
        }
    }
}

} // namespace
} // namespace rizu
