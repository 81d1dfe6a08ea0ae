// Cost of the voice engine (44.1, 48 and 96 kHz, mono and stereo) and of the
// whole block driver (48 and 96 kHz stereo, and bypassed with the editor
// closed, when the engine is skipped), in 256-sample blocks, on a voice sung
// 30 cents flat so that every part of the engine works. The counter
// "cpu_per_audio_s" is CPU seconds spent per second of audio: the fraction of
// one core the plug-in takes in real time.

#include "engine/VoiceEngine.h"
#include "processor/LiveProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

constexpr int blockSamples = 256;

// A voice-like test signal: a tone 30 cents under G3 with harmonics, vibrato
// and a little noise; one second, looped.
std::vector<float> voiceSignal(double sampleRate)
{
    const auto length = (int) sampleRate;
    std::vector<float> s((size_t) length);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double hz = 196.0 * std::pow(2.0, (-0.3 + 0.3 * std::sin(2.0 * M_PI * 5.5 * i / sampleRate)) / 12.0);
        phase += 2.0 * M_PI * hz / sampleRate;
        s[(size_t) i] = (float) (0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase) + 0.08 * std::sin(3 * phase))
                        + noise(random);
    }
    return s;
}

void reportRealTimeFraction(benchmark::State& state, double sampleRate)
{
    const double audioSeconds = (double) state.iterations() * blockSamples / sampleRate;
    state.counters["cpu_per_audio_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: sample rate, channels.
void voiceEngineProcess(benchmark::State& state)
{
    const auto sampleRate = (double) state.range(0);
    const auto numChannels = (int) state.range(1);
    const auto signal = voiceSignal(sampleRate);
    const auto signalSamples = (int) signal.size();
    rizu::VoiceEngine engine;
    engine.settings.speedMs = 20.0;
    engine.prepare(numChannels, sampleRate);
    std::vector<float> left(blockSamples), right(blockSamples);
    float* channels[2] = { left.data(), right.data() };
    int position = 0;
    for (auto _ : state)
    {
        std::copy(signal.begin() + position, signal.begin() + position + blockSamples, left.begin());
        std::copy(signal.begin() + position, signal.begin() + position + blockSamples, right.begin());
        engine.process(channels, numChannels, blockSamples);
        benchmark::DoNotOptimize(left.data());
        position = (position + blockSamples) % (signalSamples - blockSamples);
    }
    reportRealTimeFraction(state, sampleRate);
}
BENCHMARK(voiceEngineProcess)
    ->ArgNames({ "rate", "channels" })
    ->Args({ 44100, 1 })
    ->Args({ 44100, 2 })
    ->Args({ 48000, 1 })
    ->Args({ 48000, 2 })
    ->Args({ 96000, 1 })
    ->Args({ 96000, 2 });

// Arguments: sample rate, bypassed; stereo, default parameters otherwise.
// Bypassed with the editor closed and the key finder idle, the block driver
// skips the engine once the fade to the dry voice is over: what is left is
// the MIDI, the note set, the copies and the frame bookkeeping.
void liveProcessorProcessBlock(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto sampleRate = (double) state.range(0);
    const bool bypassed = state.range(1) != 0;
    const auto signal = voiceSignal(sampleRate);
    const auto signalSamples = (int) signal.size();
    rizu::LiveProcessor processor;
    processor.setRateAndBufferSizeDetails(sampleRate, blockSamples);
    processor.prepareToPlay(sampleRate, blockSamples);
    if (bypassed)
        processor.parameters.getParameter("bypass")->setValueNotifyingHost(1.0f);
    juce::AudioBuffer<float> buffer(2, blockSamples);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    int position = 0;
    const auto nextBlock = [&]
    {
        buffer.copyFrom(0, 0, signal.data() + position, blockSamples);
        buffer.copyFrom(1, 0, signal.data() + position, blockSamples);
        processor.processBlock(buffer, midi);
        position = (position + blockSamples) % (signalSamples - blockSamples);
    };
    // Past the first 10 ms fade, so a bypassed run measures the skipped engine.
    for (int i = 0; i < 20; ++i)
        nextBlock();
    for (auto _ : state)
    {
        nextBlock();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportRealTimeFraction(state, sampleRate);
}
BENCHMARK(liveProcessorProcessBlock)
    ->ArgNames({ "rate", "bypassed" })
    ->Args({ 48000, 0 })
    ->Args({ 96000, 0 })
    ->Args({ 48000, 1 })
    ->Args({ 96000, 1 });

// Arguments: block length, automated parameter (0 "speed", 1 "voice").
// A host that automates a parameter sample-accurately, in blocks as short
// as its automation points: every block moves the parameter, between two of
// its values. Moving "voice" changes the tracker's lag limits every block;
// "speed" is the cost of automation itself, for comparison. 48 kHz, stereo.
void liveProcessorAutomated(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr double sampleRate = 48000.0;
    const auto length = (int) state.range(0);
    const auto signal = voiceSignal(sampleRate);
    const auto signalSamples = (int) signal.size();
    rizu::LiveProcessor processor;
    processor.setRateAndBufferSizeDetails(sampleRate, length);
    processor.prepareToPlay(sampleRate, length);
    auto* automated = processor.parameters.getParameter(state.range(1) == 1 ? "voice" : "speed");
    juce::AudioBuffer<float> buffer(2, length);
    juce::MidiBuffer midi;
    midi.ensureSize(1024);
    int position = 0;
    long blocks = 0;
    const auto nextBlock = [&]
    {
        automated->setValueNotifyingHost(blocks++ % 2 == 0 ? 0.0f : 0.5f); // High and Mid, or 0 and 40 ms
        buffer.copyFrom(0, 0, signal.data() + position, length);
        buffer.copyFrom(1, 0, signal.data() + position, length);
        processor.processBlock(buffer, midi);
        position = (position + length) % (signalSamples - length);
    };
    for (int i = 0; i < 200; ++i)
        nextBlock();
    for (auto _ : state)
    {
        nextBlock();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    const double audioSeconds = (double) state.iterations() * length / sampleRate;
    state.counters["cpu_per_audio_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(liveProcessorAutomated)
    ->ArgNames({ "block", "voice" })
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 32, 0 })
    ->Args({ 32, 1 });

} // namespace

BENCHMARK_MAIN();
